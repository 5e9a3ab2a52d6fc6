/*
 * Runs one chat hop with tools against the local server's /api/chat and turns the answer into a
 * ChatResult. chatWithTools reads the model's recorded capability and picks plain chat, the shim,
 * or a request with a "tools" member. All three post through postStreamedChat, where
 * StreamedReplyMerger folds the streamed lines into one answer, and failureOf then judges that
 * exchange. HeldBackReply sits between the stream and the caller's sink, so text that may still
 * become a tool call is not shown early. Only a usable answer to a request with tools, or a plain
 * refusal of tools, changes the record.
 */
#include "KivBrain/Models/OllamaManager.h"

#include "KivBase/Json.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Models/OllamaFailure.h"
#include "KivBrain/Models/OllamaWire.h"
#include "KivBrain/Models/OllamaToolCapabilities.h"
#include "KivHttp/CancellationToken.h"
#include "KivHttp/HttpClient.h"
#include "KivHttp/NdjsonSplitter.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stop_token>

namespace kiv::brain {

namespace {

// Completed with the element's position when the server sent no id: the first element gets
// "ollama_call_0".
constexpr std::string_view kStructuredCallIdPrefix = "ollama_call_";

// A missing key and a value of another type both give the shared empty object, so lookups can be
// chained without checks. The returned reference may point into `object`, which must then outlive
// it.
const nlohmann::json& memberOrEmptyObject(const nlohmann::json& object, std::string_view key)
{
    static const nlohmann::json empty = nlohmann::json::object();
    const auto found = object.find(key);
    return found != object.end() && found->is_object() ? *found : empty;
}

// The server hands arguments as an object; some models write them as a
// string, which is passed on as the JSON it is, as is anything else: the tool
// loop reads what was sent by the one rule of every road.
std::string argumentsText(const nlohmann::json& function)
{
    // A call without arguments still yields the text of a JSON object, so the reader needs no case
    // for an absent value.
    const auto arguments = function.find("arguments");
    if (arguments == function.end() || arguments->is_null())
        return "{}";
    // Text is the call's own text, as the server sent it: the one argument
    // rule reads it as every road does.
    if (arguments->is_string())
        return arguments->get<std::string>();
    // Indent -1 writes one compact line. The replace handler substitutes bytes that are not UTF-8,
    // where the default one would throw.
    return arguments->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Looks at the shape only, and more strictly than structuredCalls: a single element that is no
// object makes this false, while structuredCalls skips that element and keeps the rest. The
// emptiness test is needed because all_of is true for an empty list.
bool hasStructuredCalls(const nlohmann::json& message)
{
    const auto list = message.find("tool_calls");
    return list != message.end() && list->is_array() && !list->empty()
        && std::all_of(list->begin(), list->end(), [](const nlohmann::json& element) { return element.is_object(); });
}

// Positions count every element, skipped ones included, so a generated id
// names the element's place in the reply.
std::vector<OllamaToolCall> structuredCalls(const nlohmann::json& message)
{
    std::vector<OllamaToolCall> calls;
    const auto list = message.find("tool_calls");
    if (list == message.end() || !list->is_array())
        return calls;
    for (std::size_t position = 0; position < list->size(); ++position) {
        const nlohmann::json& element = (*list)[position];
        if (!element.is_object())
            continue;
        const nlohmann::json& function = memberOrEmptyObject(element, "function");
        std::string name = kiv::json::stringIfPresent(function, "name").value_or("");
        // Without a name there is nothing to run, so the element is dropped; its position stays
        // used up.
        if (name.empty())
            continue;
        // The server's own id is preferred. For a list whose first element is a bare string and
        // whose second is a named call without an id, the one call returned is "ollama_call_1".
        const auto* id = kiv::json::findString(element, "id");
        calls.push_back(OllamaToolCall {
            id ? *id : fmt::format("{}{}", kStructuredCallIdPrefix, position),
            std::move(name),
            argumentsText(function),
        });
    }
    return calls;
}

// Gathers the frames of a streamed reply into the shape of one whole answer;
// its content is handed on as it arrives.
class StreamedReplyMerger {
public:
    explicit StreamedReplyMerger(const OllamaManager::ReplyTextSink& onContent)
        : m_onContent(onContent)
    {
    }

    // True once the final frame, or an error that ends the reply, is taken.
    bool take(std::string_view line)
    {
        // Blank lines between frames carry nothing and must not count as stray text.
        if (text::trimmed(line, text::kASCIIWhitespace).empty())
            return false;
        // With exceptions turned off, a line that does not parse comes back as a discarded value.
        nlohmann::json frame = nlohmann::json::parse(line, nullptr, false);
        // A line that is no frame (a proxy's page) after the reply began cuts
        // it: what follows is no part of it.
        if (frame.is_discarded() || !frame.is_object()) {
            // Before the first frame such a line is passed over and reading goes on. If no frame
            // ever follows, merged() returns null and failureOf reports that this was no chat
            // reply.
            if (!m_sawFrame)
                return false;
            m_strayLine = std::string(line);
            return true;
        }
        // An error frame leaves m_sawFrame alone, so an error on the first line gives a null
        // reply; failureOf therefore looks at the stream error before it looks at the reply.
        if (auto error = ollamafailure::errorOfFrame(frame)) {
            m_error = std::move(error);
            return true;
        }
        m_sawFrame = true;
        const nlohmann::json& message = memberOrEmptyObject(frame, "message");
        // Empty pieces, such as a final frame without text, are not passed to the sink.
        if (auto piece = kiv::json::stringIfPresent(message, "content"); piece && !piece->empty()) {
            m_content += *piece;
            if (m_onContent)
                m_onContent(*piece);
        }
        if (auto piece = kiv::json::stringIfPresent(message, "thinking"))
            m_thinking += *piece;
        // Calls are appended across frames, so positions run over the whole reply: two frames with
        // one call each give positions 0 and 1.
        if (const auto calls = message.find("tool_calls"); calls != message.end() && calls->is_array()) {
            for (const nlohmann::json& call : *calls)
                m_toolCalls.push_back(call);
        }
        // `message` refers into `frame`, so the frame may be moved away only now that its last
        // member has been read.
        const bool done = kiv::json::booleanIfPresent(frame, "done").value_or(false);
        if (done)
            m_final = std::move(frame);
        return done;
    }

    const std::optional<std::string>& error() const { return m_error; }
    const std::optional<std::string>& strayLine() const { return m_strayLine; }
    // m_final starts as null and becomes an object only when a frame with "done" set to true is
    // moved in.
    bool sawFinalFrame() const { return m_final.is_object(); }

    // Null when no line was a JSON object.
    nlohmann::json merged() const
    {
        if (!m_sawFrame)
            return nullptr;
        // The final frame supplies the counters and its message is replaced by the gathered one:
        // "Hel", "lo" and an empty final frame give the content "Hello" beside that frame's
        // eval_count. Without a final frame the reply holds the message alone, which keeps the
        // partial text of a cut stream.
        nlohmann::json reply = m_final.is_object() ? m_final : nlohmann::json::object();
        nlohmann::json message = { { "role", "assistant" }, { "content", m_content } };
        if (!m_thinking.empty())
            message["thinking"] = m_thinking;
        if (!m_toolCalls.empty())
            message["tool_calls"] = m_toolCalls;
        reply["message"] = std::move(message);
        return reply;
    }

private:
    // Held by reference, so the sink must outlive the merger; in postStreamedChat it is the
    // caller's argument and does.
    const OllamaManager::ReplyTextSink& m_onContent;
    bool m_sawFrame { false };
    std::string m_content;
    std::string m_thinking;
    nlohmann::json m_toolCalls = nlohmann::json::array();
    nlohmann::json m_final;
    std::optional<std::string> m_error;
    std::optional<std::string> m_strayLine;
};

// Shows a hop's text while it streams, except what a call of an offered tool
// may still take; once the hop is over, the rest of what the hop shows.
class HeldBackReply {
public:
    HeldBackReply(std::vector<std::string> offeredToolNames, OllamaManager::ReplyTextSink sink)
        : m_offered(std::move(offeredToolNames))
        , m_sink(std::move(sink))
    {
    }

    // Looks at the whole text gathered so far, as a call can be spread over several pieces. Only
    // the stretch between what was shown and what is now free goes out: with 5 bytes shown and 12
    // free, bytes 5 to 11 are sent.
    void push(std::string_view piece)
    {
        m_text += piece;
        const std::size_t free = callFreePrefixLength(m_text, m_offered);
        // Also guards the subtraction below, which is unsigned and would wrap if the free length
        // were smaller than what was shown.
        if (free <= m_shown)
            return;
        show(std::string_view(m_text).substr(m_shown, free - m_shown));
        m_shown = free;
    }

    // `shownText` is the hop's text as a whole answer shows it: the text
    // already shown is its head, up to the white space a found call trims.
    void finish(std::string_view shownText)
    {
        // If "Hi " was shown and extracting a call left the text "Hi", the sent part is no longer
        // a head of it; trimmed to "Hi" it is, and nothing is left to show. If even the trimmed
        // part does not match, nothing more is sent, so no text appears twice. When reasoning
        // stands in for empty content, nothing was sent before and it is shown whole.
        std::string_view sent = std::string_view(m_text).substr(0, m_shown);
        if (!shownText.starts_with(sent))
            sent = text::trimmed(sent, text::kASCIIWhitespace);
        if (shownText.starts_with(sent))
            show(shownText.substr(sent.size()));
        m_shown = m_text.size();
    }

private:
    void show(std::string_view piece) const
    {
        if (m_sink && !piece.empty())
            m_sink(piece);
    }

    const std::vector<std::string> m_offered;
    const OllamaManager::ReplyTextSink m_sink;
    std::string m_text;
    // Byte offset into m_text; push only moves it forward, because shown text cannot be taken
    // back.
    std::size_t m_shown { 0 };
};

} // namespace

nlohmann::json OllamaManager::openAIToolDef(const AnthropicTool& tool)
{
    nlohmann::json parameters = nlohmann::json::parse(tool.inputSchema, nullptr, false);
    // A schema text that does not parse, or is no object, becomes an object schema without
    // properties, so the tool is still offered.
    if (parameters.is_discarded() || !parameters.is_object())
        parameters = nlohmann::json { { "type", "object" }, { "properties", nlohmann::json::object() } };
    return nlohmann::json {
        { "type", "function" },
        { "function", { { "name", tool.name }, { "description", tool.description }, { "parameters", std::move(parameters) } } },
    };
}

// The options must hold a capability store, as it is dereferenced unchecked. Const methods can
// record through it because constness stops at the pointer.
OllamaCapability& OllamaManager::capabilities() const
{
    return *m_options.capabilities;
}

// Common to the native, shim and text-only requests. "tools" is left out here and added by
// chatWithTools alone, so the other two cannot send it by accident. Streaming must stay on, since
// the answer is read frame by frame.
nlohmann::json OllamaManager::chatRequestBody(const std::string& model, const std::vector<nlohmann::json>& messages, const std::string& keepAlive,
    std::optional<std::int64_t> maxTokens) const
{
    nlohmann::json body = nlohmann::json::object();
    body["model"] = model;
    body["messages"] = messages;
    body["stream"] = true;
    body["keep_alive"] = keepAlive;
    body["options"] = chatOptions(maxTokens);
    return body;
}

// An empty optional means that nothing was sent. Whatever happens after that, a broken connection
// included, is described in the StreamedChat, whose status stays 0 if no response head arrived.
std::optional<OllamaManager::StreamedChat> OllamaManager::postStreamedChat(
    const nlohmann::json& body, ChatTimeouts timeouts, std::stop_token stop, const ReplyTextSink& onContent) const
{
    auto serialised = kiv::json::checkedDump(body);
    if (!serialised)
        return std::nullopt; // text that is not UTF-8 cannot be sent
    http::HttpRequest request;
    request.method = "POST";
    request.url = url("/api/chat");
    if (!request.url.starts_with("http://") && !request.url.starts_with("https://"))
        return std::nullopt; // no server is configured at a usable address
    request.headers.add("Content-Type", "application/json");
    request.body = std::move(*serialised);
    http::RequestOptions options;
    // Seconds become whole milliseconds, so the shim's 1800 turns into 1,800,000; the cast drops
    // any smaller fraction.
    options.idleTimeout = std::chrono::milliseconds(static_cast<std::int64_t>(timeouts.idleSeconds * 1000));
    options.absoluteTimeout = std::chrono::milliseconds(static_cast<std::int64_t>(timeouts.absoluteSeconds * 1000));
    options.maxBodyBytes = static_cast<std::size_t>(ollamawire::kChatMaxBytes);
    options.caFile = m_options.session->caFile;
    options.cancellation = http::CancellationToken::create();
    // Lives until this function returns, so a stop request cancels the transfer from whichever
    // thread asks. If the stop was requested earlier, the callback runs right here and the token
    // is cancelled before the request starts.
    std::stop_callback cancelOnStop(stop, [token = options.cancellation] { token->cancel(); });

    StreamedChat exchange;
    StreamedReplyMerger merger(onContent);
    http::NdjsonSplitter lines;
    const auto head = m_options.session->client.streamReadingRefusals(
        request, options,
        [&](std::string_view chunk) {
            m_presence->noteChatBytes();
            // Cannot wrap, because each append takes at most the room left. The head of the body
            // is kept for a 200 too: failureOf needs it when no line of the answer was a frame.
            const std::size_t room = ollamawire::kErrorBodyMaxBytes - exchange.errorBody.size();
            exchange.errorBody.append(chunk.substr(0, room));
            // A refusal's body is not split into lines, and reading stops once the buffer is full.
            // This relies on the head callback below having set the status before the first chunk
            // comes.
            if (exchange.status != ollamawire::kStatusOK)
                return exchange.errorBody.size() < ollamawire::kErrorBodyMaxBytes;
            for (const std::string& line : lines.feed(chunk)) {
                // The merger is done at the final frame, an error or a stray line, and returning
                // false ends the read there.
                if (merger.take(line))
                    return false;
            }
            return true;
        },
        [&](const http::ResponseHead& responseHead) {
            exchange.status = responseHead.status;
            // A page or another program in Ollama's place is named for what it
            // is; its body is never shown as the reply.
            if (auto instead = http::notAnAPIAnswer(responseHead.headers); instead && exchange.status == ollamawire::kStatusOK) {
                exchange.notOllama = notOllamaSentence(m_baseURL, *instead);
                m_presence->noteNotOllama(std::move(*instead));
                return false;
            }
            return true;
        });
    // Only a transfer that ended normally has its unterminated last line read, since after a break
    // that line may be half a frame.
    if (!head) {
        exchange.transportError = head.error().message;
        // One connection's break is no outage: whether the server is still
        // there is its presence's to find.
        if (exchange.status != 0 && !stop.stop_requested())
            exchange.serverStillAnswers = m_presence->isRunning();
    }
    else if (auto last = lines.finish(); last && exchange.status == ollamawire::kStatusOK)
        merger.take(*last);
    // A stray line is also entered as a transport error, so the callers treat the reply as cut
    // even though the transfer itself may have ended well.
    if (const auto& stray = merger.strayLine()) {
        exchange.transportError = ollamafailure::notAChatReply(*stray);
        exchange.strayLine = exchange.transportError;
    }
    exchange.reply = merger.merged();
    exchange.streamError = merger.error();
    exchange.sawFinalFrame = merger.sawFinalFrame();
    return exchange;
}

// The first matching cause wins, so the order matters. An empty result does not prove success:
// with status 0 there was no answer to judge, and callers have to look at transportError as well.
std::optional<std::string> OllamaManager::failureOf(const StreamedChat& exchange, std::string_view model)
{
    if (exchange.notOllama)
        return exchange.notOllama;
    if (exchange.status == 0)
        return std::nullopt;
    if (exchange.status != ollamawire::kStatusOK)
        return ollamafailure::fromStatus(exchange.status, exchange.errorBody, model);
    if (exchange.streamError)
        return ollamafailure::fromStreamError(*exchange.streamError, model);
    // The transfer ended normally with a 200, yet not one line was a chat frame.
    if (!exchange.transportError && !exchange.reply.is_object())
        return ollamafailure::notAChatReply(exchange.errorBody);
    // Has to come before the transport error, because postStreamedChat sets both for a stray line
    // and the plain connection message would hide it.
    if (exchange.strayLine)
        return ollamafailure::cutStream(*exchange.strayLine);
    if (exchange.transportError)
        return ollamafailure::cutStream(exchange.serverStillAnswers ? ollamafailure::CutStream::connectionBroke : ollamafailure::CutStream::serverGone);
    // The connection closed in order but no frame said "done", so the text may lack its end.
    if (!exchange.sawFinalFrame)
        return ollamafailure::cutStream(ollamafailure::CutStream::endedByServer);
    return std::nullopt;
}

// Keeps the text that did arrive beside the failure, but only from a 200. Tool calls of the failed
// exchange are not copied, so no caller can run them.
OllamaManager::ChatResult OllamaManager::failedReply(const StreamedChat& exchange, std::string_view model)
{
    ChatResult result;
    result.failure = failureOf(exchange, model);
    if (exchange.status == ollamawire::kStatusOK && exchange.reply.is_object())
        result.text = kiv::json::stringIfPresent(memberOrEmptyObject(exchange.reply, "message"), "content").value_or("");
    return result;
}

// The same list decides what HeldBackReply holds back and what is searched for as an inline call,
// so the two agree. Definitions without a usable name are left out.
std::vector<std::string> OllamaManager::offeredToolNames(const std::vector<nlohmann::json>& tools)
{
    std::vector<std::string> names;
    for (const auto& tool : tools) {
        if (!tool.is_object())
            continue;
        std::string name = kiv::json::stringIfPresent(memberOrEmptyObject(tool, "function"), "name").value_or("");
        if (!name.empty())
            names.push_back(std::move(name));
    }
    return names;
}

std::string OllamaManager::bodyHead(std::string_view body, std::size_t characters)
{
    return text::isValidUtf8(body) ? text::characterPrefix(body, characters) : std::string();
}

void OllamaManager::logTransportFailure(std::string_view where, const StreamedChat& exchange, const std::stop_token& stop) const
{
    // value_or makes a new string; binding it to a const reference keeps it alive to the end of
    // the function, where the lambdas use it.
    const auto& error = exchange.transportError.value_or("");
    if (stop.stop_requested()) {
        // The turn's own line says its caller stopped it.
        log().emitDebug([&] { return fmt::format("{} stopped: {}", where, error); });
        return;
    }
    // The transport's own sentence is for debugging; an outage is the
    // server's absence, which its presence finds and tells once.
    log().emitDebug([&] { return fmt::format("{}: {}", where, error); });
    // Called for its effect on the presence, not for its answer. With another status
    // postStreamedChat has already asked.
    if (exchange.status == 0)
        (void)m_presence->isRunning();
}

// An empty ChatResult without a failure stands for a request that was not sent, was stopped by its
// caller, or broke off without a usable answer. The text-only retries drop `maxTokens`, and so
// does the shim.
OllamaManager::ChatResult OllamaManager::chatWithTools(const std::string& model, const std::vector<nlohmann::json>& messages,
    const std::optional<std::string>& systemPrompt, const std::vector<nlohmann::json>& tools, std::optional<std::int64_t> maxTokens,
    const ChatCallOptions& call) const
{
    std::vector<nlohmann::json> fullMessages;
    fullMessages.reserve(messages.size() + 1);
    // Placed first so that the shim finds this message as the first system one and puts its
    // catalog there.
    if (systemPrompt && !systemPrompt->empty())
        fullMessages.push_back(nlohmann::json { { "role", "system" }, { "content", *systemPrompt } });
    fullMessages.insert(fullMessages.end(), messages.begin(), messages.end());

    const std::string keepAlive = keepAliveFor(model);
    const ChatTimeouts timeouts = toolChatTimeouts(m_options.settings);
    OllamaCapability& record = capabilities();
    const OllamaToolCapability capability = record.capability(model);

    if (capability == OllamaToolCapability::textOnly) {
        log().emitDebug([&] { return fmt::format("[OllamaToolSupport] {} cached=textOnly — plain chat, no tools", model); });
        return textOnlyFallback(model, fullMessages, keepAlive, timeouts, call);
    }
    // A shim model with no tools to offer falls through to the request below, which then has no
    // "tools" member and leaves the record alone.
    if (capability == OllamaToolCapability::shim && !tools.empty()) {
        log().emitDebug([&] { return fmt::format("[OllamaToolSupport] {} cached=shim — skipping native tool POST", model); });
        ChatResult shimmed = shimmedToolChat(model, fullMessages, tools, keepAlive, call);
        // Partial text is returned together with its failure. A failed shim call without text or
        // calls takes the retry too, and the retry's result replaces its failure.
        if (!shimmed.text.empty() || !shimmed.toolCalls.empty())
            return shimmed;
        // An empty shim reply is as likely a passing hiccup as a model that
        // cannot follow the protocol, so the model keeps its shim.
        log().emitDebug([&] { return fmt::format("[OllamaToolSupport] empty shim reply — retrying {} without tools for this call (text-only fallback)", model); });
        return textOnlyFallback(model, fullMessages, keepAlive, timeouts, call);
    }

    const bool carriesTools = !tools.empty();
    nlohmann::json body = chatRequestBody(model, fullMessages, keepAlive, maxTokens);
    if (carriesTools)
        body["tools"] = tools;
    const std::vector<std::string> offered = offeredToolNames(tools);
    HeldBackReply shown(offered, call.onText);
    // The sink passed here is the holding one, not the caller's, so each path that returns this
    // reply's text has to call finish to release what was kept back.
    const auto exchange = postStreamedChat(body, timeouts, call.stop, [&shown](std::string_view piece) { shown.push(piece); });
    if (!exchange)
        return {};
    if (exchange->notOllama)
        return failedReply(*exchange, model);
    if (exchange->transportError) {
        logTransportFailure("[OllamaToolSupport] /api/chat", *exchange, call.stop);
        if (call.stop.stop_requested())
            return {};
    }
    // Takes a 200 that began and did not end well: a connection lost after "Hel" returns "Hel"
    // with a failure. A 200 without any frame and without a transport error passes on to the parse
    // check below.
    if (exchange->status == ollamawire::kStatusOK && (exchange->reply.is_object() || exchange->transportError) && failureOf(*exchange, model)) {
        // A cut reply's calls are not run: their arguments may be cut too.
        ChatResult cut = failedReply(*exchange, model);
        shown.finish(cut.text);
        return cut;
    }
    // What remains is an exchange with no response head, or a refusal whose body broke off;
    // neither says anything about tools.
    if (exchange->transportError)
        return {};

    if (exchange->status != ollamawire::kStatusOK) {
        log().emitDebug([&] { return fmt::format("[OllamaToolSupport] /api/chat HTTP {} — first 300 characters of the body: {}", exchange->status,
                bodyHead(exchange->errorBody, ollamawire::kLoggedBodyCharacters)); });
        if (OllamaCapability::classifyFailure(exchange->status, exchange->errorBody) == ToolRequestFailure::permanentTextOnly) {
            log().emitDebug([&] { return fmt::format("[OllamaToolSupport] {} 400 'does not support tools' — marking textOnly + plain chat", model); });
            // Recorded before the retry, so later calls take the text-only branch at the top even
            // if this retry fails.
            record.markTextOnly(model);
            return textOnlyFallback(model, fullMessages, keepAlive, timeouts, call);
        }
        // A model the server does not have is missing with tools or without.
        if (!carriesTools || ollamafailure::namesMissingModel(exchange->status, exchange->errorBody))
            return failedReply(*exchange, model);
        // A failure that does not name missing tool support (a model still
        // loading, a server restart) says nothing lasting about the model.
        log().emitDebug([&] { return fmt::format("[OllamaToolSupport] tool-call failed HTTP {} — retrying {} without tools for this call (text-only fallback)",
                exchange->status, model); });
        return textOnlyFallback(model, fullMessages, keepAlive, timeouts, call);
    }

    const nlohmann::json& parsed = exchange->reply;
    if (!parsed.is_object()) {
        log().emit(Severity::error,
            "[OllamaToolSupport] /api/chat 200 but JSON parse failed — first 300 characters of the body: " + bodyHead(exchange->errorBody, ollamawire::kLoggedBodyCharacters));
        return failedReply(*exchange, model);
    }

    const nlohmann::json& message = memberOrEmptyObject(parsed, "message");
    ChatResult result;
    result.text = kiv::json::stringIfPresent(message, "content").value_or("");
    const std::string thinking = kiv::json::stringIfPresent(message, "thinking").value_or("");
    // Reasoning stands in for the reply only when the hop has neither text nor structured calls;
    // beside a call it stays reasoning and is not shown.
    if (result.text.empty() && !thinking.empty() && !hasStructuredCalls(message)) {
        log().emitDebug([&] {
            return fmt::format("[OllamaToolSupport] empty content but thinking has {}b — surfacing thinking as reply", text::characterCount(thinking));
        });
        result.text = thinking;
    }
    result.toolCalls = structuredCalls(message);
    // Structured calls take precedence. Text is searched only without them, so a JSON example
    // written beside a real call stays text.
    if (result.toolCalls.empty() && !result.text.empty()) {
        auto found = extractInlineToolCalls(result.text, offered);
        if (!found.calls.empty()) {
            result.toolCalls = std::move(found.calls);
            result.text = std::move(found.remainingText);
        }
    }
    result.inputTokens = replyInteger(parsed, "prompt_eval_count");
    result.outputTokens = replyInteger(parsed, "eval_count");
    // Ollama reports durations in nanoseconds: 1,500,000,000 becomes 1500 milliseconds.
    result.totalDurationMs = replyInteger(parsed, "total_duration") / ollamawire::kNanosecondsPerMillisecond;
    result.loadDurationMs = replyInteger(parsed, "load_duration") / ollamawire::kNanosecondsPerMillisecond;
    result.promptEvalDurationMs = replyInteger(parsed, "prompt_eval_duration") / ollamawire::kNanosecondsPerMillisecond;
    result.evalDurationMs = replyInteger(parsed, "eval_duration") / ollamawire::kNanosecondsPerMillisecond;

    // A request without tools proves nothing about tool support, so only one that carried them
    // marks the model native.
    if (!result.text.empty() || !result.toolCalls.empty()) {
        shown.finish(result.text);
        if (carriesTools)
            record.mark(model, OllamaToolCapability::native);
        return result;
    }
    // Trying again without tools would only send the same messages once more.
    if (!carriesTools)
        return result;
    log().emitDebug([&] { return fmt::format("[OllamaToolSupport] empty 200 with tools ({}) — retrying text-only for this call (in={} out={})", model,
            result.inputTokens, result.outputTokens); });
    // The content was empty, so the caller's sink has received nothing yet and the retry's text is
    // not shown twice.
    return textOnlyFallback(model, fullMessages, keepAlive, timeouts, call);
}

} // namespace kiv::brain
