/*
 * Answers one chat turn with a model served by Ollama and streams the reply to the client as
 * events. handleLocalRouting trims and renders the messages, then toolOffer picks the path: a list
 * of tools leads to runToolPath, nullopt to runPlainPath. The plain path pulls chunks itself and
 * watches them for repetition, while the tool path hands the work to the installed loop and gets
 * text back through handlers. Both filter chain of thought from what the client sees, flush that
 * filter before the closing cost and done events, fill in the CallStats and finish in handOn.
 */
#include "KivBrain/Chat/Roads/LocalRoad.h"

#include "KivBrain/BrainEvent.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Chat/Wire/ChatStreamEvent.h"
#include "KivBrain/Chat/Policy/IntentDetectors.h"
#include "KivBrain/Chat/Prompt/PromptAssembly.h"
#include "KivBrain/Chat/Policy/ToolFilter.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivText/Text.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <thread>
#include <utility>

namespace kiv::brain::chat {

namespace {

// The two marks that bound the section cleanPlainSystemPrompt cuts out. They are matched byte for
// byte, so a prompt that words either one differently keeps its section.
constexpr std::string_view toolFirstHeading = "TOOL-FIRST CREATION";
constexpr std::string_view toolFirstClosing = "dispatching is correct.";
// Rough divisor for estimates shown to the client and the log: 400 characters count as 100 tokens.
constexpr std::int64_t charactersPerToken = 4;

// In UTF-8 the bytes after a character's first one have the top bits 10. So 0xA9 masked with 0xC0
// gives 0x80 and is a continuation, while 0x41 gives 0x40 and 0xC3 gives 0xC0.
bool isContinuationByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// Counts the bytes that start a character, so "é" (0xC3 0xA9) is 1 although it takes two bytes.
std::int64_t characterCount(std::string_view text)
{
    return static_cast<std::int64_t>(std::count_if(text.begin(), text.end(), [](char byte) { return !isContinuationByte(byte); }));
}

// The characters of the end of `text`, at most `limit` of them.
std::u32string lastCharacters(std::string_view text, std::size_t limit)
{
    std::size_t start = text.size();
    std::size_t taken = 0;
    // Walks back byte by byte but counts only bytes that start a character. When the limit is
    // reached, start therefore sits on such a byte and no character is split.
    while (start > 0 && taken < limit) {
        --start;
        if (!isContinuationByte(text[start]))
            ++taken;
    }
    std::u32string characters;
    characters.reserve(taken);
    // Packs the bytes of a character into one value. The first byte goes in whole, length bits
    // included, so "é" becomes 0x30E9 and not its code point: the values serve for comparing, not
    // for display. back() needs an earlier element, so the text has to be UTF-8 that does not open
    // with a continuation byte.
    for (std::size_t index = start; index < text.size(); ++index) {
        if (isContinuationByte(text[index]))
            characters.back() = (characters.back() << 6) | (static_cast<unsigned char>(text[index]) & 0x3F);
        else
            characters.push_back(static_cast<unsigned char>(text[index]));
    }
    return characters;
}

BrainLog& logOf(const LocalRoadServices& services)
{
    return *services.log;
}

BrainToolHost& toolHostOf(const LocalRoadServices& services)
{
    return *services.toolHost;
}

std::optional<std::int64_t> tokenLimit(const LocalTurn& turn, const LocalRoadServices& services)
{
    // The setting belongs to the phone; turns from other clients run without a limit from here.
    if (turn.clientSource != clientSourceIOS)
        return std::nullopt;
    std::int64_t limit = services.settings.integerForKey(phoneMaxTokensKey);
    // Zero and negative values mean no limit, so they are never passed on as a cap.
    if (limit < 1)
        return std::nullopt;
    return limit;
}

// Last step of both paths. The reply given here is the whole text, already marked when it was cut
// short, and the three calls share the same trimmed messages.
void handOn(const LocalTurn& turn, const std::vector<ChatStreamRequestBody::Message>& trimmedMessages, const std::string& reply,
    const std::set<std::string>& executedToolNames, const LocalRoadServices& services)
{
    mirrorIOSTurnIfNeeded(turn.clientSource, trimmedMessages, reply, turn.assistantID, services.sideEffects);
    writeToStreamIfNeeded(turn.clientSource, trimmedMessages, reply, "assistant", services.sideEffects);
    distillExchangeIfNeeded(turn.clientSource, trimmedMessages, reply, turn.model, executedToolNames, services.sideEffects);
}

// Offered tools when the turn goes through the tool loop; nothing for a
// plain streamed answer.
std::optional<std::vector<AnthropicTool>> toolOffer(const LocalTurn& turn, const std::vector<ChatStreamRequestBody::Message>& trimmedMessages,
    const LocalRoadServices& services)
{
    // The mode is trimmed and lowercased first, so " None " counts as "none". An absent mode
    // becomes an empty string and falls through to the tool checks.
    if (turn.clientSource == clientSourceIOS && text::asciiLowercased(text::trimmed(turn.toolMode.value_or(""), text::kASCIIWhitespace)) == conversationOnlyToolMode) {
        logOf(services).emit(Severity::info, "[ChatStreamRoute] LOCAL iOS conversation-only — skipping tool loop");
        return std::nullopt;
    }
    const BrainToolHost& host = toolHostOf(services);
    std::vector<AnthropicTool> allTools = host.currentTools();
    // Two filters in a row: the recent user text narrows the list by intent, then tools refused to
    // this client are taken out. allTools stays whole because the log line below reports offered
    // against all.
    std::vector<AnthropicTool> offered = withoutToolsRefusedTo(turn.clientSource, filterToolsByIntent(recentUserText(trimmedMessages), allTools),
        [&host](std::string_view name) { return host.capabilityOf(name); });
    const LocalToolLoop& loop = services.toolLoop;
    // Both callbacks are tested before either is called, since calling an empty std::function
    // throws. The model is asked last, when there is at least one tool to offer.
    if (!loop.run || !loop.modelSupportsTools || offered.empty() || !loop.modelSupportsTools(turn.model))
        return std::nullopt;
    logOf(services).emitDebug([&] {
        return "[ChatStreamRoute] LOCAL tool loop — model=" + turn.model + " tools=" + std::to_string(offered.size()) + "/" + std::to_string(allTools.size());
    });
    return offered;
}

// Runs the turn through the installed tool loop. The handlers and this function share the writer,
// buffer and filter: the handlers fill them while the loop runs, and the code after run() reads
// what they left.
void runToolPath(const std::shared_ptr<ChatConnection>& connection, const LocalTurn& turn,
    const std::vector<ChatStreamRequestBody::Message>& trimmedMessages, std::vector<nlohmann::json> converted,
    std::vector<AnthropicTool> offered, const LocalRoadServices& services, CallStats& stats)
{
    auto writer = std::make_shared<ConnectionWriter>(connection);
    auto buffer = std::make_shared<TextBuffer>();
    auto filter = std::make_shared<ChainOfThoughtFilter>();
    BrainToolLoopHandlers handlers = localToolLoopHandlers(writer, buffer, filter);
    // Has to follow localToolLoopHandlers, because it wraps the onToolFinish handler set there.
    observeToolFinishes(handlers, turn.toolFinished);
    // The reply's held-back text goes before the error that ends it.
    auto failure = std::make_shared<std::optional<std::string>>();
    // Replaces the shared error handler. It keeps the first message as the cause, though a run()
    // that returns an error overwrites it below; later messages still reach the client.
    handlers.onError = [writer, filter, failure](const std::string& message) {
        if (!*failure)
            *failure = message;
        if (std::string remainder = filter->flush(); !remainder.empty())
            writer->writeEvent(chatstreamevent::token(remainder));
        writer->writeEvent(chatstreamevent::error(message));
    };

    // The names are gathered before offered is moved into the request, and the system prompt needs
    // them.
    std::set<std::string> names;
    for (const AnthropicTool& tool : offered)
        names.insert(tool.name);
    LocalToolLoopRequest request {
        .model = turn.model,
        .systemPrompt = localToolSystemPrompt(turn.systemPrompt, names, turn.model, services.capabilityBoundary),
        .messages = std::move(converted),
        .tools = std::move(offered),
        .maxTokens = tokenLimit(turn, services),
        .hopLimit = localToolLoopHopLimit,
        .ollama = services.ollama,
        .dispatcher = &toolHostOf(services).currentDispatcher(),
        .log = &logOf(services),
        .traffic = services.traffic,
        .stop = connection->stopToken(),
    };
    Expected<BrainToolLoopUsage> usage = services.toolLoop.run(request, handlers);
    // A loop that failed outright reports like one that ran empty: the road
    // never fails its caller.
    if (!usage) {
        *failure = usage.error().message;
        writer->writeEvent(chatstreamevent::error(usage.error().message));
    }
    // A failed run leaves zero counts and no tool names, so the closing events and handOn below
    // work the same in both cases.
    BrainToolLoopUsage totals = usage ? *usage : BrainToolLoopUsage {};

    if (std::string remainder = filter->flush(); !remainder.empty())
        writer->writeEvent(chatstreamevent::token(remainder));
    writer->writeEvent(chatstreamevent::cost(totals.inputTokens, totals.outputTokens, 0, std::nullopt));
    writer->writeEvent(chatstreamevent::done(turnIDText(turn.assistantID)));
    // A reply cut short (a new message, Escape, a failure) gets no count
    // from the model server; the text that streamed still counts.
    stats.tokens = totals.outputTokens > 0 ? totals.outputTokens : characterCount(buffer->text()) / 4;
    // A stop requested by now is not reported as a failure, even if the loop raised an error on
    // its way out. The text is marked as cut in either case.
    bool stopped = connection->stopToken().stop_requested();
    if (*failure && !stopped) {
        stats.status = TurnStatus::failed;
        stats.cause = *failure;
    }
    bool cut = *failure || stopped;
    handOn(turn, trimmedMessages, cut ? markedAsCut(buffer->text()) : buffer->text(), totals.toolNamesCalled, services);
}

// Blocks the calling thread until the model is warm, the client has gone or the limit has passed.
// It returns nothing: the caller sends its request in all three cases.
void waitWhileWarming(ChatConnection& connection, const LocalTurn& turn, const LocalRoadServices& services)
{
    OllamaManager& ollama = *services.ollama;
    if (!ollama.isWarming(turn.model))
        return;
    BrainLog& log = logOf(services);
    log.emitDebug([&] { return "[ChatStreamRoute] model=" + turn.model + " is warming — emitting loading frame and waiting"; });
    writeEvent(connection, chatstreamevent::loading(turn.model));
    const auto start = std::chrono::steady_clock::now();
    // The model is polled, so the wait can overrun by up to one interval. With the defaults of 500
    // ms and 300 s that is about 600 polls before giving up.
    while (ollama.isWarming(turn.model) && !connection.isClosed()) {
        if (std::chrono::steady_clock::now() - start > services.warmWaitLimit) {
            log.emit(Severity::warn, "[ChatStreamRoute] model=" + turn.model + " warm-wait exceeded 5min — proceeding anyway");
            break;
        }
        std::this_thread::sleep_for(services.warmPollInterval);
    }
    auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    log.emitDebug([&] { return "[ChatStreamRoute] model=" + turn.model + " warm — dispatching after " + std::to_string(waited.count()) + "s wait"; });
}

// Tokens per second in whole numbers: 50 tokens in 2000 ms give 25. A duration below 1 ms gives 0,
// which avoids a division by zero.
std::int64_t rate(std::int64_t count, std::int64_t durationMs)
{
    return durationMs < 1 ? 0 : count * 1000 / durationMs;
}

std::string statsLine(std::string_view model, const StreamStats& stats)
{
    return "[ChatStreamRoute] LOCAL ollama-stats model=" + std::string(model) + " prompt_eval=" + std::to_string(stats.promptEvalCount)
        + "tok/" + std::to_string(stats.promptEvalDurationMs) + "ms ("
        + std::to_string(rate(stats.promptEvalCount, stats.promptEvalDurationMs)) + " tok/s) gen=" + std::to_string(stats.evalCount)
        + "tok/" + std::to_string(stats.evalDurationMs) + "ms (" + std::to_string(rate(stats.evalCount, stats.evalDurationMs))
        + " tok/s) total=" + std::to_string(stats.totalDurationMs) + "ms";
}

// Filled from the model client's thread, read once the stream is over.
struct StreamStatsBox {
    // Guards stats, which is set by the callback and read by runPlainPath.
    std::mutex mutex;
    std::optional<StreamStats> stats;
};

// Streams one completion without tools. The order of events is: an optional warmup, an optional
// loading frame, tokens, an error if there was one, then cost and done.
void runPlainPath(const std::shared_ptr<ChatConnection>& connection, const LocalTurn& turn,
    const std::vector<ChatStreamRequestBody::Message>& trimmedMessages, const std::vector<nlohmann::json>& converted,
    const LocalRoadServices& services, CallStats& stats)
{
    BrainLog& log = logOf(services);
    std::optional<std::string> prompt = cleanPlainSystemPrompt(turn.systemPrompt);
    std::int64_t systemCharacters = prompt ? characterCount(*prompt) : 0;
    // Sent on top of the warmup event from handleLocalRouting, this time with the size of the
    // system prompt: 8000 characters are given as 2000 tokens.
    if (!services.ollama->isLoaded(turn.model))
        writeEvent(*connection, chatstreamevent::warmup(turn.model, systemCharacters / charactersPerToken));

    // Shared with the stats callback, so the box stays alive for as long as the callback does,
    // even past the end of this function.
    auto box = std::make_shared<StreamStatsBox>();
    std::int64_t userCharacters = 0;
    // Sizes only text content. Picture data sits under "images" in the messages from localMessage
    // and is not counted.
    for (const nlohmann::json& message : converted) {
        if (auto content = message.find("content"); content != message.end() && content->is_string())
            userCharacters += characterCount(content->get_ref<const std::string&>());
    }
    std::int64_t total = systemCharacters + userCharacters;
    log.emitDebug([&] {
        return "[ChatStreamRoute] LOCAL prompt sizing model=" + turn.model + " system=" + std::to_string(systemCharacters) + "c user="
            + std::to_string(userCharacters) + "c total=" + std::to_string(total) + "c (~" + std::to_string(total / charactersPerToken) + " tokens)";
    });

    // Comes before streamChat, so that the request normally goes out once warming is over.
    waitWhileWarming(*connection, turn, services);

    AsyncStream<std::string> stream = services.ollama->streamChat(turn.model, converted, prompt, tokenLimit(turn, services),
        [box](const StreamStats& received) {
            std::lock_guard lock(box->mutex);
            box->stats = received;
        });

    // A client that leaves, or a brain that stops, ends the model's reply too.
    std::stop_callback cancelOnClose(connection->stopToken(), [&stream] { stream.cancel(); });
    ChainOfThoughtFilter filter;
    std::int64_t chunkCount = 0;
    std::int64_t estimate = 0;
    std::string accumulated;
    bool halted = false;
    bool stopped = false;
    std::optional<std::string> failure;
    while (true) {
        // Three outcomes: an error, an empty optional for the normal end of the stream, or a
        // chunk. The normal end is tested first, so it is not taken for a departure of the client.
        Expected<std::optional<std::string>> next = stream.next();
        if (next && !*next)
            break;
        // A client that left ended the reply itself; nobody is there to tell.
        stopped = connection->isClosed();
        if (stopped)
            break;
        if (!next) {
            failure = next.error().message;
            break;
        }
        const std::string& chunk = **next;
        ++chunkCount;
        estimate += characterCount(chunk) / charactersPerToken;
        // Keeps the chunk unfiltered; the client gets what the filter lets through, which may be
        // nothing for this chunk.
        accumulated += chunk;
        if (std::string visible = filter.consume(chunk); !visible.empty())
            writeEvent(*connection, chatstreamevent::token(visible));
        // The tests run from cheap to costly. A text has at least as many bytes as characters, so
        // under 180 bytes it can't hold 180 characters and is not counted. Counting and scanning
        // then happen on every fourth chunk only.
        if (accumulated.size() >= repetitionMinimumCharacters && chunkCount % repetitionCheckEveryChunks == 0
            && characterCount(accumulated) >= static_cast<std::int64_t>(repetitionMinimumCharacters) && endsInRepetition(accumulated)) {
            log.emit(Severity::warn,
                "[ChatStreamRoute] " + turn.model + " began repeating itself after about " + std::to_string(estimate)
                    + " tokens; the reply was stopped there");
            halted = true;
            break;
        }
    }

    // The filter may still hold text back when the loop ends, so it goes out before the halt note
    // or an error.
    if (std::string remainder = filter.flush(); !remainder.empty())
        writeEvent(*connection, chatstreamevent::token(remainder));
    if (halted)
        writeEvent(*connection, chatstreamevent::token(localLoopHaltNote));
    {
        std::lock_guard lock(box->mutex);
        if (box->stats)
            log.emitDebug([&] { return statsLine(turn.model, *box->stats); });
    }
    // A stream that ended without a single chunk is a failure too, unless the client left.
    if (failure || (chunkCount == 0 && !stopped)) {
        stats.status = TurnStatus::failed;
        std::string message(chatstreamerrortext::localModelNotReady);
        // With no chunk yet, the reason is appended to the general not-ready text; after some text
        // has streamed, the reason stands alone. Without a reason the general text is all there
        // is.
        if (failure)
            message = chunkCount == 0 ? message + " " + *failure : *failure;
        stats.cause = message;
        writeEvent(*connection, chatstreamevent::error(message));
    }
    writeEvent(*connection, chatstreamevent::cost(0, estimate, 0, std::nullopt));
    // The turn's id is given only if the model produced something; an empty turn ends with a done
    // event without one.
    writeEvent(*connection, chatstreamevent::done(chunkCount > 0 ? std::optional(turnIDText(turn.assistantID)) : std::nullopt));
    stats.tokens = estimate;
    // The tool set is empty because no tool can run on this path.
    handOn(turn, trimmedMessages, failure || stopped ? markedAsCut(accumulated) : accumulated, {}, services);
}

} // namespace

// Compares the last three blocks of equal length for each period in turn. A shorter block is
// caught through its multiples: 20 characters repeated six times match at period 40.
bool endsInRepetition(std::string_view text)
{
    std::u32string window = lastCharacters(text, repetitionWindowCharacters);
    const std::size_t n = window.size();
    // Three blocks must fit, which also keeps the offsets below from going under zero. With 120
    // characters only period 40 is tried, with 119 none. The window of 2400 has room for three
    // blocks of 600.
    const std::size_t longest = std::min(repetitionLongestPeriod, n / 3);
    for (std::size_t period = repetitionShortestPeriod; period <= longest; ++period) {
        std::u32string_view first(window.data() + n - 3 * period, period);
        std::u32string_view second(window.data() + n - 2 * period, period);
        std::u32string_view third(window.data() + n - period, period);
        if (first == second && second == third)
            return true;
    }
    return false;
}

// Without both marks the prompt comes back untouched, so the collapsing and trimming at the end
// apply only after a cut.
std::optional<std::string> cleanPlainSystemPrompt(const std::optional<std::string>& systemPrompt)
{
    if (!systemPrompt)
        return std::nullopt;
    const std::string& prompt = *systemPrompt;
    std::size_t start = prompt.find(toolFirstHeading);
    if (start == std::string::npos)
        return prompt;
    // Searched from the heading onward, so a closing phrase earlier in the prompt is ignored.
    std::size_t closing = prompt.find(toolFirstClosing, start);
    if (closing == std::string::npos)
        return prompt;
    std::string cleaned = prompt.substr(0, start) + prompt.substr(closing + toolFirstClosing.size());
    // The cut can leave blank lines from both sides next to each other. Each pass takes one
    // newline away and searches again from the start, so five in a row shrink to two and the loop
    // ends.
    for (std::size_t run = cleaned.find("\n\n\n"); run != std::string::npos; run = cleaned.find("\n\n\n"))
        cleaned.replace(run, 3, "\n\n");
    return std::string(text::trimmed(cleaned, text::kASCIIWhitespace));
}

// Appends the local rules after the composed prompt, and the model note last.
std::string localToolSystemPrompt(const std::optional<std::string>& systemPrompt, const std::set<std::string>& offeredTools,
    std::string_view model, const CapabilityBoundary& capabilityBoundary)
{
    std::string prompt = composeSystemPrompt(systemPrompt, offeredTools, capabilityBoundary);
    prompt += "\n\n";
    prompt += "Output formatting (strictly enforced — local model):\n"
              "• Never use markdown hyperlink syntax. Write filenames, paths, and function names as plain text. [file.py](path) is "
              "forbidden.\n"
              "• When writing file content via a shell command (heredoc, printf, echo), output the raw file content only — no "
              "markdown code fences (no ``` or ~~~) wrapping the content. Fences written inside a file will corrupt the file.\n"
              "• Code blocks in your chat response are fine. Code written TO disk via a command must be plain text with no "
              "surrounding fences.\n"
              "• Do not wrap tool names or argument values in backtick-link syntax.";
    // Added only when the tool is on offer, so the model is not told to call something it does not
    // have.
    if (offeredTools.contains("execute_shell"))
        prompt += "\n• Use execute_shell to run commands. Do not describe what you would run — call the tool and return actual output.";
    prompt += "\n\nRUNTIME: You are currently running on the local model `" + std::string(model)
        + "`. If asked what model you are, say exactly that — do not claim to be Claude, GPT, Gemini, or any branded model.";
    return prompt;
}

// The routing event is written before either path starts, so the client learns the model and the
// reason ahead of the first token.
void handleLocalRouting(
    const std::shared_ptr<ChatConnection>& connection, const LocalTurn& turn, const LocalRoadServices& services, CallStats& stats)
{
    bool phone = turn.clientSource == clientSourceIOS;
    std::vector<ChatStreamRequestBody::Message> trimmedMessages
        = trimMessagesForLocal(turn.messages, phone ? LocalTrimming::aggressive : LocalTrimming::normal);
    if (trimmedMessages.size() != turn.messages.size()) {
        logOf(services).emit(Severity::debug,
            "[ChatStreamRoute] LOCAL trim: " + std::to_string(turn.messages.size()) + " → " + std::to_string(trimmedMessages.size())
                + " messages" + (phone ? " (iOS tight)" : "") + " (saving prompt-eval time on " + turn.model + ")");
    }
    // Rendered once from the trimmed messages; the tool path takes the list over, the plain path
    // only reads it.
    std::vector<nlohmann::json> converted;
    converted.reserve(trimmedMessages.size());
    for (const ChatStreamRequestBody::Message& message : trimmedMessages)
        converted.push_back(localMessage(message));

    writeEvent(*connection, chatstreamevent::routing("local", turn.model, turn.reason));
    // The client is told of a warm-up only while the server is loading the model.
    if (!services.ollama->isLoaded(turn.model))
        writeEvent(*connection, chatstreamevent::warmup(turn.model));

    if (std::optional<std::vector<AnthropicTool>> offered = toolOffer(turn, trimmedMessages, services)) {
        runToolPath(connection, turn, trimmedMessages, std::move(converted), std::move(*offered), services, stats);
        return;
    }
    runPlainPath(connection, turn, trimmedMessages, converted, services, stats);
}

} // namespace kiv::brain::chat
