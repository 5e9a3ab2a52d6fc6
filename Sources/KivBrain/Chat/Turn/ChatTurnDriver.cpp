#include "KivBrain/Chat/Turn/ChatTurnDriver.h"

#include "KivText/LogText.h"

#include "KivBrain/Agents/AgentRegistry.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Chat/Wire/ChatStreamEvent.h"
#include "KivBrain/Chat/Policy/CreationToolChoice.h"
#include "KivText/Text.h"
#include "KivBrain/Chat/Policy/DailyChatSpendCap.h"
#include "KivBrain/Chat/Policy/IntentDetectors.h"
#include "KivBrain/Chat/Turn/TurnIntercepts.h"
#include "KivBrain/Chat/Turn/TurnMirroring.h"
#include "KivBrain/Chat/Roads/ToolLoopWiring.h"
#include "KivBrain/Chat/Turn/TurnRules.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivModelAdvisor/ModelAdvisor.h"

#include <fmt/format.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <random>

namespace kiv::brain::chat {

namespace {

// A field the caller chose, as the log shows it.
constexpr std::size_t maxLoggedFieldBytes = 200;

std::string loggedField(std::string_view value)
{
    return text::boundedForLog(value, maxLoggedFieldBytes);
}

using Clock = std::chrono::system_clock;

constexpr std::size_t personaLogPrefix = 200;
constexpr std::size_t dispatchLogPrefix = 100;
constexpr std::string_view setupBrainReason = "bundled SetupBrain (Gemma 3n E2B)";
constexpr std::string_view setupBrainDefaultPrompt = "Hello.";

std::string newAssistantId()
{
    std::array<unsigned char, 16> bytes {};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        // Uniqueness only; the id is no secret.
        std::random_device device;
        for (auto& byte : bytes)
            byte = static_cast<unsigned char>(device());
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        text += fmt::format("{:02X}", bytes[i]);
    }
    return text;
}

// Everything the steps of one turn share.
class Turn {
public:
    Turn(const std::shared_ptr<ChatConnection>& connection, const std::optional<boost::asio::ip::tcp::endpoint>& remote,
        const ChatTurnServices& services)
        : m_connection(connection)
        , m_services(services)
        , m_address(remoteAddress(remote))
    {
        m_stats.status = "200";
        m_stats.tier = "?";
        m_stats.routedModel = "?";
    }

    ~Turn()
    {
        if (m_keepAlive)
            m_keepAlive->cancel();
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_start).count();
        BrainLog::info(fmt::format("[ChatStream] OUT status={} tier={} routed_model={} tokens={} duration_ms={}", m_stats.status,
            m_stats.tier, m_stats.routedModel.value_or("?"), m_stats.tokens, elapsed));
    }

    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    void run(std::string_view body);

private:
    void refuseUndecodable(std::string_view body);
    void writeHead() { rawSend(*m_connection, std::string(responseHead)); }
    void event(const nlohmann::json& value) { writeEvent(*m_connection, value); }
    void fail(std::string_view message, std::string_view status = "err")
    {
        event(ChatStreamEvent::error(message));
        event(ChatStreamEvent::done());
        m_stats.status = std::string(status);
    }
    bool answerSetupModel(const ChatStreamRequestBody& request, const std::string& chosen, const Resolved& persona,
        const std::string& userText, const std::string& source);
    std::string apiKey() const;
    std::optional<std::string> budgetRefusal();
    bool keylessMode() const;
    void suggestModel(const ChatStreamRequestBody& request, const std::string& model);
    std::optional<std::string> withContinuityPreamble(const std::string& agentId, std::optional<std::string> prompt) const;

    const std::shared_ptr<ChatConnection>& m_connection;
    const ChatTurnServices& m_services;
    const std::string m_address;
    const Clock::time_point m_start { Clock::now() };
    CallStats m_stats;
    std::unique_ptr<ChatKeepAlive> m_keepAlive;
};

void Turn::refuseUndecodable(std::string_view body)
{
    m_stats.status = "err";
    BrainLog::info(fmt::format("[ChatStream] IN  from={} model=<undecoded> agent=<undecoded> client=<undecoded> msg_count=0", m_address));
    BrainLog::error(decodeFailureLogLine(body));
    if (m_services.immunePublisher) {
        m_services.immunePublisher(ImmuneEventReport { ImmuneSource::runtime, ImmuneSeverity::error, "chat_decode_failed",
            "ChatStreamRequestBody decode failed",
            { { "site", "ChatStreamRoute:344" }, { "from", m_address }, { "body_preview", decodeFailureEventPreview(body) } } });
    }
    writePlain(*m_connection, invalidBodyStatus, invalidBodyReason, invalidBodyText);
}

