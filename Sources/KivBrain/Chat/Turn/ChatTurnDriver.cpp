/*
 * Runs one chat request from its raw body to its closing log line. The body is first checked for
 * size, shape and an answerable conversation, and a refusal there goes out as a plain response. A
 * planner then picks one of three ways: an intercepted answer, a refusal told as stream events, or
 * a road to a local or cloud model. The steps share one Turn object, whose stats they fill in and
 * whose destructor writes the turn's line from them. The two road builders bind long-lived
 * services to the roads and reshape the common turn data into what each road takes.
 */
#include "KivBrain/Chat/Turn/ChatTurnDriver.h"

#include "KivText/LogText.h"

#include "KivBase/Json.h"
#include "KivBase/Uuid.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Chat/Policy/IntentDetectors.h"
#include "KivBrain/Chat/Prompt/PromptAssembly.h"
#include "KivBrain/Chat/Roads/RoutingCallbacks.h"
#include "KivBrain/Chat/Roads/TurnMirroring.h"
#include "KivBrain/Chat/Turn/TurnPlan.h"
#include "KivBrain/Chat/Wire/ChatStreamEvent.h"
#include "KivBrain/Tools/ChatAgentScope.h"
#include "KivBrain/Tools/ToolDispatcher.h"
#include "KivModelAdvisor/ModelAdvisor.h"
#include "KivNet/ConnectionBudget.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <cassert>
#include <chrono>
#include <mutex>
#include <variant>

namespace kiv::brain::chat {

namespace {

// A field the caller chose, as the log shows it.
constexpr std::size_t maxLoggedFieldBytes = 200;
// The turn's line names a failed turn's cause; a long one is cut.
constexpr std::size_t maxLoggedCauseBytes = 400;
constexpr std::string_view exampleBody = BrainLog::exampleChatBody;

std::string loggedField(std::string_view value)
{
    return text::boundedForLog(value, maxLoggedFieldBytes);
}

using WallClock = std::chrono::system_clock;

constexpr std::string_view setupBrainReason = "bundled SetupBrain (Gemma 3n E2B)";
constexpr std::string_view setupBrainDefaultPrompt = "Hello.";

BrainLog& turnLog(const ChatTurnServices& services)
{
    return *services.sideEffects.log;
}

// Everything the steps of one turn share.
class Turn {
public:
    // The connection and the services are kept as references, so both must outlive the turn;
    // handle holds them for the whole run. The remote endpoint is only read here, into an address
    // for the log and a group for folding lines; no endpoint or an empty address gives the fixed
    // group name.
    Turn(const std::shared_ptr<ChatConnection>& connection, const std::optional<PeerEndpoint>& remote, TurnCaller caller,
        const ChatTurnServices& services)
        : m_connection(connection)
        , m_services(services)
        , m_log(turnLog(services))
        , m_address(remoteAddress(remote))
        , m_group(remote && !remote->address.empty() ? net::addressGroup(remote->address) : std::string("an unknown address"))
        , m_caller(caller)
    {
    }

