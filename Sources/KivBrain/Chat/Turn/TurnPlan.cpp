#include "KivBrain/Chat/Turn/TurnPlan.h"

#include "KivBrain/Agents/AgentRegistry.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Chat/Policy/DailyChatSpendCap.h"
#include "KivBrain/Chat/Policy/IntentDetectors.h"
#include "KivBrain/Chat/Policy/PersonaModelChoice.h"
#include "KivBrain/Chat/Policy/TurnRules.h"
#include "KivBrain/Chat/Roads/CloudRoad.h"
#include "KivBrain/Chat/Roads/TurnMirroring.h"
#include "KivBrain/Chat/Wire/ChatStreamEvent.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivBrain/Policy/ModelNames.h"
#include "KivText/LogText.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <chrono>

namespace kiv::brain::chat {

namespace {

constexpr std::size_t personaLogPrefix = 200;
constexpr std::size_t dispatchLogPrefix = 100;
// A caller's agent name in the turn's line, cut so a long one cannot grow the log.
constexpr std::size_t kLoggedAgentIdBytes = 64;

} // namespace

// What the steps read of the request and of the local server, read once.
struct TurnPlanner::TurnFacts {
    std::string clientKey;
    std::string source;
    std::string userText;
    DesktopModeSlots::TurnSender sender { DesktopModeSlots::TurnSender::outside };
    bool phoneClient { false };
    // A phone turn without tools: the voice fast path, no notices.
    bool conversationOnlyPhone { false };
    bool ollamaRunning { false };
    std::vector<std::string> ollamaModels;
    bool alwaysUseCloud { false };
};

TurnPlanner::TurnPlanner(const ChatTurnServices& services, BrainLog& log)
    : m_services(services)
    , m_log(log)
{
}

TurnPlan TurnPlanner::plan(const ChatStreamRequestBody& request, CallerToken token, TaskOrigin origin) const
{
    TurnFacts facts;
    facts.clientKey = text::asciiLowercased(text::trimmedWhitespace(request.client.value_or("")));
    facts.source = clientSourceTag(request.client);
    facts.userText = recentUserText(request.messages);
    // A request that names no client counts as the desktop's for its costs
    // and logs, but only the desktop's own clients, which name themselves
    // and show the program's token, speak for it.
    const bool namesDesktop = facts.clientKey == clientKeyDesktop || facts.clientKey == clientSourceDesktop;
    if (namesDesktop && token == CallerToken::program)
        facts.sender = DesktopModeSlots::TurnSender::desktop;

    if (auto intercepted = interceptBeforePersona(request, facts, origin))
        return *intercepted;

    logRegistry(request);
    Resolved persona = resolvePersona(request);
    if (m_services.registry && request.agentId) {
        const RuntimeFlags flags = m_services.registry->flags(*request.agentId);
        if (flags.accessLevel == 0)
            return refusalForDisabledAgent(persona);
        facts.alwaysUseCloud = flags.alwaysUseCloud;
    }

    OllamaManager* ollama = m_services.ollamaManager.get();
    facts.ollamaRunning = ollama && ollama->isRunning();
    // Read anew for each turn, as the liveness probe above already asks the
    // server: a model removed since the last turn is not chosen, and a
    // changed list tells the desktop which model answers now.
    if (facts.ollamaRunning)
        ollama->fetchModels();
    facts.ollamaModels = ollama ? ollama->models() : std::vector<std::string>();
    facts.phoneClient = facts.clientKey == clientKeyIOS || facts.source == clientSourceIOS;
    facts.conversationOnlyPhone
        = facts.phoneClient && text::asciiLowercased(text::trimmedWhitespace(request.toolMode.value_or(""))) == "none";

    std::string chosen = chooseTurnModel(request, facts, persona);
    const std::string picked = chosen;
    if (setupModelAnswers(chosen)) {
        m_log.emit(Severity::info, "[ChatStreamRoute] setup-brain intercept: bypassing Ollama, dispatching to bundled SetupBrain");
        return InterceptedTurn { SetupModelAnswer { persona.agentId } };
    }
    if (auto refusal = resolveInstalledModel(chosen, facts))
        return *refusal;

    // The agent's own model answers when the request named none, or named
    // one the agent's local pin overrides (a stand-in for it included).
    const bool agentsModel = !persona.model.empty() && picked == persona.model && request.model.value_or("") != picked;
    RoutingDecision decision = route(request, facts, persona, chosen, agentsModel);
    std::vector<std::string> fallbacks;
    // The router saw only the stand-in: the reason says whose model it stands in for.
    if (picked != chosen && decision.model == chosen && (decision.reason == "the agent's model" || decision.reason == "explicit local model")) {
        decision.reason = fmt::format("fell back to {}: {} {} is not installed", chosen, agentsModel ? "the agent's model" : "the requested model", picked);
        fallbacks.push_back(decision.reason);
    }
    // A client that named an agent the registry lacks learns who answered instead.
    if (request.agentId && !request.agentId->empty() && *request.agentId != persona.agentId) {
        decision.reason += fmt::format("; agent {} answered: no agent \"{}\" exists (GET /v1/agents lists them)", persona.agentId, *request.agentId);
        const std::string named = text::escapedForLog(text::boundedForLog(*request.agentId, kLoggedAgentIdBytes));
        fallbacks.push_back(fmt::format("no agent \"{}\" exists, so {} answered", named, persona.agentId));
    }
    decision.reason += requestedModelNote(request, persona, picked, chosen, decision.model);
    RoutedTurn routed { .tier = decision.tier, .model = decision.model, .reason = decision.reason, .apiKey = {},
        .agentId = persona.agentId, .personaPrompt = persona.systemPrompt, .notices = noticesFor(request, facts), .chosenModel = chosen,
        .fallbacks = std::move(fallbacks) };
    const TurnTier tier = decision.tier == RoutingTier::local ? TurnTier::local : TurnTier::cloud;
    auto refuseRouted = [&](std::string message) {
        return RefusedTurn { .message = std::move(message), .status = TurnStatus::failed, .tier = tier, .routedModel = decision.model,
            .routingReason = decision.reason, .suggestionModel = chosen };
    };
    if (decision.tier == RoutingTier::cloud) {
        // Whatever key is stored, a model with no client here cannot answer,
        // and that, not the key, is what the person needs to hear.
        if (!hasCloudChatClient(decision.model))
            return refuseRouted(cloudModelWithoutClient(decision.model));
        routed.apiKey = apiKey();
        if (auto refusal = cloudRefusal(routed.apiKey, facts))
            return refuseRouted(std::move(*refusal));
    }
    const ChatRoad& road = decision.tier == RoutingTier::local ? m_services.localRoad : m_services.cloudRoad;
    if (!road)
        return refuseRouted(std::string(roadUnavailableText));
    return routed;
}

// The creative apps, the coding agent and scribe mode take a turn before any
// persona is looked at.
std::optional<InterceptedTurn> TurnPlanner::interceptBeforePersona(const ChatStreamRequestBody& request, const TurnFacts& facts, TaskOrigin origin) const
{
    if (auto creative = creativeAnswerFor(facts.source, facts.userText, m_services.creativeEngines, m_log))
        return InterceptedTurn { std::move(*creative) };
    if (auto handoff = codingAgentHandoff(request, origin, m_services.codingAgent))
        return InterceptedTurn { std::move(*handoff) };
    if (!m_services.desktopMode || facts.userText.empty())
        return std::nullopt;
    auto interceptor = m_services.desktopMode->slots().transcriptionInterceptor;
    if (!interceptor)
        return std::nullopt;
    auto result = interceptor(facts.userText, facts.sender);
    if (!result.handled)
        return std::nullopt;
    m_log.emit(Severity::info, fmt::format("[ChatStream] scribe-mode intercept handled=true closingLine={}", result.closingLine.has_value()));
    return InterceptedTurn { ScribeAnswer { std::move(result.closingLine) } };
}

void TurnPlanner::logRegistry(const ChatStreamRequestBody& request) const
{
    const AgentRegistry* registry = m_services.registry.get();
    m_log.emitDebug([&] { return fmt::format("[ChatStreamRoute] agentId from request: {}", request.agentId ? "\"" + *request.agentId + "\"" : "none"); });
    m_log.emitDebug([&] { return fmt::format("[ChatStreamRoute] registry present: {}", registry != nullptr); });
    if (!registry)
        return;
    m_log.emitDebug([&] {
        std::vector<std::string> ids;
        for (const auto& persona : registry->all(AgentKind::foreground))
            ids.push_back("\"" + persona.id + "\"");
        // The count takes in the background personas; the list names only those a chat can speak as.
        return fmt::format("[ChatStreamRoute] registry has {} personas, {} foreground: [{}]", registry->count(), ids.size(), fmt::join(ids, ", "));
    });
}

Resolved TurnPlanner::resolvePersona(const ChatStreamRequestBody& request) const
{
    Resolved persona = resolve(request.agentId, m_services.registry.get(), m_log);
    if (persona.systemPrompt) {
        m_log.emitDebug([&] {
            return fmt::format("[ChatStreamRoute] persona FOUND — agent={} model={} systemLen={}", persona.agentId, persona.model,
                text::characterCount(*persona.systemPrompt));
        });
        m_log.emitDebug([&] {
            return fmt::format("[ChatStreamRoute] persona system prompt, first 200 characters: {}", text::characterPrefix(*persona.systemPrompt, personaLogPrefix));
        });
    } else
        m_log.emitDebug([&] { return fmt::format("[ChatStreamRoute] NO PERSONA — falling back to model={}, no system prompt", persona.model); });
    return persona;
}

RefusedTurn TurnPlanner::refusalForDisabledAgent(const Resolved& persona) const
{
    m_log.emit(Severity::info,
        fmt::format("[ChatStreamRoute] REFUSED — agent={} accessLevel=0", persona.agentId.empty() ? "this agent" : persona.agentId));
    return RefusedTurn { .message = chatstreamerrortext::agentDisabled(persona.agentId), .status = TurnStatus::disabled };
}

std::string TurnPlanner::chooseTurnModel(const ChatStreamRequestBody& request, const TurnFacts& facts, const Resolved& persona) const
{
    const std::string requestModel = request.model.value_or("");
    const bool personaModelIsLocal = !persona.model.empty() && !isCloudModelName(persona.model);
    std::string chosen
        = chooseModel({ facts.conversationOnlyPhone, facts.ollamaModels, std::nullopt, requestModel, persona.model, personaModelIsLocal });
    if (facts.conversationOnlyPhone && chosen != persona.model) {
        m_log.emit(Severity::info, fmt::format("[ChatStreamRoute] iOS voice fast path: using {} instead of persona.preferred={}", chosen, persona.model));
        return chosen;
    }
    if (requestModel.empty())
        m_log.emitDebug([&] { return fmt::format("[ChatStreamRoute] no model in request — using persona.preferredModel={}", persona.model); });
    else if (personaModelIsLocal && requestModel != persona.model)
        m_log.emitDebug([&] {
            return fmt::format("[ChatStreamRoute] persona-local pin wins: ignoring picker={}, using persona.preferred={}", requestModel, persona.model);
        });
    return chosen;
}

// Why a request's own `model` is not the one that answers, and what would
// make it so; nothing when it answers or the request named none.
std::string TurnPlanner::requestedModelNote(const ChatStreamRequestBody& request, const Resolved& persona, const std::string& picked,
    const std::string& installed, const std::string& answering) const
{
    const std::string requested = request.model.value_or("");
    if (requested.empty() || requested == answering)
        return {};
    if (picked != requested && !persona.model.empty() && picked == persona.model) {
        std::string pinned = fmt::format("; requested model {} not used: agent {} is pinned to its local model {}", requested, persona.agentId, persona.model);
        // Advice to make the agent use a model that cannot answer would only
        // lead to a refusal or to yet another model.
        if (isCloudModelName(requested) && !hasCloudChatClient(requested))
            return pinned + fmt::format(", and {} cannot answer here: cloud chat has a client only for Claude models", requested);
        auto installedNames = m_services.installedModels ? m_services.installedModels->names() : std::vector<std::string>();
        if (!isCloudModelName(requested) && std::ranges::find(installedNames, requested) == installedNames.end())
            return pinned + fmt::format(", and Ollama does not have {}; `ollama pull {}` first", requested, requested);
        return pinned + fmt::format("; make {} its preferredModel (PUT /v1/agents/{}, or the model menu)", requested, persona.agentId);
    }
    if (picked == requested && installed != picked)
        return fmt::format("; requested model {} not used: Ollama does not have it, so {} answers; `ollama pull {}` would honour it", requested,
            answering, requested);
    return {};
}

bool TurnPlanner::setupModelAnswers(const std::string& chosen) const
{
    if (!m_services.desktopMode || !m_services.desktopMode->slots().setupBrainResponder)
        return false;
    return chosen == setupModelID || (m_services.desktopMode->currentLocalModel() == setupModelID && !isCloudModelName(chosen));
}

// A local model stands in for the chosen one when that is not installed.
// The setup model is the desktop's own; the local server is never asked for it.
// A server that does not answer lists nothing, yet has not been found
// empty: the refusal says it is down, not that it holds no models; what
// answers in its place (a web page) is named as not the server; and one
// Kiv had no descriptor to ask is neither.
std::optional<RefusedTurn> TurnPlanner::resolveInstalledModel(std::string& chosen, const TurnFacts& facts) const
{
    if (chosen.empty() || isCloudModelName(chosen) || chosen == setupModelID)
        return std::nullopt;
    auto models = m_services.installedModels ? m_services.installedModels->list() : ModelList {};
    const auto& installed = models.names;
    auto local = resolveLocalModel(chosen, installed, m_services.desktopMode ? m_services.desktopMode->currentLocalModel() : std::string());
    if (!local && models.shortage) {
        // Nothing was learnt of the server: Kiv itself ran short.
        m_log.emit(Severity::error, "[ChatStreamRoute] " + *models.shortage);
        return RefusedTurn { .message = *models.shortage };
    }
    if (!local) {
        if (facts.ollamaRunning) {
            auto message = noLocalModelMessage(installed);
            m_log.emit(Severity::error, "[ChatStreamRoute] " + message);
            return RefusedTurn { .message = std::move(message) };
        }
        if (auto impostor = m_services.ollamaManager ? m_services.ollamaManager->notOllamaMessage() : std::nullopt)
            return RefusedTurn { .message = std::move(*impostor) };
        const std::string server = m_services.ollamaManager ? m_services.ollamaManager->baseURL() : std::string(OllamaManager::kDefaultBaseURL);
        // The server's absence is one line for the whole program, not one per turn.
        const auto away = base::ServerOutage::away(server, "a chat turn", "nothing answers");
        m_log.emit(away.level == base::LogLevel::warn ? Severity::warn : Severity::debug, away.withArea());
        return RefusedTurn { .message = OllamaManager::unreachableMessage(server) };
    }
    // The turn's own line says it fell back, and why: this one is a trace.
    if (local->wasFallback)
        m_log.emitDebug([&] { return fmt::format("[ChatStreamRoute] preferred model '{}' not installed — falling back to '{}'", chosen, local->model); });
    chosen = local->model;
    return std::nullopt;
}

RoutingDecision TurnPlanner::route(const ChatStreamRequestBody& request, const TurnFacts& facts, const Resolved& persona,
    const std::string& chosen, bool agentsModel) const
{
    const auto* lastUser = lastUserMessage(request.messages);
    const std::string lastUserText = lastUser ? lastUser->content.flattenedText() : std::string();
    bool forceCloud = (persona.systemPrompt && isCloudModelName(chosen)) ? true : facts.alwaysUseCloud;
    const bool localOnly = m_services.localOnlyMode && m_services.localOnlyMode();
    forceCloud = forceCloud && facts.source != "unknown" && !localOnly && !facts.phoneClient;
    RoutingDecision decision = SmartRouter::route({ lastUserText, chosen, facts.ollamaModels, facts.ollamaRunning,
        static_cast<int>(userMessages(request.messages).size()), forceCloud, keylessMode(),
        agentsModel ? SmartRouter::ModelSource::agent : SmartRouter::ModelSource::request });
    const std::string_view tier = decision.tier == RoutingTier::local ? "local" : "cloud";
    // The turn's own line at its end names the model; why it was chosen is a trace.
    m_log.emitDebug([&] { return fmt::format("[ChatStreamRoute] routing decision: tier={} model={} reason={}", tier, decision.model, decision.reason); });
    m_log.emitDebug([&] {
        return fmt::format("[ChatStreamRoute] DISPATCH tier={} model={} systemLen={}", tier, decision.model,
            persona.systemPrompt ? std::to_string(text::characterCount(*persona.systemPrompt)) : "<none>");
    });
    m_log.emitDebug([&] {
        return fmt::format("[ChatStreamRoute] DISPATCH system prompt, first 100 characters: {}",
            persona.systemPrompt ? text::characterPrefix(*persona.systemPrompt, dispatchLogPrefix) : "<none>");
    });
    return decision;
}

// The notices tell the model what this setup cannot do this turn: build
// without a coder model, see an image without the coding agent.
TurnNoticeFlags TurnPlanner::noticesFor(const ChatStreamRequestBody& request, const TurnFacts& facts) const
{
    const auto* lastUser = lastUserMessage(request.messages);
    const bool imageInLast = lastUser && lastUser->attachments && hasImageAttachment(*lastUser->attachments);
    const bool buildIntent = detectsBuildIntent(facts.userText) && !facts.conversationOnlyPhone;
    const bool coderModelLoaded = buildIntent && m_services.coderModel && m_services.coderModel().has_value();
    TurnNoticeFlags notices;
    notices.buildUnavailable = buildIntent && !coderModelLoaded;
    notices.visionUnavailable = imageInLast && !facts.conversationOnlyPhone && !codingAgentAvailable(m_services.codingAgent);
    notices.visionContinuity = !imageInLast && !facts.conversationOnlyPhone && recentImage(request.messages);
    return notices;
}

// Why a cloud turn with this key may not run: no key, or today's chat spend
// has reached the daily budget. Without a key the text names the local
// server as well only when it could not have taken the turn either.
std::optional<std::string> TurnPlanner::cloudRefusal(const std::string& key, const TurnFacts& facts) const
{
    if (key.empty()) {
        const bool localServerUsable = facts.ollamaRunning && !facts.ollamaModels.empty();
        return std::string(localServerUsable ? chatstreamerrortext::cloudKeyNotSet : chatstreamerrortext::missingCloudKey);
    }
    double budget = m_services.dailyChatBudgetUSD;
    if (budget <= 0 || !m_services.usageStore)
        return std::nullopt;
    double spent = ChatSpendCap::todaysChatSpendUSD(*m_services.usageStore, std::chrono::system_clock::now());
    if (spent < budget)
        return std::nullopt;
    // The refusal is the turn's own line, which names both figures.
    return chatstreamerrortext::dailyBudgetReached(spent, budget);
}

std::string TurnPlanner::apiKey() const
{
    std::string stored = m_services.storedAPIKey ? m_services.storedAPIKey() : std::string();
    if (!stored.empty())
        return stored;
    return m_services.apiKey.value_or("");
}

bool TurnPlanner::keylessMode() const
{
    bool storedKey = m_services.storedAPIKey && !m_services.storedAPIKey().empty();
    bool environmentKey = m_services.apiKey && !m_services.apiKey->empty();
    return !environmentKey && !storedKey;
}

} // namespace kiv::brain::chat
