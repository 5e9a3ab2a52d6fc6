/*
 * Assembles the chat side of the brain: the conversation store, the agents, the local model choice
 * and the services a chat turn runs on. The constructor opens the store and carries on without it
 * when that fails, leaving the reason for the log and for health. offerRoutes() hands these pieces
 * to the gateway and calls turnServices(), which builds the local and cloud roads over the tools,
 * memory, models and continuity in Sources. Many callbacks hold raw pointers or references to
 * those pieces, which must therefore outlive the services; several others hold weak pointers and
 * do nothing once their target is gone.
 */
#include "KivBrain/Assembly/ChatAssembly.h"
#include "KivBrain/Tools/MCPForgeEndpoint.h"

#include "KivBrain/Agents/AgentRegistry.h"
#include "KivBrain/Assembly/AutonomyAssembly.h"
#include "KivBrain/Assembly/ContinuityAssembly.h"
#include "KivBrain/Assembly/MediaAssembly.h"
#include "KivBrain/Assembly/MemoryAssembly.h"
#include "KivBrain/Assembly/ModelAssembly.h"
#include "KivBrain/Assembly/ToolsAssembly.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Chat/Policy/CreationToolChoice.h"
#include "KivBrain/Policy/ModelPricing.h"
#include "KivBrain/Chat/Policy/PersonaModelChoice.h"
#include "KivBrain/Chat/Policy/SmartRouter.h"
#include "KivBrain/Chat/Prompt/PromptAssembly.h"
#include "KivBrain/Chat/Roads/ToolLoopWiring.h"
#include "KivBrain/Chat/Turn/UserContextEnrichment.h"
#include "KivBrain/DesktopModeBridge.h"
#include "KivConversation/StorePaths.h"
#include "KivSQLite/StoreRegistry.h"
#include "KivBrain/Gateway/GatewayAuth.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivBrain/TurnRunner.h"
#include "KivAppKit/ChannelRegistry.h"
#include "KivConfabulation/ConfabulationGuard.h"
#include "KivConfabulation/ReplyGuard.h"
#include "KivConfig/KeychainManager.h"
#include "KivConversation/ConversationStore.h"
#include "KivConversation/TurnEventBus.h"
#include "KivMemory/Army/WorkerModelResolver.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/VectorMemory.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <filesystem>

#include <algorithm>