    // Writing the line here covers each return path of run, so a new early return needs no logging
    // of its own, only stats that say how it ended.
    ~Turn() { writeTurnLine(); }

    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    void run(std::string_view body);

private:
    // These three answer before the stream head is sent, with a plain response and its own status;
    // once writeHead has run, a failure can only be told as an event.
    void refuseUndecodable(std::string_view body, const Error& error);
    void refuseOversized(std::string_view reason);
    void refuseUnanswerable(std::string_view reason);
    void writeHead() { rawSend(*m_connection, std::string(responseHead)); }
    void event(const nlohmann::json& value) { writeEvent(*m_connection, value); }
    // The error goes out before done, which ends the stream for the client. The same words are
    // kept as the cause, so the log and the client agree. The head must have been sent already.
    void fail(std::string_view message, TurnStatus status)
    {
        event(chatstreamevent::error(message));
        event(chatstreamevent::done());
        m_stats.status = status;
        m_stats.cause = std::string(message);
    }
    void suggestModel(const ChatStreamRequestBody& request, const std::string& model);
    // Leaves routedModel unset, which is what makes endingOf word the line as a refusal.
    void refused(Severity severity, std::string_view reason)
    {
        m_stats.status = TurnStatus::failed;
        m_stats.cause = std::string(reason);
        m_lineSeverity = severity;
    }
    void writeTurnLine() const;
    // The turn's ending with its timings, or with none (nullopt): the kind a
    // count of folded lines tells.
    std::string endingOf(std::optional<std::int64_t> elapsed) const;
    std::string withNotes(std::string line) const;
    ToolFinishObserver noteFailedTools(ToolFinishObserver observer);
    // A turn a model took and could not answer is a warning; a refusal
    // keeps the level its cause set (a caller's bad body is theirs to mend).
    Severity lineSeverity() const
    {
        // A failed turn on a routed model is a warning whatever m_lineSeverity holds; a disabled
        // one is not, as its status is not failed.
        return m_stats.routedModel && m_stats.status == TurnStatus::failed ? Severity::warn : m_lineSeverity;
    }

    void answer(const ChatStreamRequestBody& request, const InterceptedTurn& intercepted);
    void answerScribe(const ScribeAnswer& scribe);
    void answerSetupModel(const ChatStreamRequestBody& request, const SetupModelAnswer& setup, const std::string& userText,
        const std::string& source);
    void refuse(const ChatStreamRequestBody& request, const RefusedTurn& refused);
    void sendDownRoad(const ChatStreamRequestBody& request, const RoutedTurn& routed);
    std::optional<std::string> systemPromptFor(const ChatStreamRequestBody& request, const RoutedTurn& routed);

