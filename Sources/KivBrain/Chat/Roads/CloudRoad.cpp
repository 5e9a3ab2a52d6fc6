/*
 * Answers one chat turn with a cloud model and streams events to the connection. The turn is
 * announced, its tools are gathered, the system prompt is built around them, and then either a
 * plain stream or a tool loop produces the reply. Both paths fill the same outcome record, which
 * later decides whether the reply is screened, whether it is marked as cut, and what is billed and
 * reported. The done event comes last on every route, whether the turn was refused, failed or
 * completed.
 */
#include "KivBrain/Chat/Roads/CloudRoad.h"


#include "KivBase/Json.h"
#include "KivBrain/BrainEvent.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Chat/Wire/ChatStreamEvent.h"
#include "KivBrain/Chat/Policy/IntentDetectors.h"
#include "KivBrain/Policy/ModelPricing.h"
#include "KivBrain/Chat/Prompt/PromptAssembly.h"
#include "KivBrain/Chat/Policy/ToolFilter.h"
#include "KivBrain/IMessage/IMessageBridge.h"
#include "KivBrain/Policy/ModelNames.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivImmune/ImmuneSite.h"
#include "KivUsage/PaidCallRecorder.h"
#include "KivUsage/UsageStore.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <variant>

namespace kiv::brain::chat {

namespace {

constexpr std::string_view emptySchema = "{}";

// The state of one cloud turn from opening to closing.
struct CloudTurnOutcome {
    std::string reply;
    // Counts stay valid when the turn fails, because close bills whatever has been gathered here.
    std::int64_t inputTokens { 0 };
    std::int64_t outputTokens { 0 };
    std::set<std::string> toolNamesCalled;
    bool endedInError { false };
    // The text the person was shown when the turn failed.
    std::string failure;
};

// The names set mirrors the final tool list. clientToolNames holds what the client sent, including
// tools that were then left out of the list.
struct ToolOffer {
    std::vector<AnthropicTool> tools;
    std::set<std::string> names;
    std::set<std::string> clientToolNames;
};

// The log and the tool host are dereferenced unchecked, so both must be set, unlike optional
// services such as the immune publisher, which are tested before use.
BrainLog& logOf(const CloudRoadServices& services)
{
    return *services.log;
}

std::string schemaText(const nlohmann::json& schema)
{
    // A schema holding text that is not UTF-8 has no JSON form; the tool is
    // still offered.
    return json::checkedDump(schema).value_or(std::string(emptySchema));
}

BrainToolHost& toolHostOf(const CloudRoadServices& services)
{
    return *services.toolHost;
}

// Starts from the host's current tools, narrows them by the user's recent text and then by the
// sender's source, and finally merges in the client's tools. On a shared name the client's tool
// wins, so no name is offered by both sides.
ToolOffer assembleToolOffer(const CloudTurn& turn, const CloudRoadServices& services)
{
    BrainToolHost& host = toolHostOf(services);
    std::vector<AnthropicTool> narrowed = withoutToolsRefusedTo(turn.clientSource, filterToolsByIntent(recentUserText(turn.messages), host.currentTools()),
        [&host](std::string_view name) { return host.capabilityOf(name); });
    // The conditional yields a temporary, which this reference keeps alive until the function
    // returns. A turn without client tools gives an empty list, and the loops below do nothing.
    const std::vector<WireClientTool>& clientTools = turn.clientTools ? *turn.clientTools : std::vector<WireClientTool> {};

    ToolOffer offer;
    // The client's names must be complete before the host's tools are walked, because the
    // collision test relies on them.
    for (const WireClientTool& tool : clientTools)
        offer.clientToolNames.insert(tool.name);
    std::vector<std::string> shadowed;
    for (AnthropicTool& tool : narrowed) {
        if (offer.clientToolNames.contains(tool.name)) {
            shadowed.push_back(tool.name);
            continue;
        }
        offer.tools.push_back(std::move(tool));
    }
    BrainLog& log = logOf(services);
    for (const std::string& name : shadowed)
        log.emit(Severity::warn, "[ChatStreamRoute] WARN tool_collision_shadowed: " + name + " — iOS catalog wins over Desktop tool");
    // Taken before the client's tools are appended, so that the log line can tell the two groups
    // apart.
    std::size_t keptDesktop = offer.tools.size();
    for (const WireClientTool& tool : clientTools) {
        // A tool the client brings is unclassified, so an outside sender's turn takes none.
        if (turn.clientSource != clientSourceMessages || BridgeToolPolicy::allows(ToolCapability::unclassified))
            offer.tools.push_back(AnthropicTool { tool.name, tool.description, schemaText(tool.inputSchema) });
    }
    if (!clientTools.empty()) {
        log.emit(Severity::info,
            "[ChatStreamRoute] client_tools merged — desktop=" + std::to_string(keptDesktop) + " client="
                + std::to_string(clientTools.size()) + " shadowed=" + std::to_string(shadowed.size()));
    }
    // Built from the finished list, so the system prompt speaks of just the tools the model is
    // really offered.
    for (const AnthropicTool& tool : offer.tools)
        offer.names.insert(tool.name);
    return offer;
}

// The plain path sends a role and flattened text for each message and passes no attachments. A
// turn with content blocks or attachments therefore takes the tool path even when no tool is on
// offer, since that path hands the messages over whole.
bool needsToolPath(const CloudTurn& turn, const ToolOffer& offer)
{
    if (!offer.tools.empty())
        return true;
    return std::any_of(turn.messages.begin(), turn.messages.end(), [](const ChatStreamRequestBody::Message& message) {
        bool hasBlocks = std::holds_alternative<std::vector<WireContentBlock>>(message.content.value);
        bool hasAttachments = message.attachments && !message.attachments->empty();
        return hasBlocks || hasAttachments;
    });
}

// Shows the error and records it for the log and the statistics. It does not end the exchange: the
// caller still has to send the done event.
void failTurn(ChatConnection& connection, CloudTurnOutcome& outcome, std::string_view message)
{
    writeEvent(connection, chatstreamevent::error(message));
    outcome.endedInError = true;
    outcome.failure = std::string(message);
}

void runPlainPath(ChatConnection& connection, const CloudTurn& turn, const AnthropicClient& client, const std::string& system,
    const CloudRoadServices& services, CloudTurnOutcome& outcome)
{
    std::vector<AnthropicMessage> messages;
    messages.reserve(turn.messages.size());
    for (const ChatStreamRequestBody::Message& message : turn.messages)
        messages.push_back(AnthropicMessage { message.role, message.content.flattenedText() });

    AsyncStream<AnthropicStreamEvent> stream = client.stream(turn.model, system, std::move(messages));
    // Declared after the stream, so it is destroyed first, and its destructor waits for a callback
    // running on another thread. The callback thus never touches a dead stream. If the stop was
    // requested earlier, it runs right here.
    std::stop_callback cancelOnClose(connection.stopToken(), [&stream] { stream.cancel(); });
    ShownReply shown(makeReplyCleaner(services.replyFilter), [&connection](const std::string& text) { writeEvent(connection, chatstreamevent::token(text)); });
    // The text the cleaner held back belongs before whatever ends the reply.
    auto showHeld = [&] { shown.flush(); };
    // Four things end the loop: a failed read, the end of the stream, a closed connection, and a
    // failure event, which sets endedInError.
    while (!outcome.endedInError) {
        Expected<std::optional<AnthropicStreamEvent>> next = stream.next();
        if (!next) {
            // Whatever the provider reported before the failure is still billed,
            // so the counts gathered so far stay with the turn.
            showHeld();
            failTurn(connection, outcome, next.error().message);
            return;
        }
        // An empty optional is the normal end of the stream, not an error.
        if (!*next || connection.isClosed())
            break;
        std::visit(
            [&](const auto& event) {
                using Event = std::decay_t<decltype(event)>;
                if constexpr (std::is_same_v<Event, AnthropicStreamEvent::Token>) {
                    // The record keeps the model's raw text, while the person gets what the
                    // cleaner lets through. Screening and the later side effects therefore work on
                    // the raw text.
                    outcome.reply += event.text;
                    shown.push(event.text);
                } else if constexpr (std::is_same_v<Event, AnthropicStreamEvent::Usage>) {
                    // Output counts replace one another: reports of 1 and then 57 leave 57, not
                    // 58. A negative input count means none was given, so 900 followed by -1
                    // leaves 900.
                    outcome.outputTokens = event.outputTokens;
                    if (event.inputTokens >= 0)
                        outcome.inputTokens = event.inputTokens;
                } else if constexpr (std::is_same_v<Event, AnthropicStreamEvent::Failure>) {
                    showHeld();
                    failTurn(connection, outcome, event.message);
                }
            },
            (*next)->value);
    }
    // A failure event has already brought out the held text ahead of its error.
    if (!outcome.endedInError)
        showHeld();
}

// Hands the turn to the tool loop and wraps the standard handlers, so that held text, errors and
// billing are tracked here as well. The wrappers share ownership of the writer, the cleaner and
// the raw buffer, which live as long as a handler still refers to them.
void runToolPath(const std::shared_ptr<ChatConnection>& connection, const CloudTurn& turn, const AnthropicClient& client,
    const std::string& system, ToolOffer offer, const CloudRoadServices& services, CloudTurnOutcome& outcome)
{
    if (!services.toolLoop) {
        failTurn(*connection, outcome, cloudToolLoopUnavailable);
        return;
    }
    auto writer = std::make_shared<ConnectionWriter>(connection);
    auto shown = std::make_shared<ShownReply>(
        makeReplyCleaner(services.replyFilter), [writer](const std::string& text) { writer->writeEvent(chatstreamevent::token(text)); });
    // Keeps the raw pieces, because a loop that fails returns no usage and hence no reply text.
    auto raw = std::make_shared<TextBuffer>();
    BrainToolLoopHandlers handlers = cloudToolLoopHandlers(writer, shown);
    // The capture moves the earlier handler out before the assignment replaces it, so the new
    // handler can call the old one. Inside this lambda, shown is that earlier handler and not the
    // cleaner.
    handlers.onText = [shown = std::move(handlers.onText), raw](const std::string& piece) {
        raw->append(piece);
        toolloop::notify(shown, piece);
    };
    // A problem the loop reports ends the reply: the text the cleaner held
    // back goes before it, and the turn ends as a cut one.
    auto showHeld = [shown] { shown->flush(); };
    // Text the model wrote before a tool call shows before the call does.
    handlers.onToolStart = [showHeld, started = std::move(handlers.onToolStart)](const std::string& toolName) {
        showHeld();
        toolloop::notify(started, toolName);
    };
    handlers.onClientToolUse = [showHeld, used = std::move(handlers.onClientToolUse)](
                                   const std::string& toolUseID, const std::string& toolName, const std::string& argumentsJSON) {
        showHeld();
        if (used)
            used(toolUseID, toolName, argumentsJSON);
    };
    // Holds the first error the loop reports. Later ones are dropped, so the person sees a single
    // error, and the code after the loop can tell that one was already shown.
    auto reported = std::make_shared<std::optional<std::string>>();
    handlers.onError = [writer, showHeld, reported](const std::string& message) {
        if (*reported)
            return;
        showHeld();
        *reported = message;
        writer->writeEvent(chatstreamevent::error(message));
    };
    observeToolFinishes(handlers, turn.toolFinished);
    // Hops billed before a later hop fails are still recorded when the turn closes.
    handlers.onHopBilled = [&outcome](std::int64_t inputTokens, std::int64_t outputTokens) {
        // Hops add up here: 100 and then 150 input tokens make 250. When the loop succeeds, its
        // own totals overwrite these sums, so nothing is counted twice. The outcome is captured by
        // reference, so the handler must not be called after the turn has ended.
        outcome.inputTokens += inputTokens;
        outcome.outputTokens += outputTokens;
    };
    AnthropicToolChoice choice = AnthropicToolChoice::automatic();
    // A forced first choice is considered just when the client brought no tools of its own;
    // otherwise the model chooses freely. This has to be read before the names are moved into the
    // request.
    if (offer.clientToolNames.empty() && services.creationToolChoice)
        choice = services.creationToolChoice(recentUserText(turn.messages), offer.names);
    // The tool list and the client names are moved out of the offer here, so nothing below may
    // read them from it.
    CloudToolLoopRequest request {
        .model = turn.model,
        .system = system,
        .messages = turn.messages,
        .tools = std::move(offer.tools),
        .firstHopToolChoice = std::move(choice),
        .clientToolNames = std::move(offer.clientToolNames),
        .hopLimit = cloudToolLoopHopLimit,
        .dispatcher = &toolHostOf(services).currentDispatcher(),
        .immunePublisher = services.immunePublisher,
        .stop = connection->stopToken(),
    };
    Expected<BrainToolLoopUsage> usage = services.toolLoop(client, request, handlers);
    // After a reported error the held text has already gone out, and flushing here could place
    // text behind the error event.
    if (!*reported)
        showHeld();
    if (!usage) {
        // The raw buffer stands in for the missing result, so a partial reply can still be handed
        // on as cut. The token counts remain those gathered hop by hop.
        outcome.reply = raw->text();
        if (*reported)
            outcome.failure = **reported;
        else
            failTurn(*connection, outcome, usage.error().message);
        outcome.endedInError = true;
        return;
    }
    outcome.reply = std::move(usage->assistantText);
    // These assignments replace the sums from onHopBilled and must not become additions.
    outcome.inputTokens = usage->inputTokens;
    outcome.outputTokens = usage->outputTokens;
    outcome.toolNamesCalled = std::move(usage->toolNamesCalled);
    // The loop can report an error and still return usage. The totals then come from that usage,
    // but the turn counts as failed.
    if (*reported) {
        outcome.endedInError = true;
        outcome.failure = **reported;
    }
}

// Any severity other than "unverified", including one not known here, is treated as an error.
ImmuneSeverity immuneSeverity(std::string_view severity)
{
    return severity == "unverified" ? ImmuneSeverity::warn : ImmuneSeverity::error;
}

// Runs on a finished reply and compares what it claims with the tools that were really called.
// Findings go to the client first, which requires running before close sends the done event, then
// to the immune publisher, and last to the learning step. The reply itself is left unchanged.
void screen(ChatConnection& connection, const CloudTurn& turn, const CloudTurnOutcome& outcome, const CloudRoadServices& services)
{
    if (outcome.reply.empty() || !services.confabulation.detect)
        return;
    std::vector<Confabulation> findings = services.confabulation.detect(outcome.reply, outcome.toolNamesCalled);
    for (const Confabulation& finding : findings) {
        writeEvent(connection, chatstreamevent::confabulation(finding.severity, finding.patternDescription, finding.claimedAction));
        if (services.immunePublisher) {
            services.immunePublisher(ImmuneEventReport {
                .source = ImmuneSource::confabulation,
                .severity = immuneSeverity(finding.severity),
                .kind = finding.severity,
                .message = finding.patternDescription,
                .context = { { "site", immune::immuneSite() }, { "agent_id", turn.agentId }, { "claim", finding.claimedAction } },
            });
        }
    }
    if (findings.empty() || !services.confabulation.logAndLearn)
        return;
    // Turns each lesson into a memory entry under the agent's id. It holds the services by
    // reference, so it must not be called after they are gone.
    ConfabulationSink sink = [&services](const std::string& agentID, const std::string& lesson) {
        if (!services.lessons)
            return;
        services.lessons(MemoryLesson {
            .text = lesson,
            .category = std::string(confabulationCategory),
            .source = agentID,
            .importance = confabulationImportance,
            .entities = { agentID },
            .timestamp = std::chrono::system_clock::now(),
        });
    };
    services.confabulation.logAndLearn(findings, turn.agentId, sink);
}

// The reply is a separate argument because a cut one is passed with its mark, while the outcome
// keeps the bare text.
void handOn(const CloudTurn& turn, const std::string& reply, const CloudTurnOutcome& outcome, const CloudRoadServices& services)
{
    mirrorIOSTurnIfNeeded(turn.clientSource, turn.messages, reply, turn.assistantID, services.sideEffects);
    writeToStreamIfNeeded(turn.clientSource, turn.messages, reply, turn.agentId, services.sideEffects);
    distillExchangeIfNeeded(turn.clientSource, turn.messages, reply, turn.model, outcome.toolNamesCalled, services.sideEffects);
}

// The stream's closing line shows only the status; the reason is said here,
// once. A reply ended by the person's next message is no failure.
void logFailure(ChatConnection& connection, const CloudTurn& turn, const CloudTurnOutcome& outcome, const CloudRoadServices& services)
{
    if (outcome.endedInError && !connection.stopToken().stop_requested())
        // The turn's own line tells the failure with its cause.
        logOf(services).emitDebug([&] { return fmt::format("[ChatStreamRoute] cloud turn failed model={}: {}", turn.model, outcome.failure); });
}

// Bills first and tells the client afterwards, so the usage is stored before the cost and done
// events go out. Failed turns pass through here too and are charged for the tokens counted up to
// the failure.
void close(ChatConnection& connection, const CloudTurn& turn, const CloudTurnOutcome& outcome, const CloudRoadServices& services,
    CallStats& stats)
{
    double usd = ModelPricing::usd(turn.model, outcome.inputTokens, outcome.outputTokens);
    usage::UsageStore& store = *services.usage;
    store.logCall(turn.model, outcome.inputTokens, outcome.outputTokens, usd, turn.agentId, turn.chatId, turn.clientSource);
    if (services.tokens)
        usage::PaidCallRecorder::countTokens(*services.tokens, turn.agentId, turn.model, outcome.inputTokens, outcome.outputTokens);
    logFailure(connection, turn, outcome, services);
    writeEvent(connection, chatstreamevent::cost(outcome.inputTokens, outcome.outputTokens, usd, turn.model));
    // The turn's id is sent only when no error occurred; a turn that was merely stopped still
    // carries it.
    writeEvent(connection, chatstreamevent::done(outcome.endedInError ? std::nullopt : std::optional(turnIDText(turn.assistantID))));
    stats.tokens = outcome.outputTokens;
    // A stop request wins over an error: such a turn leaves the status in stats as the caller set
    // it.
    if (outcome.endedInError && !connection.stopToken().stop_requested()) {
        stats.status = TurnStatus::failed;
        stats.cause = outcome.failure;
    }
}

// No provider was asked, so nothing is billed or counted.
void refuse(ChatConnection& connection, const CloudTurn& turn, std::string_view message, const CloudRoadServices& services)
{
    CloudTurnOutcome outcome;
    failTurn(connection, outcome, message);
    logFailure(connection, turn, outcome, services);
    writeEvent(connection, chatstreamevent::done(std::nullopt));
}

} // namespace

void handleCloudRouting(
    const std::shared_ptr<ChatConnection>& connection, const CloudTurn& turn, const CloudRoadServices& services, CallStats& stats)
{
    writeEvent(*connection, chatstreamevent::routing("cloud", turn.model, turn.reason));
    // Another provider's model sent to the Messages API would fail there with
    // a misleading error, and its text would leave for the wrong company.
    if (!hasCloudChatClient(turn.model)) {
        // Set here because refuse does not receive the statistics.
        stats.status = TurnStatus::failed;
        return refuse(*connection, turn, cloudModelWithoutClient(turn.model), services);
    }
    CloudTurnOutcome outcome;
    // A copy, so the key's place noted for this turn does not leak into the shared services.
    auto clientOptions = services.clientOptions;
    if (services.environmentKey && *services.environmentKey == turn.apiKey)
        clientOptions.keyPlace = fmt::format("the {} variable of Kiv's environment", cloudAPIKeyVariableName);
    Expected<std::unique_ptr<AnthropicClient>> client = AnthropicClient::create(turn.apiKey, services.session, std::move(clientOptions));
    if (!client) {
        // Unlike a refusal, this goes through close, so the usage store gets a call with zero
        // tokens.
        failTurn(*connection, outcome, client.error().message);
        close(*connection, turn, outcome, services, stats);
        return;
    }
    ToolOffer offer = assembleToolOffer(turn, services);
    // Needs the finished offer and must come before the tool path, which takes the offer away by
    // move.
    std::string system = composeSystemPrompt(turn.systemPrompt, offer.names, services.capabilityBoundary);
    if (needsToolPath(turn, offer))
        runToolPath(connection, turn, **client, system, std::move(offer), services, outcome);
    else
        runPlainPath(*connection, turn, **client, system, services, outcome);
    // A reply that ended early (an error, a cut stream, a client that left)
    // is kept as far as it came, marked as cut, and is not screened.
    bool cut = outcome.endedInError || connection->stopToken().stop_requested();
    if (!cut) {
        screen(*connection, turn, outcome, services);
        handOn(turn, outcome.reply, outcome, services);
    } else if (!outcome.reply.empty()) {
        handOn(turn, markedAsCut(outcome.reply), outcome, services);
    }
    // Must stay last, since it sends the done event after the findings from screening.
    close(*connection, turn, outcome, services, stats);
}

} // namespace kiv::brain::chat