// The agent's continuity block leads the prompt, set off from the rest by a rule.
std::optional<std::string> Turn::withContinuityPreamble(const std::string& agentId, std::optional<std::string> prompt) const
{
    std::string preamble = m_services.continuityPreamble ? m_services.continuityPreamble(agentId) : std::string();
    if (preamble.empty())
        return prompt;
    if (!prompt || prompt->empty())
        return preamble;
    return preamble + "\n\n---\n\n" + *prompt;
}

std::string Turn::apiKey() const
{
    std::string stored = m_services.storedAPIKey ? m_services.storedAPIKey() : std::string();
    if (!stored.empty())
        return stored;
    return m_services.apiKey.value_or("");
}

bool Turn::keylessMode() const
{
    bool storedKey = m_services.storedAPIKey && !m_services.storedAPIKey().empty();
    bool environmentKey = m_services.apiKey && !m_services.apiKey->empty();
    return !environmentKey && !storedKey;
}

void Turn::suggestModel(const ChatStreamRequestBody& request, const std::string& model)
{
    // Only the opening turn of a conversation gets a suggestion.
    auto users = userMessages(request.messages);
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

std::optional<std::string> Turn::budgetRefusal()
{
    double budget = ChatSpendCap::dailyBudgetUSD();
    if (budget <= 0 || !m_services.usageStore)
        return std::nullopt;
    double spent = ChatSpendCap::todaysChatSpendUSD(*m_services.usageStore, Clock::now());
    if (spent < budget)
        return std::nullopt;
    BrainLog::info(fmt::format("[ChatStreamRoute] BUDGET CAP HIT chat=${:.4f} cap=${:.2f} — refusing cloud call", spent, budget));
    return ChatStreamErrorText::dailyBudgetReached(spent, budget);
}

bool Turn::answerSetupModel(const ChatStreamRequestBody& request, const std::string& chosen, const Resolved& persona,
    const std::string& userText, const std::string& source)
{
    if (!m_services.desktopMode)
        return false;
    auto slots = m_services.desktopMode->slots();
    if (!slots.setupBrainResponder)
        return false;
    bool applies = chosen == setupModelID
        || (m_services.desktopMode->currentLocalModel() == setupModelID && !SmartRouter::isCloudModelName(chosen));
    if (!applies)
        return false;
    BrainLog::info("[ChatStreamRoute] setup-brain intercept: bypassing Ollama, dispatching to bundled SetupBrain");
    m_stats.tier = "local";
    m_stats.routedModel = std::string(setupModelID);
    writeHead();
    event(ChatStreamEvent::routing("local", setupModelID, setupBrainReason));
    event(ChatStreamEvent::warmup(setupModelID));
    std::optional<std::string> prompt;
    if (!persona.agentId.empty())
        prompt = smallModelPersonaPrompt(persona.agentId);
    auto reply = slots.setupBrainResponder(userText.empty() ? std::string(setupBrainDefaultPrompt) : userText, prompt);
    if (!reply || reply->empty()) {
        event(ChatStreamEvent::error(ChatStreamErrorText::bundledBrainSilent));
        m_stats.status = "err";
        event(ChatStreamEvent::done(newAssistantId()));
        return true;
    }
    event(ChatStreamEvent::token(*reply));
    m_stats.tokens = static_cast<std::int64_t>(text::characterCount(*reply) / 4);
    event(ChatStreamEvent::done(newAssistantId()));
    distillExchangeIfNeeded(source, request.messages, *reply, setupModelID, m_services.sideEffects);
    return true;
}

void Turn::run(std::string_view body)
{
    auto decoded = decodeChatStreamRequestBody(body);
    if (!decoded)
        return refuseUndecodable(body);
    const ChatStreamRequestBody& request = *decoded;
    BrainLog::info(fmt::format("[ChatStream] IN  from={} model={} agent={} client={} msg_count={}", m_address,
        loggedField(request.model.value_or("<persona>")), loggedField(request.agentId.value_or("<default>")),
        loggedField(request.client.value_or("?")), request.messages.size()));

    const std::string clientKey = text::asciiLowercased(text::trimmedWhitespace(request.client.value_or("")));
    const std::string source = clientSourceTag(request.client);
    const std::string userText = recentUserText(request.messages);

    if (answerCreativeIntent(*m_connection, source, userText, m_services.applicationsFolder))
        return;

    if (routeToCodingAgentIfNeeded(m_connection, request, m_services.codingAgent, m_services.desktopMode, m_stats))
        return;

    // Scribe mode takes the turn over before any persona is looked at.
    if (m_services.desktopMode && !userText.empty()) {
        if (auto interceptor = m_services.desktopMode->slots().transcriptionInterceptor) {
            auto result = interceptor(userText);
            if (result.handled) {
                m_stats.status = "200";
                m_stats.tier = "scribe";
                m_stats.routedModel = "scribe";
                BrainLog::info(fmt::format("[ChatStream] scribe-mode intercept handled=true closingLine={}", result.closingLine.has_value()));
                writeHead();
                if (result.closingLine && !result.closingLine->empty())
                    event(ChatStreamEvent::token(*result.closingLine));
                event(ChatStreamEvent::done());
                return;
            }
        }
    }

    const AgentRegistry* registry = m_services.registry.get();
    BrainLog::info(fmt::format("[ChatStreamRoute] agentId from request: {}", request.agentId ? "\"" + *request.agentId + "\"" : "nil"));
    BrainLog::info(fmt::format("[ChatStreamRoute] registry present: {}", registry != nullptr));
    if (registry) {
        std::vector<std::string> ids;
        for (const auto& persona : registry->all(AgentKind::foreground))
            ids.push_back("\"" + persona.id + "\"");
        BrainLog::info(fmt::format("[ChatStreamRoute] registry has {} personas: [{}]", registry->count(), fmt::join(ids, ", ")));
    }

    Resolved persona = resolve(request.agentId, registry);
    if (persona.systemPrompt)
        BrainLog::info(fmt::format("[ChatStreamRoute] persona FOUND — model={} system[0..<200]={}", persona.model, text::characterPrefix(*persona.systemPrompt, personaLogPrefix)));
    else
        BrainLog::info(fmt::format("[ChatStreamRoute] NO PERSONA — falling back to model={}, no system prompt", persona.model));

    bool alwaysUseCloud = false;
    if (registry && request.agentId) {
        auto flags = registry->flags(*request.agentId);
        if (flags.accessLevel == 0) {
            writeHead();
            fail(ChatStreamErrorText::agentDisabled(persona.agentId), "disabled");
            BrainLog::info(fmt::format("[ChatStreamRoute] REFUSED — agent={} accessLevel=0", persona.agentId.empty() ? "this agent" : persona.agentId));
            return;
        }
        alwaysUseCloud = flags.alwaysUseCloud;
    }

    OllamaManager* ollama = m_services.ollamaManager.get();
    bool ollamaRunning = ollama && ollama->isRunning();
    std::vector<std::string> ollamaModels = ollama ? ollama->models() : std::vector<std::string>();

    // Model choice.
    const std::string requestModel = text::trimmedWhitespace(request.model.value_or(""));
    const bool phoneClient = clientKey == "ios" || source == "chat-ios";
    const bool conversationOnlyPhone = phoneClient && text::asciiLowercased(text::trimmedWhitespace(request.toolMode.value_or(""))) == "none";
    const bool personaModelIsLocal = !persona.model.empty() && !SmartRouter::isCloudModelName(persona.model);
    std::string chosen = chooseModel({ conversationOnlyPhone, ollamaModels, std::nullopt, requestModel, persona.model, personaModelIsLocal });
    if (!conversationOnlyPhone || chosen == persona.model) {
        if (requestModel.empty())
            BrainLog::info(fmt::format("[ChatStreamRoute] no model in request — using persona.preferredModel={}", persona.model));
        else if (personaModelIsLocal && requestModel != persona.model)
            BrainLog::info(fmt::format("[ChatStreamRoute] persona-local pin wins: ignoring picker={}, using persona.preferred={}", requestModel, persona.model));
    } else {
        BrainLog::info(fmt::format("[ChatStreamRoute] iOS voice fast path: using {} instead of persona.preferred={}", chosen, persona.model));
    }

    if (answerSetupModel(request, chosen, persona, userText, source))
        return;

    // The setup model is the desktop's own; the local server is never asked for it.
    if (!chosen.empty() && !SmartRouter::isCloudModelName(chosen) && chosen != setupModelID) {
        auto installed = m_services.installedModels ? m_services.installedModels->names() : std::vector<std::string>();
        auto local = resolveLocalModel(chosen, installed);
        if (!local) {
            auto message = noLocalModelMessage(installed);
            BrainLog::error("[ChatStreamRoute] " + message);
            writeHead();
            fail(message);
            return;
        }
        if (local->wasFallback)
            BrainLog::info(fmt::format("[ChatStreamRoute] preferred model '{}' not installed — falling back to '{}'", chosen, local->model));
        chosen = local->model;
    }

    const auto* lastUser = lastUserMessage(request.messages);
    const std::string lastUserText = lastUser ? lastUser->content.flattenedText() : std::string();
    bool forceCloud = (persona.systemPrompt && SmartRouter::isCloudModelName(chosen)) ? true : alwaysUseCloud;
    bool localOnly = m_services.localOnlyMode && m_services.localOnlyMode();
    forceCloud = forceCloud && source != "unknown" && !localOnly && !phoneClient;
    RoutingDecision decision = SmartRouter::route({ lastUserText, chosen, ollamaModels, ollamaRunning,
        static_cast<int>(userMessages(request.messages).size()), forceCloud, keylessMode() });
    const std::string tier = decision.tier == RoutingTier::local ? "local" : "cloud";
    BrainLog::info(fmt::format("[ChatStreamRoute] routing decision: tier={} model={} reason={}", tier, decision.model, decision.reason));
    BrainLog::info(fmt::format("[ChatStreamRoute] DISPATCH tier={} model={} system[0..<100]={}", tier, decision.model,
        persona.systemPrompt ? text::characterPrefix(*persona.systemPrompt, dispatchLogPrefix) : "<nil>"));

    writeHead();
    m_keepAlive = std::make_unique<ChatKeepAlive>(m_connection);
    suggestModel(request, chosen);

    // The notices tell the model what this setup cannot do this turn: build
    // without a coder model, see an image without the coding agent.
    const bool imageInLast = lastUser && lastUser->attachments && hasImageAttachment(*lastUser->attachments);
    const bool buildIntent = detectsBuildIntent(userText) && !conversationOnlyPhone;
    const bool coderModelLoaded = buildIntent && m_services.coderModel && m_services.coderModel().has_value();
    TurnNoticeFlags notices;
    notices.buildUnavailable = buildIntent && !coderModelLoaded;
    notices.visionUnavailable = imageInLast && !conversationOnlyPhone && !codingAgentAvailable(m_services.codingAgent);
    notices.visionContinuity = !imageInLast && !conversationOnlyPhone && recentImage(request.messages);
    std::optional<std::string> systemPrompt = withContinuityPreamble(persona.agentId, persona.systemPrompt);
    systemPrompt = appendTurnNotices(std::move(systemPrompt), notices);

    m_stats.routedModel = decision.model;
    std::string assistantId = newAssistantId();
    std::string key;
    if (decision.tier == RoutingTier::local) {
        m_stats.tier = "local";
    } else {
        m_stats.tier = "cloud";
        key = apiKey();
        if (key.empty()) {
            m_keepAlive->cancel();
            return fail(ChatStreamErrorText::missingCloudKey);
        }
        if (auto refusal = budgetRefusal()) {
            m_keepAlive->cancel();
            return fail(*refusal);
        }
    }
    const ChatRoad& road = decision.tier == RoutingTier::local ? m_services.localRoad : m_services.cloudRoad;
    if (!road) {
        m_keepAlive->cancel();
        return fail(roadUnavailableText);
    }
    road(ChatRoadTurn { m_connection, request, systemPrompt, persona.agentId, decision.model, decision.reason, source, key,
        m_stats, assistantId });
    m_keepAlive->cancel();
}

} // namespace