    const std::shared_ptr<ChatConnection>& m_connection;
    const ChatTurnServices& m_services;
    BrainLog& m_log;
    const std::string m_address;
    const std::string m_group;
    const TurnCaller m_caller;
    const WallClock::time_point m_start { WallClock::now() };
    CallStats m_stats { .tier = TurnTier::unknown, .status = TurnStatus::ok, .routedModel = std::nullopt, .tokens = 0 };
    Severity m_lineSeverity { Severity::info };
    // Tools may finish on the road's threads while the turn runs.
    std::mutex m_notesMutex;
};

// The turn's one line at the default level: who answered, how it ended and,
// when it did not answer, why. How it was routed and what it cost are traces.
void Turn::writeTurnLine() const
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(WallClock::now() - m_start).count();
    m_log.emitDebug([&] {
        return fmt::format("[ChatStream] OUT status={} tier={} routed_model={} tokens={} duration_ms={}", statusName(m_stats.status), tierName(m_stats.tier),
            m_stats.routedModel.value_or("none"), m_stats.tokens, elapsed);
    });
    std::string line = withNotes("[ChatStream] turn " + endingOf(elapsed));
    if (!m_services.turnLines)
        return m_log.emit(lineSeverity(), line);
    // The kind is the same ending without its duration, so turns that differ only in time share
    // it: "answered by m1 (local) in 812 ms" and the same in 950 ms both have the kind "answered
    // by m1 (local)". The notes are part of it, so a turn with a failed tool has another kind than
    // one without.
    m_services.turnLines->write({ .severity = lineSeverity(), .text = std::move(line), .kind = withNotes(endingOf(std::nullopt)), .group = m_group });
}

std::string Turn::withNotes(std::string line) const
{
    for (const auto& note : m_stats.notes)
        line += "; " + note;
    return line;
}

std::string Turn::endingOf(std::optional<std::int64_t> elapsed) const
{
    // Cut first and escaped after, so the limit counts the cause's own bytes and no escape
    // sequence is split.
    const std::string cause = m_stats.cause ? text::escapedForLog(text::boundedForLog(*m_stats.cause, maxLoggedCauseBytes)) : std::string();
    const std::string after = elapsed ? fmt::format(" after {} ms", *elapsed) : std::string();
    // Tested before the status, so a turn without a routed model reads as refused whatever its
    // status is: the cause "too long" after 3 ms gives "refused after 3 ms: too long".
    if (!m_stats.routedModel)
        return fmt::format("refused{}: {}", after, cause.empty() ? "no model could take it" : cause);
    const std::string who = fmt::format("{} ({})", *m_stats.routedModel, tierName(m_stats.tier));
    switch (m_stats.status) {
    case TurnStatus::ok:
        // Read from what went out, not from when the line is written: the
        // caller that got `done` may well have closed by then.
        if (m_connection->isClosed() && !m_connection->doneDelivered()) {
            // A reason recorded by the connection wins; without one, the close is put down to the
            // caller.
            if (auto why = m_connection->endedBecause())
                return fmt::format("on {} ended{}: {}", who, after, *why);
            return fmt::format("on {} stopped by its caller{}", who, after);
        }
        return fmt::format("answered by {}{}", who, elapsed ? fmt::format(" in {} ms", *elapsed) : std::string());
    case TurnStatus::disabled:
        return fmt::format("refused: {}", cause.empty() ? "its agent is switched off" : cause);
    case TurnStatus::failed:
        break;
    }
    if (cause.empty())
        return fmt::format("on {} failed{}", who, after);
    return fmt::format("on {} failed{}: {}", who, after, cause);
}

// A tool that failed is told in the turn's one line, with the tool's own
// sentence when it gave one; the rest of its answer is the model's.
ToolFinishObserver Turn::noteFailedTools(ToolFinishObserver observer)
{
    // The returned function holds this and writes m_stats, so it must not be called after the turn
    // is gone. It runs the wrapped observer first, for successful calls too, and outside the lock.
    return [this, observer = std::move(observer)](const std::string& toolName, bool isError, const std::string& result) {
        if (observer)
            observer(toolName, isError, result);
        if (!isError)
            return;
        std::string note = "the tool " + text::escapedForLog(text::boundedForLog(toolName, maxLoggedCauseBytes)) + " failed";
        if (auto cause = reportedFailureCause(result))
            note += ": " + text::escapedForLog(text::boundedForLog(*cause, maxLoggedCauseBytes));
        std::lock_guard lock(m_notesMutex);
        m_stats.notes.push_back(std::move(note));
    };
}

// A body that is not JSON gets the fixed text and an example of one; JSON of
// the wrong shape also learns which field is missing or mistyped, which
// names only our keys.
std::string undecodableBodyAnswer(std::string_view body, const Error& error)
{
    // Parsed again just to choose the wording: text that fails here is not JSON at all, while JSON
    // that failed to decode gets the decoder's own message.
    if (!kiv::json::parse(body))
        return fmt::format("{}: the body is not JSON; send one such as {}", invalidBodyText, exampleBody);
    return fmt::format("{}: {}; send one such as {}", invalidBodyText, error.message, exampleBody);
}

void Turn::refuseUndecodable(std::string_view body, const Error& error)
{
    refused(Severity::info, decodeFailureReason(body, error));
    m_log.emitDebug([&] { return fmt::format("[ChatStream] IN  from={}, a body that does not decode", m_address); });
    if (m_services.immunePublisher) {
        m_services.immunePublisher(ImmuneEventReport { ImmuneSource::runtime, ImmuneSeverity::error, "chat_decode_failed",
            "ChatStreamRequestBody decode failed",
            { { "site", "ChatStreamRoute:344" }, { "from", m_address }, { "body_preview", decodeFailureEventPreview(body) } } });
    }
    writePlain(*m_connection, invalidBodyStatus, undecodableBodyAnswer(body, error));
}

void Turn::refuseOversized(std::string_view reason)
{
    refused(Severity::info, reason);
    writePlain(*m_connection, invalidBodyStatus, reason);
}

void Turn::refuseUnanswerable(std::string_view reason)
{
    refused(Severity::info, reason);
    writePlain(*m_connection, invalidBodyStatus, fmt::format("{}: {}", invalidBodyText, reason));
}

void Turn::suggestModel(const ChatStreamRequestBody& request, const std::string& model)
{
    // Only the opening turn of a conversation gets a suggestion.
    auto users = userMessages(request.messages);
    // Needed for front below as well: an empty list returns here too, and a second user message
    // means the conversation is already under way.
    if (users.size() != 1)
        return;
    auto text = users.front()->content.flattenedText();
    if (text.empty())
        return;
    auto advice = modeladvisor::ModelAdvisor::evaluate(text, model, std::nullopt);
    if (advice.decision == modeladvisor::ModelRecommendation::Decision::stay)
        return;
    nlohmann::json suggestion { { "type", "model_suggestion" }, { "decision", modeladvisor::decisionText(advice.decision) },
        { "currentModelID", advice.currentModelID }, { "suggestedModelID", advice.suggestedModelID },
        { "suggestedTier", modeladvisor::label(advice.suggestedTier) }, { "reason", advice.reason } };
    if (advice.costRatio)
        suggestion["costRatio"] = *advice.costRatio;
    event(suggestion);
}

void Turn::answer(const ChatStreamRequestBody& request, const InterceptedTurn& intercepted)
{
    const std::string source = clientSourceTag(request.client);
    const std::string userText = recentUserText(request.messages);
    // One overload for each kind of intercept; std::visit fails to compile if the variant gains a
    // kind that none of them takes. The members refer to the arguments and locals of answer, which
    // live until the visit is over.
    struct Answer {
        Turn& turn;
        const ChatStreamRequestBody& request;
        const std::string& source;
        const std::string& userText;
        void operator()(const CreativeAnswer& creative) const { writeCreativeAnswer(*turn.m_connection, creative); }
        void operator()(const CodingAgentHandoff& handoff) const
        {
            answerWithCodingAgent(turn.m_connection, request, handoff, turn.m_services.codingAgent, turn.m_services.desktopMode, turn.m_stats);
        }
        void operator()(const ScribeAnswer& scribe) const { turn.answerScribe(scribe); }
        void operator()(const SetupModelAnswer& setup) const { turn.answerSetupModel(request, setup, userText, source); }
    };
    std::visit(Answer { *this, request, source, userText }, intercepted.intercept);
}

void Turn::answerScribe(const ScribeAnswer& scribe)
{
    m_stats.status = TurnStatus::ok;
    m_stats.tier = TurnTier::scribe;
    // Set though no road runs: without a routed model the line would call this turn refused.
    m_stats.routedModel = "scribe";
    writeHead();
    if (scribe.closingLine && !scribe.closingLine->empty())
        event(chatstreamevent::token(*scribe.closingLine));
    event(chatstreamevent::done());
}

void Turn::answerSetupModel(
    const ChatStreamRequestBody& request, const SetupModelAnswer& setup, const std::string& userText, const std::string& source)
{
    // Set before the responder is asked, so a silent model is logged as a failure on it, at
    // warning level, and not as a refusal.
    m_stats.tier = TurnTier::local;
    m_stats.routedModel = std::string(setupModelID);
    writeHead();
    event(chatstreamevent::routing("local", setupModelID, setupBrainReason));
    event(chatstreamevent::warmup(setupModelID));
    std::optional<std::string> prompt;
    if (!setup.agentId.empty())
        prompt = smallModelPersonaPrompt(setup.agentId);
    auto responder = m_services.desktopMode->slots().setupBrainResponder;
    // An unset responder is treated like one that gave no answer. Empty user text is replaced, so
    // the responder is not asked with an empty message.
    auto reply = responder ? responder(userText.empty() ? std::string(setupBrainDefaultPrompt) : userText, prompt) : std::nullopt;
    if (!reply || reply->empty()) {
        event(chatstreamevent::error(chatstreamerrortext::bundledBrainSilent));
        m_stats.status = TurnStatus::failed;
        event(chatstreamevent::done(Uuid::random().text()));
        return;
    }
    event(chatstreamevent::token(*reply));
    // An estimate of one token per four characters, rounded down: 10 characters count as 2, and 3
    // as 0.
    m_stats.tokens = static_cast<std::int64_t>(text::characterCount(*reply) / 4);
    event(chatstreamevent::done(Uuid::random().text()));
    // Runs after done has been sent, so the client is not kept waiting for it. The empty set says
    // that no tools ran.
    distillExchangeIfNeeded(source, request.messages, *reply, setupModelID, {}, m_services.sideEffects);
}

void Turn::refuse(const ChatStreamRequestBody& request, const RefusedTurn& refused)
{
    m_stats.tier = refused.tier;
    // Left unset when the plan names no model, which makes the line read as a refusal and not as a
    // failure on a model.
    if (refused.routedModel)
        m_stats.routedModel = refused.routedModel;
    writeHead();
    // A turn refused after routing tells where it was going, as one that ran does.
    if (refused.routedModel && refused.routingReason)
        event(chatstreamevent::routing(tierName(refused.tier), *refused.routedModel, *refused.routingReason));
    if (refused.suggestionModel)
        suggestModel(request, *refused.suggestionModel);
    fail(refused.message, refused.status);
}

void Turn::sendDownRoad(const ChatStreamRequestBody& request, const RoutedTurn& routed)
{
    m_stats.tier = routed.tier == RoutingTier::local ? TurnTier::local : TurnTier::cloud;
    m_stats.routedModel = routed.model;
    m_stats.notes.insert(m_stats.notes.end(), routed.fallbacks.begin(), routed.fallbacks.end());
    writeHead();
    // Covers the memory lookup in systemPromptFor as well as the road, both of which may take
    // long. It must come after the head, as nothing may precede that on the stream.
    ChatKeepAlive keepAlive(m_connection);
    suggestModel(request, routed.chosenModel);
    std::optional<std::string> systemPrompt = systemPromptFor(request, routed);
    const ChatRoad& road = routed.tier == RoutingTier::local ? m_services.localRoad : m_services.cloudRoad;
    // The tools the road calls act as this turn's agent.
    ChatAgentScope agent(routed.agentId);
    const auto* lastUser = lastUserMessage(request.messages);
    // Built after the scope, because it asks currentAgent for the agent the scope has set. Both
    // live until the road has returned, so tool calls made during it find them.
    TurnToolReport report(m_services.toolReports, ChatAgentScope::currentAgent(), lastUser ? lastUser->content.flattenedText() : std::string());
    // A fresh id is drawn for the reply; the road builders below parse it back into bytes.
    road(ChatRoadTurn { m_connection, request, std::move(systemPrompt), routed.agentId, routed.model, routed.reason, clientSourceTag(request.client),
        routed.apiKey, m_stats, Uuid::random().text(), noteFailedTools(report.observer()) });
    keepAlive.cancel();
}

// What memory knows of the user goes in front of the persona's prompt (with
// the user's standing instructions after it), the
// agent's continuity block leads the whole, set off by a rule, and the
// notices close it. Memory is asked once the stream is open, as it may take
// a while; what it retrieved is announced before the reply.
std::optional<std::string> Turn::systemPromptFor(const ChatStreamRequestBody& request, const RoutedTurn& routed)
{
    const auto* lastUser = lastUserMessage(request.messages);
    auto standing = m_services.standingInstructions ? m_services.standingInstructions() : std::string();
    // The turn count includes the message being answered, so an opening turn gives 1.
    UserContextRequest asked { .persona = withStandingInstructions(routed.personaPrompt, standing),
        .userMessage = lastUser ? lastUser->content.flattenedText() : std::string(),
        .tier = routed.tier,
        .model = routed.model,
        .conversationTurns = static_cast<int>(userMessages(request.messages).size()) };
    UserContext enriched = enrichWithUserContext(m_services.userContext, asked);

    std::optional<std::string> prompt = std::move(enriched.prompt);
    std::string preamble = m_services.continuityPreamble ? m_services.continuityPreamble(routed.agentId) : std::string();
    // A missing or empty prompt leaves the preamble alone, with no rule after it; the rule appears
    // only when there is text on both sides to set apart.
    if (!preamble.empty())
        prompt = (!prompt || prompt->empty()) ? preamble : preamble + "\n\n---\n\n" + *prompt;
    prompt = appendTurnNotices(std::move(prompt), routed.notices);

    if (enriched.manifest) {
        if (auto contextEvent = chatstreamevent::zuzContext(*enriched.manifest))
            event(*contextEvent);
    }
    return prompt;
}

void Turn::run(std::string_view body)
{
    // Size comes first, so an oversized body is not parsed. The later checks need the decoded
    // request, and all of them end before the stream head is written, which is why they can still
    // answer with a plain response.
    if (auto tooLarge = oversizedBody(body))
        return refuseOversized(*tooLarge);
    auto decoded = decodeChatStreamRequestBody(body);
    if (!decoded)
        return refuseUndecodable(body, decoded.error());
    const ChatStreamRequestBody& request = *decoded;
    if (auto tooLong = oversizedMessage(request))
        return refuseOversized(*tooLong);
    if (auto unanswerable = unanswerableConversation(request))
        return refuseUnanswerable(*unanswerable);
    // The turn's one INFO line is how it ended; how it began is a trace.
    m_log.emitDebug([&] {
        return fmt::format("[ChatStream] IN  from={} model={} agent={} client={} msg_count={}", m_address, loggedField(request.model.value_or("<persona>")),
            loggedField(request.agentId.value_or("<default>")), loggedField(request.client.value_or("?")), request.messages.size());
    });

    TurnPlan plan = TurnPlanner(m_services, m_log).plan(request, m_caller.token, m_caller.origin);
    // The plan is one of three kinds. The last statement takes what these two tests leave, and
    // std::get throws if a kind is added without a test of its own.
    if (const auto* intercepted = std::get_if<InterceptedTurn>(&plan))
        return answer(request, *intercepted);
    if (const auto* refused = std::get_if<RefusedTurn>(&plan))
        return refuse(request, *refused);
    sendDownRoad(request, std::get<RoutedTurn>(plan));
}

} // namespace