namespace kiv::brain {

using namespace chat;

namespace {

// The reply guards of the cloud road: the hallucination filter on the text
// as it streams, and the confabulation guard on the finished reply.
ReplyFilter cloudReplyFilter()
{
    return [] {
        // A new stream is made whenever the filter is invoked, and the four callbacks share it.
        // Text held back for one reply therefore cannot leak into another, and the stream lives
        // until the last callback is dropped.
        auto stream = std::make_shared<confabulation::ReplyGuard::Stream>();
        return ReplyCleaner { .onPiece = [stream](std::string_view piece) { return stream->push(piece); },
            .onEnd = [stream] { return stream->finish(); },
            .onHeldUntil = [stream] { return stream->heldUntil(); },
            .onOverdue = [stream] { return stream->releaseOverdue(); } };
    };
}

ConfabulationScreen confabulationScreen()
{
    // Translates between the chat types and the guard's own in both directions, so the roads need
    // not know the guard. Severity travels as its raw string: detect writes it and logAndLearn
    // parses it back.
    ConfabulationScreen screen;
    screen.detect = [](std::string_view reply, const std::set<std::string>& toolCallsMade) {
        confabulation::ToolSet tools(toolCallsMade.begin(), toolCallsMade.end());
        std::vector<Confabulation> findings;
        for (auto& found : confabulation::confabulationguard::detect(reply, tools))
            findings.push_back({ found.claimedAction, found.patternDescription, std::string(confabulation::rawValue(found.severity)) });
        return findings;
    };
    screen.logAndLearn = [](const std::vector<Confabulation>& findings, const std::string& agentID, const ConfabulationSink& sink) {
        std::vector<confabulation::Confabulation> guarded;
        for (const auto& finding : findings) {
            // A severity string the guard does not know is treated as phantom, so the finding is
            // still logged and learned from instead of being dropped.
            auto severity = confabulation::severityFromRawValue(finding.severity).value_or(confabulation::Severity::phantom);
            guarded.push_back({ finding.claimedAction, finding.patternDescription, severity });
        }
        confabulation::confabulationguard::logAndLearn(guarded, agentID, sink);
    };
    return screen;
}

// What the offered tools can and cannot do, as the reply guard words it for
// both roads' tool-using prompts.
CapabilityBoundary guardCapabilityBoundary()
{
    return [](const std::set<std::string>& availableTools, int accessLevel) {
        return confabulation::confabulationguard::capabilityBoundary(
            confabulation::ToolSet(availableTools.begin(), availableTools.end()), accessLevel);
    };
}

// The lessons the cloud road's confabulation guard learns, kept as memories.
LessonMemory lessonsInto(memory::MemoryIndex& index)
{
    // The index is held by reference and must outlive the road that learns. The result is
    // discarded, so a lesson that could not be stored does not disturb the reply.
    return [&index](const MemoryLesson& lesson) {
        (void)index.addWithEntities(lesson.text, lesson.category, lesson.source, lesson.importance, lesson.entities, lesson.timestamp);
    };
}

// What conversation.db's open met, for the store's roads and the health. A
// file that opened only for reading (immutable, or one Kiv may not write)
// still serves its chats, its turns waiting in the kept-turns file, but is
// named all the same; another program's lock is told while it lasts.
std::optional<sqlite::StoreState> conversationState(const BrainShared& shared, const conversation::ConversationError* failure)
{
    const auto path = conversation::StorePaths::under(shared.layout.data).dbPath;
    // A failed open already carries its error code and message, so the state is read from those
    // and no second open is tried.
    if (failure)
        return sqlite::readStoreState(path, failure->code, 0, failure->message);
    // The store did open, but perhaps only for reading, so a second open in read-write mode finds
    // out whether the file takes writes. A held file yields no state here because the caller keeps
    // this answer for good, while a lock passes; the store's own state covers it instead.
    auto probe = sqlite::openStore(path, { sqlite::OpenMode::readWrite, sqlite::JournalMode::keepDefault, 0 });
    if (probe || probe.error().cause == sqlite::StoreCause::held)
        return std::nullopt;
    return probe.error();
}

} // namespace

ChatAssembly::ChatAssembly(BrainShared& shared, const BrainOptions& options)
    : turnEvents(std::make_unique<conversation::TurnEventBus>())
    , m_shared(shared)
    , m_userContext(options.userContext)
    , m_memoryRecallLimit(options.memoryRecallLimit)
{
    // The store receives a raw pointer to the bus, which the initializer list has already made.
    // The bus must stay alive for as long as the store publishes to it.
    auto opened = conversation::ConversationStore::create(shared.layout.data, conversation::StoreOptions { .bus = turnEvents.get() });
    if (opened) {
        conversationStore = std::move(*opened);
    } else {
        // conversationStore stays null from here on, so code that uses it has to allow for that.
        persistenceFailure = opened.error().description();
        shared.log->emit(Severity::error,
            "[Brain] ConversationStore unavailable — " + *persistenceFailure + ". Chat will run without durable persistence.");
    }
    // The start's finding is computed once, and when there is one it is the answer for the whole
    // run; otherwise each check asks the store. Testing opened is still right after its value was
    // moved out, since moving does not turn a success into an error. The weak pointer keeps the
    // registry from holding the store open, and it is simply empty when the store never opened.
    shared.stores->add(conversation::ConversationStoreNames::kDatabaseName, conversation::StorePaths::under(shared.layout.data).dbPath,
        conversation::ConversationError::backupsFolder(),
        [atOpen = conversationState(shared, opened ? nullptr : &opened.error()), store = std::weak_ptr(conversationStore)]() -> std::optional<sqlite::StoreState> {
            if (atOpen)
                return atOpen;
            // What the running program's statements meet after the start.
            auto open = store.lock();
            return open ? open->state() : std::nullopt;
        });
    // Opened all the same, since SQLite lets a held file be read: its turns
    // wait in the kept-turns file meanwhile, and health says which file waits.
    shared.stores->openOrWait(conversation::ConversationStoreNames::kDatabaseName, [] {});
    // desktopMode points at the lent bridge or at the owned one. It has to be settled before the
    // agent registry is made, because the registry's callback copies the pointer.
    if (options.desktopMode) {
        desktopMode = options.desktopMode;
    } else {
        ownedDesktopMode = std::make_unique<DesktopModeBridge>();
        desktopMode = ownedDesktopMode.get();
    }
    agentRegistry = std::make_shared<AgentRegistry>(shared.layout.agentsDirectory(), shared.settings, *shared.log,
        [mode = desktopMode] { return mode->currentLocalModel(); });
    turns = std::make_shared<TurnRunner>();
}

ChatAssembly::~ChatAssembly() = default;

void ChatAssembly::loadAgents()
{
    // On failure the method stops before the unreadable files are named and the agents are
    // counted.
    auto loaded = agentRegistry->loadAll();
    if (!loaded) {
        m_shared.log->emit(Severity::error, "[Brain] agent loading failed — " + loaded.error().message);
        return;
    }
    nameUnreadableAgentFiles();
    // Background agents are whatever is not foreground: 12 agents with 5 in the foreground are
    // logged as 5 chat and 7 background.
    const std::size_t chatAgents = agentRegistry->all(AgentKind::foreground).size();
    m_shared.log->emit(Severity::debug,
        fmt::format("[Agents] Loaded {} agents: {} chat, {} background.", agentRegistry->count(), chatAgents, agentRegistry->count() - chatAgents));
}

// Each agent file the load could not read is named in health by its place
// in the data folder ("agents/vello.json") for as long as it stays so.
void ChatAssembly::nameUnreadableAgentFiles()
{
    // Names registered by an earlier load are skipped, so loading again does not add or log them
    // twice. Their earlier checks remain correct because they look the file up anew.
    const auto known = m_shared.stores->names();
    for (const auto& file : agentRegistry->unreadableFiles()) {
        const auto name = "agents/" + std::filesystem::path(file.path).filename().string();
        if (std::ranges::find(known, name) != known.end())
            continue;
        m_shared.log->emit(Severity::error, "[Agents] " + name + " cannot be read: " + file.reason);
        // The check searches the registry's current list by full path, so the trouble clears once
        // a later load leaves the file out of that list. The weak pointer stops the store registry
        // from keeping the agents alive.
        m_shared.stores->add(name, file.path, {}, [registry = std::weak_ptr(agentRegistry), path = file.path]() -> std::optional<sqlite::StoreState> {
            auto agents = registry.lock();
            if (!agents)
                return std::nullopt;
            for (auto& unreadable : agents->unreadableFiles())
                if (unreadable.path == path)
                    return sqlite::StoreState { sqlite::StoreCause::unreadableFile, path, std::move(unreadable.reason), {} };
            return std::nullopt;
        });
    }
}

void ChatAssembly::startChannels()
{
    // The bridge keeps a raw pointer to the channel registry, so no turn may be published on the
    // bus after the shared pieces are gone.
    turnEvents->registerChannelBridge(
        [channels = m_shared.channels.get()](const conversation::Turn& turn) { channels->publish("chats.turn", conversation::turnChannelPayload(turn)); });
    m_shared.log->emit(Severity::debug, "[TurnEventBus] ChannelRegistry bridge: chats.turn channel live");
    // The miss tracker is one per process, like the price table it guards.
    ModelPricing::registerMissPublisher(ModelPricing::immuneBusPublisher(m_shared.immunePublisher()));
    m_shared.log->emit(Severity::debug, "[ModelPricing] miss-publisher → ImmuneBus wired");
}

void ChatAssembly::prewarmLocalModel(OllamaManager& ollama, std::stop_token stop)
{
    auto installed = ollama.models();
    // With no models listed, or a quit already asked for, the active model and the desktop's copy
    // are left as they are.
    if (installed.empty() || stop.stop_requested())
        return;
    auto lead = agentRegistry->get(std::string(chat::leadPersonaID));
    // A missing lead agent gives an empty name, which fails the usable test below and leads to the
    // fallback.
    std::string preferred(text::trimmed(lead ? lead->preferredModel : std::string_view(), text::kSpacesAndTabs));
    auto isLocalChatModel = [](const std::string& model) {
        return !SmartRouter::isCloudModelName(model) && !OllamaManager::isEmbeddingModel(model);
    };
    // The preferred name must match an installed one exactly, besides being a local chat model. If
    // "a:8b" is preferred but the list holds an embedding model followed by the chat model "b:7b",
    // the first is passed over and "b:7b" is chosen.
    bool usable = !preferred.empty() && isLocalChatModel(preferred) && std::ranges::find(installed, preferred) != installed.end();
    std::string chosen = preferred;
    if (!usable) {
        auto fallback = std::ranges::find_if(installed, isLocalChatModel);
        // Only cloud names and embedding models are listed, so there is nothing to warm up.
        if (fallback == installed.end())
            return;
        chosen = *fallback;
        m_shared.log->emit(
            Severity::warn, fmt::format("[Prewarm] vello.preferredModel={} not usable locally — falling back to {}", preferred, chosen));
    }
    // A quit ends the wait for a model that loads slowly.
    auto cancellation = http::CancellationToken::create();
    // If the stop was requested in the meantime, the callback runs at once in this constructor, so
    // a quit just before this line is not missed. Leaving the function unregisters it.
    std::stop_callback quit(stop, [cancellation] { cancellation->cancel(); });
    ollama.setActiveModel(chosen, cancellation);
    // The bridge gets the same name because the agent registry asks it for the current local
    // model.
    desktopMode->setCurrentLocalModelMirror(chosen);
    m_shared.log->emit(Severity::debug, "[Prewarm] active-model lock: " + chosen);
}

void ChatAssembly::setActiveLocalModel(OllamaManager& ollama, std::string_view name) const
{
    // Surrounding spaces and tabs are dropped, so " b:7b " selects "b:7b". A blank name changes
    // neither the manager nor the desktop's copy.
    std::string trimmed(text::trimmed(name, text::kSpacesAndTabs));
    if (trimmed.empty())
        return;
    ollama.setActiveModel(trimmed);
    desktopMode->setCurrentLocalModelMirror(trimmed);
}

ChatTurnServices ChatAssembly::turnServices(const Sources& sources) const
{
    const auto& ollama = sources.models.ollama;
    ChatTurnServices services;
    services.ollamaManager = ollama;
    // The callback holds the agent registry weakly, so a cache that outlives the registry
    // announces nothing.
    services.installedModels = std::make_shared<InstalledModelCache>(
        InstalledModelCache::tagsFetch(ollama->baseURL()), [registry = std::weak_ptr(agentRegistry)] {
            if (auto agents = registry.lock())
                agents->announceServedModelsChanged();
        });
    services.apiKey = m_shared.environment.cloudAPIKeyVariable;
    // Only the key the user stored: the environment's was read once, above.
    services.storedAPIKey = [apiKeys = m_shared.apiKeys.get()] {
        // Read from the key manager on each call, so a key stored while the brain runs can be
        // picked up. An empty string means that none is stored.
        auto keys = apiKeys->getAllAPIKeys();
        auto found = keys.find(std::string(BrainEnvironment::cloudKeyName));
        return found == keys.end() ? std::string() : found->second;
    };
    services.localOnlyMode = m_shared.localOnlyMode();
    // Both callbacks refer to the media assembly itself, which must outlive these services.
    services.creativeEngines = { .canMake = [&media = sources.media](CreativeCapability capability) { return media.canMake(capability); },
        .setupHint = [&media = sources.media](CreativeCapability capability) { return media.setupHint(capability); } };
    services.usageStore = m_shared.usage;
    services.dailyChatBudgetUSD = m_shared.environment.dailyChatBudgetUSD;
    services.immunePublisher = m_shared.immunePublisher();
    services.turnLines = std::make_shared<chat::TurnLineFold>(m_shared.log);
    // This one value is copied to the chat services, the coding agent and both roads. Fill it
    // completely before the first copy, since a field set later would be missing from the copies
    // already made.
    TurnSideEffectServices sideEffects;
    sideEffects.desktopMode = desktopMode;
    sideEffects.eventStream = sources.continuity.eventWriter();
    sideEffects.log = m_shared.log;
    sideEffects.distiller = sources.memory.exchangeDistiller();
    services.sideEffects = sideEffects;
    services.codingAgent.sideEffects = sideEffects;
    // The coding agent's switches live in this brain's settings, like every other.
    services.codingAgent.settings = m_shared.settings;
    services.codingAgent.publishedModulesDirectory = m_shared.layout.publishedModulesDirectory();
    auto* toolHost = sources.tools.toolHost.get();
    // The names are fetched on each call, so a tool registered later is offered too, and those not
    // open to the task's origin are then removed.
    services.codingAgent.offeredTools = [toolHost](TaskOrigin origin) {
        auto names = toolHost->registeredNames();
        std::erase_if(names, [&](const std::string& name) { return !MCPForgeEndpoint::offeredToTask(origin, name); });
        return names;
    };
    services.localRoad = chat::localRoadOver(ollama,
        LocalRoadServices {
            .toolHost = toolHost,
            .toolLoop = chat::standardLocalToolLoop(),
            .capabilityBoundary = guardCapabilityBoundary(),
            .sideEffects = sideEffects,
            .settings = m_shared.settings,
            .log = m_shared.log,
            .traffic = sources.models.traffic.get(),
        });
    // The vector memory and its index are dereferenced while this is built, so they must exist
    // before turnServices() is called. The usage ledger, token tracker and tool host go in as raw
    // pointers, so the road does not keep them alive.
    services.cloudRoad = chat::cloudRoadOver(CloudRoadServices {
        .clientOptions = m_shared.endpoints.messagesAPI,
        .environmentKey = m_shared.environment.cloudAPIKeyVariable,
        .toolHost = toolHost,
        .toolLoop = chat::standardCloudToolLoop(),
        .creationToolChoice = chat::creationToolChoice,
        .capabilityBoundary = guardCapabilityBoundary(),
        .replyFilter = cloudReplyFilter(),
        .confabulation = confabulationScreen(),
        .immunePublisher = m_shared.immunePublisher(),
        .lessons = lessonsInto(*sources.memory.vectorMemory->index),
        .sideEffects = sideEffects,
        .usage = m_shared.usage.get(),
        .tokens = m_shared.tokens.get(),
        .log = m_shared.log,
    });
    services.continuityPreamble = sources.continuity.continuityPreamble();
    services.toolReports = { sources.autonomy.toolChains, sources.autonomy.wishlist };
    services.standingInstructions = [settings = m_shared.settings] {
        // Switched off and never written both give an empty string, so the turn sees no difference
        // between them.
        if (!settings.boolForKey(chat::standingInstructionsEnabledKey))
            return std::string();
        return settings.stringForKey(chat::standingInstructionsKey).value_or("");
    };
    services.coderModel = [workerModels = sources.memory.workerModels.get()] { return workerModels->resolve(memory::WorkerRole::code); };
    // A context supplied by the host replaces the brain's own enrichment entirely, and the recall
    // limit is then not applied here. Otherwise the enricher is built from memory and the
    // continuity stream.
    if (m_userContext) {
        services.userContext = m_userContext;
    } else {
        auto known = sources.memory.userContextSources(sources.continuity.stream.get());
        known.recallLimit = m_memoryRecallLimit;
        services.userContext = chat::userContextEnricher(std::move(known));
    }
    return services;
}

void ChatAssembly::offerRoutes(GatewayServices& services, const Sources& sources) const
{
    services.conversationStore = conversationStore;
    services.agentRegistry = agentRegistry;
    services.desktopMode = desktopMode;
    // Captures this assembly, so the gateway must stop calling the route before the assembly is
    // destroyed.
    services.useLocalModel = [this, ollama = sources.models.ollama](std::string_view model) { setActiveLocalModel(*ollama, model); };
    services.turnEventBus = turnEvents.get();
    services.turns = turns;
    // Replaces the whole chat member, so anything set on services.chat beforehand is lost. The two
    // steps below depend on it: one needs the new model cache, the other adds a field to the new
    // value.
    services.chat = turnServices(sources);
    // Whichever reader finds the server's list changed first, the turn's or
    // the agents list's, the other reads it anew and the desktop hears of it.
    sources.models.modelsChanged->set([cache = std::weak_ptr(services.chat.installedModels), registry = std::weak_ptr(agentRegistry)] {
        // Expire the cache before announcing, so that whoever reacts to the announcement does not
        // find the old list still marked fresh.
        if (auto installed = cache.lock())
            installed->expire();
        if (auto agents = registry.lock())
            agents->announceServedModelsChanged();
    });
    // The gateway token and the verifier are captured as they stand now, so the caller must set
    // both on services before calling offerRoutes().
    services.chat.showsProgramToken = [gatewayToken = services.gatewayToken, program = services.programTokenVerifier](const std::optional<std::string>& bearer) {
        return showsProgramToken(bearer, gatewayToken, program);
    };
}

} // namespace kiv::brain