ChatRoad localRoadOver(std::shared_ptr<OllamaManager> ollama, LocalRoadServices services)
{
    services.ollama = ollama.get();
    return [ollama = std::move(ollama), services = std::move(services)](const ChatRoadTurn& turn) {
        LocalTurn local { turn.request.messages, turn.systemPrompt, turn.model, turn.reason, turn.clientSource, turn.request.toolMode,
            turnIDFromText(turn.assistantId).value_or(TurnID {}) };
        handleLocalRouting(turn.connection, local, services, turn.stats);
    };
}

ChatRoad cloudRoadOver(CloudRoadServices services)
{
    return [services = std::move(services)](const ChatRoadTurn& turn) {
        CloudTurn cloud { turn.request.messages, turn.systemPrompt, turn.agentId, turn.model, turn.apiKey, turn.reason, turn.clientSource,
            turn.request.clientTools, turnIDFromText(turn.assistantId).value_or(TurnID {}) };
        handleCloudRouting(turn.connection, cloud, services, turn.stats);
    };
}

void handle(const std::shared_ptr<ChatConnection>& connection, std::string_view body,
    const std::optional<boost::asio::ip::tcp::endpoint>& remote, const ChatTurnServices& services)
{
    Turn turn(connection, remote, services);
    turn.run(body);
}

} // namespace kiv::brain::chat