ChatRoad localRoadOver(std::shared_ptr<OllamaManager> ollama, LocalRoadServices services)
{
    // The asserts vanish when NDEBUG is defined, so the builder's caller must see to these
    // services itself.
    assert(ollama && services.toolHost && services.log && services.traffic && services.sideEffects.log);
    // The raw pointer stays valid because the returned road keeps the shared_ptr beside the
    // services. It has to be taken before the move into the lambda, which empties ollama.
    services.ollama = ollama.get();
    return [ollama = std::move(ollama), services = std::move(services)](const ChatRoadTurn& turn) {
        LocalTurn local { turn.request.messages, turn.systemPrompt, turn.model, turn.reason, turn.clientSource, turn.request.toolMode,
            turnIDFromText(turn.assistantId).value_or(TurnID {}), turn.toolFinished };
        handleLocalRouting(turn.connection, local, services, turn.stats);
    };
}

ChatRoad cloudRoadOver(CloudRoadServices services)
{
    assert(services.toolHost && services.usage && services.log && services.sideEffects.log);
    return [services = std::move(services)](const ChatRoadTurn& turn) {
        CloudTurn cloud { turn.request.messages, turn.systemPrompt, turn.agentId, turn.model, turn.apiKey, turn.reason, turn.clientSource,
            turn.request.clientTools, turnIDFromText(turn.assistantId).value_or(TurnID {}), turn.request.conversationId, turn.toolFinished };
        handleCloudRouting(turn.connection, cloud, services, turn.stats);
    };
}

void handle(const std::shared_ptr<ChatConnection>& connection, std::string_view body,
    const std::optional<PeerEndpoint>& remote, TurnCaller caller, const ChatTurnServices& services)
{
    // The coding agent has a services struct of its own, so its log is checked separately.
    assert(services.sideEffects.log && services.codingAgent.sideEffects.log);
    // The turn is destroyed as handle returns, so its line is written before the caller finishes
    // the connection.
    Turn turn(connection, remote, caller, services);
    turn.run(body);
}

} // namespace kiv::brain::chat
