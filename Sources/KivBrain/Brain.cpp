#include "KivBrain/Brain.h"

#include "KivBase/Environment.h"
#include "KivBase/ThreadScheduler.h"
#include "KivBrain/ActivityFeed.h"
#include "KivBrain/Agents/AgentRegistry.h"
#include "KivBrain/Chat/Turn/ChatTurnDriver.h"
#include "KivBrain/Chat/Policy/CreationToolChoice.h"
#include "KivBrain/Chat/Policy/SmartRouter.h"
#include "KivBrain/Chat/Roads/ToolLoopWiring.h"
#include "KivBrain/ContinuityWiring.h"
#include "KivBrain/Creative/CreativeProviderInstaller.h"
#include "KivBrain/IMessage/IMessageBridge.h"
#include "KivBrain/RebuildRestart.h"
#include "KivLLM/LLMBridgeRegistry.h"
#include "KivLLM/LLMCaller.h"
#include "KivBrain/DesktopModeBridge.h"
#include "KivBrain/FFmpegLauncher.h"
#include "KivBrain/MeshStatusBridge.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivBrain/Models/OllamaToolCapabilities.h"
#include "KivBrain/Tools/OllamaToolLoop.h"
#include "KivBrain/Routes/BrainRoutes.h"
#include "KivBrain/Gateway/FederationTrustStore.h"
#include "KivBrain/ZuZ/ZuZCursor.h"
#include "KivBrain/Chat/Turn/UserContextEnrichment.h"
#include "KivText/Text.h"
#include "KivMemory/Vector/MemorySyncFeed.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivBrain/Tools/ZuZTools.h"
#include "KivBrain/TurnRunner.h"
#include "KivConfig/AppConfig.h"
#include "KivConfig/KeychainManager.h"
#include "KivConversation/TurnEventBus.h"
#include "KivKeychain/Keychain.h"
#include "KivMemory/Vector/VectorMemory.h"
#include "KivMemory/Index/MemoryIndexPorts.h"
#include "KivMemory/Army/ZuVUraz.h"
#include "KivText/Text.h"
#include "KivMemory/Continuity/ContinuityStores.h"
#include "KivMemory/Relational/EpisodeTagger.h"
#include "KivMemory/Stream/OllamaStreamEmbedder.h"
#include "KivMemory/Stream/StreamStore.h"
#include "KivMemory/Migrations/EmbeddingModelMigration.h"
#include "KivMemory/Migrations/LegacyVectorsImport.h"
#include "KivUsage/UsageStore.h"
#include "KivAppKit/ChannelRegistry.h"
#include "KivBrain/Chat/Policy/ModelPricing.h"
#include "KivConfabulation/ConfabulationGuard.h"
#include "KivConfabulation/ReplyGuard.h"
#include "KivForeman/Foreman.h"
#include "KivImmune/DrevnTriageLoop.h"
#include "KivImmune/ImmuneBus.h"
#include "KivImmune/ImmuneChannelBridge.h"
#include "KivMemory/MemoryStores.h"
#include "KivConfig/KIVVersion.h"
#include "KivMemory/Vector/VectorStore.h"
#include "KivBrain/Tools/AppForgeToolBridge.h"
#include "KivBrain/Tools/BrainToolBootstrap.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivLLM/LLMBridgeRegistry.h"
#include "KivMemory/Army/WorkerModelQuery.h"
#include "KivMemory/Army/WorkerModelResolver.h"
#include "KivMemory/Consolidation/MemoryReflection.h"
#include "KivMemory/Consolidation/RadazurReflect.h"
#include "KivMemory/Consolidation/ZuZDistillation.h"
#include "KivMemory/MemoryHealth.h"
#include "KivMemory/Upkeep/MemoryHealthMonitor.h"
#include "KivMemory/Upkeep/MemoryUpkeep.h"
#include "KivMemory/Router/MemoryIntrospection.h"
#include "KivMemory/Router/MemoryRouter.h"
#include "KivMemory/Router/MemoryStats.h"

#include <fmt/format.h>

#include <exception>
#include <string>
#include <filesystem>
#include <condition_variable>
#include <thread>

#include <tuple>

#include <pwd.h>
#include <unistd.h>

namespace kiv::brain {

using namespace chat;

namespace {

constexpr std::string_view cloudKeyName = "ANTHROPIC_API_KEY";

// The libraries' leveled lines, written into the brain's log with their
// level and subsystem.
base::LogSink libraryLogSink(BrainLog* log)
{
    return [log](base::LogLevel level, std::string_view subsystem, std::string_view message) {
        std::string line = "[" + std::string(subsystem) + "] " + std::string(message);
        switch (level) {
        case base::LogLevel::debug:
            return log->emitDebug([&line] { return line; });
        case base::LogLevel::info:
            return log->emit(Severity::info, line);
        case base::LogLevel::warn:
            return log->emit(Severity::warn, line);
        case base::LogLevel::error:
            return log->emit(Severity::error, line);
        }
    };
}

void openFailureBus(BrainContext& context)
{
    // Events carry previews of user and model text: they are scrubbed like log lines.
    context.immuneBus = std::make_unique<immune::ImmuneBus>([](std::string_view text) { return BrainLog::redact(text); });
    context.channels = std::make_unique<appkit::ChannelRegistry>();
    context.triage = std::make_unique<immune::DrevnTriageLoop>(*context.immuneBus);
}

immune::ImmuneSeverity immuneSeverityOf(memory::MemoryEventSeverity severity)
{
    switch (severity) {
    case memory::MemoryEventSeverity::info:
        return immune::ImmuneSeverity::info;
    case memory::MemoryEventSeverity::warn:
        return immune::ImmuneSeverity::warn;
    case memory::MemoryEventSeverity::error:
        return immune::ImmuneSeverity::error;
    case memory::MemoryEventSeverity::critical:
        return immune::ImmuneSeverity::critical;
    }
    return immune::ImmuneSeverity::error;
}

// The memory record store is the one store whose failure stops the launch;
// a foreman that cannot open leaves its routes answering 503.
Expected<void> openMemoryAndForeman(BrainContext& context, const foreman::Launcher& launcher)
{
    auto* bus = context.immuneBus.get();
    memory::MemoryStores::Options memoryOptions;
    memoryOptions.events = [bus](const memory::MemoryEvent& event) {
        bus->publish(immune::ImmuneSource::runtime, immuneSeverityOf(event.severity), event.code, event.message, event.context);
    };
    context.memory = KIV_TRY(memory::MemoryStores::open(context.paths.dataDirectory, std::move(memoryOptions)));

    auto opened = foreman::Foreman::create(context.paths.dataDirectory + "/foreman.db", launcher);
    if (!opened) {
        context.log->emit(Severity::warn, "Foreman: init failed — " + opened.error().message + ". /v1/foreman/* will return 503.");
        return {};
    }
    context.foreman = std::move(*opened);
    return {};
}

// The reply guards of the cloud road: the hallucination filter on the text
// as it streams, and the confabulation guard on the finished reply.
ReplyFilter cloudReplyFilter()
{
    return [] {
        auto stream = std::make_shared<confabulation::ReplyGuard::Stream>();
        return ReplyCleaner { [stream](std::string_view piece) { return stream->push(piece); }, [stream] { return stream->finish(); } };
    };
}

ConfabulationScreen confabulationScreen()
{
    ConfabulationScreen screen;
    screen.detect = [](std::string_view reply, const std::set<std::string>& toolCallsMade) {
        confabulation::ToolSet tools(toolCallsMade.begin(), toolCallsMade.end());
        std::vector<Confabulation> findings;
        for (auto& found : confabulation::ConfabulationGuard::detect(reply, tools))
            findings.push_back({ found.claimedAction, found.patternDescription, std::string(confabulation::rawValue(found.severity)) });
        return findings;
    };
    screen.logAndLearn = [](const std::vector<Confabulation>& findings, const std::string& agentID, const ConfabulationSink& sink) {
        std::vector<confabulation::Confabulation> guarded;
        for (const auto& finding : findings) {
            auto severity = confabulation::severityFromRawValue(finding.severity).value_or(confabulation::Severity::phantom);
            guarded.push_back({ finding.claimedAction, finding.patternDescription, severity });
        }
        confabulation::ConfabulationGuard::logAndLearn(guarded, agentID, sink);
    };
    return screen;
}

// What the offered tools can and cannot do, as the reply guard words it for
// both roads' tool-using prompts.
CapabilityBoundary guardCapabilityBoundary()
{
    return [](const std::set<std::string>& availableTools, int accessLevel) {
        return confabulation::ConfabulationGuard::capabilityBoundary(
            confabulation::ToolSet(availableTools.begin(), availableTools.end()), accessLevel);
    };
}

// The lessons the cloud road's confabulation guard learns, kept as memories.
LessonMemory lessonsInto(memory::MemoryIndex& index)
{
    return [&index](const MemoryLesson& lesson) {
        (void)index.addWithEntities(lesson.text, lesson.category, lesson.source, lesson.importance, lesson.entities, lesson.timestamp);
    };
}

// The task list as the activity routes read it.
class ForemanTaskSource final : public TaskForeman {
public:
    explicit ForemanTaskSource(std::shared_ptr<foreman::Foreman> foreman)
        : m_foreman(std::move(foreman))
    {
    }

    Expected<std::vector<ForemanTask>> allTasks() override
    {
        auto tasks = KIV_TRY(m_foreman->allTasks());
        std::vector<ForemanTask> listed;
        listed.reserve(tasks.size());
        for (auto& task : tasks) {
            listed.push_back({ task.id, task.module, task.description, statusOf(task.status), task.createdAt, task.startedAt, task.completedAt,
                task.ccPID, task.branch });
        }
        return listed;
    }

private:
    static ForemanTask::Status statusOf(foreman::TaskStatus status)
    {
        switch (status) {
        case foreman::TaskStatus::queued:
            return ForemanTask::Status::queued;
        case foreman::TaskStatus::dispatched:
            return ForemanTask::Status::dispatched;
        case foreman::TaskStatus::inProgress:
            return ForemanTask::Status::inProgress;
        case foreman::TaskStatus::complete:
            return ForemanTask::Status::complete;
        case foreman::TaskStatus::failed:
            return ForemanTask::Status::failed;
        }
        return ForemanTask::Status::failed;
    }

    std::shared_ptr<foreman::Foreman> m_foreman;
};

// The catalogue's families and steps, as the program's features provide them.
void addToolWiring(BrainContext& context, const BrainOptions& options)
{
    context.appForge = std::make_unique<DidOduraMCPBridge>();
    if (auto forge = options.toolFamilies.find("didodura"); forge != options.toolFamilies.end())
        context.appForge->install(forge->second);

    BrainToolBootstrap::Steps steps;
    if (options.canvas) {
        steps.wireCanvasHooks = [canvas = options.canvas, sinks = options.canvasSinks, turns = context.turns] {
            wireCanvasHooks(*canvas, sinks, turns);
        };
    }
    if (options.codingAgent) {
        std::error_code error;
        EnricherRoots roots { base::homeDirectory(), std::filesystem::current_path(error) };
        steps.registerCodingAgentTool = [host = context.toolHost.get(), log = context.log, engine = options.codingAgent, roots] {
            registerCodingAgentTool(*host, *log, engine, roots);
        };
    }
    // The memory tools are always offered, over this brain's memory index.
    auto families = options.toolFamilies;
    if (!families.contains("zuz"))
        families.emplace("zuz", zuzToolFamily(context.memoryIndex));
    auto* appConfig = context.appConfig.get();
    context.toolBootstrap = std::make_unique<BrainToolBootstrap>(*context.toolHost, *context.log,
        [appConfig] { return appConfig->localOnlyMode(); }, std::move(families), std::move(steps));
}

std::filesystem::path webProjectsRootFor(const BrainContext& context, const BrainOptions& options)
{
    if (options.webProjectsDirectory)
        return *options.webProjectsDirectory;
    return context.paths.supportDirectory + "/webdesigner/projects";
}

void openPeripheryWorkers(BrainContext& context, const BrainOptions& options);

// The memory workers write their lines into the brain's log.
memory::ArmyLogSink armyLogSink(BrainLog* log)
{
    return [log](memory::ArmyLogLevel level, std::string_view subsystem, std::string_view message) {
        if (level == memory::ArmyLogLevel::plain)
            return log->emitDebug([message] { return std::string(message); });
        std::string line = "[" + std::string(subsystem) + "] " + std::string(message);
        if (level == memory::ArmyLogLevel::debug)
            return log->emitDebug([&line] { return line; });
        switch (level) {
        case memory::ArmyLogLevel::warn:
            return log->emit(Severity::warn, line);
        case memory::ArmyLogLevel::error:
            return log->emit(Severity::error, line);
        default:
            return log->emit(Severity::info, line);
        }
    };
}

void makeMemoryUpkeep(BrainContext& context);

// The librarian links every two entities one extracted memory names.
constexpr std::string_view coMentionPredicate = "related_to";
constexpr double coMentionConfidence = 0.6;
constexpr std::string_view coMentionSource = "co-occurrence";

std::function<void(const std::vector<memory::CoMentionLink>&)> entityLinksInto(memory::EntityGraph* graph)
{
    if (!graph)
        return {};
    return [graph](const std::vector<memory::CoMentionLink>& links) {
        for (const auto& link : links)
            (void)graph->add({ .subject = link.subject,
                .predicate = std::string(coMentionPredicate),
                .object = link.object,
                .confidence = coMentionConfidence,
                .source = std::string(coMentionSource) });
    };
}

// The conversation distillation reads the turns this brain stores and writes
// into its fact engine, on the brain's timing seam.
void makeDistillation(BrainContext& context, const BrainOptions& options)
{
    context.scheduler = options.scheduler ? options.scheduler : std::make_shared<ThreadScheduler>();
    context.distillation = std::make_unique<memory::ZuZDistillation>(memory::ZuZDistillation::Services {
        .store = context.conversationStore,
        .extraction = { .query = *context.workerQuery,
            .resolver = context.workerModels.get(),
            .engine = context.memory ? context.memory->zuz.get() : nullptr,
            .clock = *context.scheduler,
            .log = armyLogSink(context.log) },
        .scheduler = *context.scheduler,
        .cursorPath = context.paths.distillCursorFile(),
        .log = armyLogSink(context.log),
    });
}

// The memory reflection and the reflect pass over this brain's fact engine,
// mention graph and memory index, asking its local model server.
void makeReflection(BrainContext& context)
{
    auto* engine = context.memory ? context.memory->zuz.get() : nullptr;
    auto* index = context.vectorMemory ? context.vectorMemory->index.get() : nullptr;
    context.memoryReflection = std::make_unique<memory::MemoryReflection>(memory::MemoryReflection::Services {
        .engine = engine, .query = *context.workerQuery, .settings = context.settings, .log = armyLogSink(context.log) });
    context.reflectPass = std::make_unique<memory::RadazurReflect>(memory::RadazurReflect::Services {
        .recentEntries = [index](time::TimePoint since, int64_t limit) { return index ? index->recentEntries(since, limit) : std::vector<memory::IndexEntry> {}; },
        .query = *context.workerQuery,
        .engine = engine,
        .mentions = context.memory ? context.memory->mentions.get() : nullptr,
        .log = armyLogSink(context.log) });
}

ReflectionServices reflectionServicesFor(const BrainContext& context)
{
    auto* reflection = context.memoryReflection.get();
    auto* pass = context.reflectPass.get();
    if (!reflection || !pass)
        return {};
    return {
        .tideSweep = [reflection] { return reflection->tideSweep(); },
        .consolidate = [pass](const ReflectionSettings& settings) {
            return pass->consolidate({ .hours = settings.hours, .maxObservations = settings.maxObservations, .model = settings.model,
                .sourceActor = settings.sourceActor }).toJson();
        },
        .lastDreamDate = [reflection] { return reflection->lastDreamDate(); },
        .lastDreamFactsReviewed = [reflection] { return reflection->lastDreamFactsReviewed(); },
    };
}

void makeMemoryWorkerAccess(BrainContext& context)
{
    auto* tags = context.vectorMemory->tags.get();
    context.workerModels = std::make_unique<memory::WorkerModelResolver>([tags] { return tags->modelNames(); });
    auto* appConfig = context.appConfig.get();
    context.workerQuery = std::make_unique<memory::WorkerModelQuery>(memory::WorkerModelQuery::Options {
        .ollamaBaseURL = context.endpoints.ollamaBaseURL,
        .bridge = context.llmBridge.get(),
        .localOnlyMode = [appConfig] { return appConfig->localOnlyMode(); },
        .log = armyLogSink(context.log),
    });
    context.memoryHealth = std::make_unique<memory::MemoryHealth>();
    context.army = std::make_unique<memory::ZuVUraz>(memory::ZuVUraz::Services {
        .memoryIndex = *context.memoryIndex,
        .resolver = *context.workerModels,
        .query = *context.workerQuery,
        .health = *context.memoryHealth,
        .settings = context.settings,
        .installedModelNames = [tags] { return tags->modelNames(); },
        .linkEntities = entityLinksInto(context.memory ? context.memory->entities.get() : nullptr),
        // The librarian's requests go to the upkeep's own thread.
        .startReflection = [upkeep = &context.memoryUpkeep] { if (*upkeep) (*upkeep)->requestReflection(); },
        .startRepairCycle = [upkeep = &context.memoryUpkeep] { if (*upkeep) (*upkeep)->requestRepairCycle(); },
        .log = armyLogSink(context.log),
    });
    makeMemoryUpkeep(context);
}

// The repair cycle, deep deduplication and watcher over the army's index and
// models, and the health monitor of the memory write path.
void makeMemoryUpkeep(BrainContext& context)
{
    context.memoryUpkeep = std::make_unique<memory::MemoryUpkeep>(memory::MemoryUpkeep::Options {
        .services = { *context.memoryIndex, *context.workerModels, *context.workerQuery, *context.army, armyLogSink(context.log) },
        .tags = *context.vectorMemory->tags,
        .embeddingModelName = [config = context.vectorMemory->modelConfig.get()] { return config->current().name; },
    });
    context.memoryHealthMonitor = std::make_unique<memory::MemoryHealthMonitor>(memory::MemoryHealthMonitor::Services {
        .tags = *context.vectorMemory->tags,
        .resolver = *context.workerModels,
        .army = *context.army,
        .memoryIndex = *context.memoryIndex,
        .health = *context.memoryHealth,
    });
}

// The change feed over vectors.db and the federation trust store the memory
// routes read; the feed's resident entries are the index's hot set.
void openMemoryRouteStores(BrainContext& context)
{
    auto* index = context.vectorMemory->index.get();
    context.memorySyncFeed = std::make_unique<memory::MemorySyncFeed>(*context.vectorMemory->store, [index] {
        index->ensureLoaded();
        return index->allEntries();
    });
    context.federationTrust = std::make_unique<FederationTrustStore>();
}

// The memory router: its own queue line is a plain trace that the brain
// shows at info level, so every queued exchange is visible.
memory::ArmyLogSink memoryRouterLogSink(BrainLog* log)
{
    auto army = armyLogSink(log);
    return [log, army](memory::ArmyLogLevel level, std::string_view subsystem, std::string_view message) {
        if (level == memory::ArmyLogLevel::plain)
            return log->emit(Severity::info, std::string(message));
        army(level, subsystem, message);
    };
}

void makeMemoryRouter(BrainContext& context)
{
    memory::MemoryRouter::Services services { *context.vectorMemory->index, *context.army };
    services.log = memoryRouterLogSink(context.log);
    // A repair asked for over HTTP runs the upkeep's cycle, which throttles itself.
    services.repairCycle = [upkeep = context.memoryUpkeep.get()] {
        if (upkeep)
            upkeep->runRepairCycle();
    };
    context.memoryRouter = std::make_unique<memory::MemoryRouter>(std::move(services));
    context.memoryStats = std::make_unique<memory::MemoryStats>(*context.vectorMemory->index);
    context.memoryIntrospection = std::make_unique<memory::MemoryIntrospection>(
        *context.vectorMemory->index, context.memory ? context.memory->zuz.get() : nullptr);
}

// The memory routes' calls into the router.
MemoryRouterCalls routerCallsFor(memory::MemoryRouter& router)
{
    MemoryRouterCalls calls;
    calls.searchMemories = [&router](const std::string& query, std::int64_t topK) {
        json::Value hits = json::Value::array();
        for (const auto& hit : router.searchMemories(query, topK))
            hits.push_back(hit.toJson());
        return hits;
    };
    calls.addMemory = [&router](const std::string& text, const std::string& category, double importance) {
        return router.addMemory(text, category, importance);
    };
    calls.processExchange = [&router](const std::string& userMessage, const std::string& assistantResponse, const std::string& model) {
        router.processExchange(userMessage, assistantResponse, model, {}, {});
    };
    calls.removeMemory = [&router](std::int64_t id) { router.removeMemory(id); };
    calls.triggerRepair = [&router] { router.triggerRepair(); };
    return calls;
}

// The week's statistics as the chat turn and the library show them: nothing
// for an empty week.
std::optional<std::string> weeklyStatsMarkdown(const memory::MemoryStats& stats)
{
    constexpr std::int64_t week = 7;
    auto snapshot = stats.snapshot(week);
    if (snapshot.entriesInWindow <= 0)
        return std::nullopt;
    return memory::MemoryStats::renderMarkdown(snapshot);
}

memory::MemoryIntrospection::Options portraitOptions(const IntrospectionSettings& settings, const std::string& defaultOllamaURL)
{
    return { .maxFacts = settings.maxFacts,
        .maxPatterns = settings.maxPatterns,
        .maxOpenLoops = settings.maxOpenLoops,
        .model = settings.model,
        .ollamaBaseURL = settings.ollamaBaseURL.empty() ? defaultOllamaURL : settings.ollamaBaseURL,
        .cacheTTL = settings.cacheTTLSeconds };
}

// The chat turn hands its finished exchanges to the memory router.
class MemoryRouterDistiller final : public ExchangeDistiller {
public:
    explicit MemoryRouterDistiller(memory::MemoryRouter& router)
        : m_router(router)
    {
    }

    void processExchange(const std::string& userMessage, const std::string& assistantResponse, const std::string& model,
        const std::vector<std::string>& activeSkillIDs, const std::set<std::string>& executedToolNames) override
    {
        m_router.processExchange(userMessage, assistantResponse, model, activeSkillIDs, { executedToolNames.begin(), executedToolNames.end() });
    }

private:
    memory::MemoryRouter& m_router;
};

Expected<std::unique_ptr<BrainContext>> buildContext(const BrainOptions& options)
{
    BrainPaths paths { options.directory.value_or(base::kivDataDirectory()), options.settingsDirectory.value_or(base::kivConfigDirectory()) };
    // Two brains with their own data folders share no file.
    paths.supportDirectory = options.directory ? *options.directory + "/Kiv" : base::kivSupportDirectory();
    auto context = std::make_unique<BrainContext>(defaults::UserDefaults(paths.settingsFile()));
    context->paths = std::move(paths);
    context->environment = BrainEnvironment::read();
    if (options.bindHost)
        context->environment.bindHost = *options.bindHost;
    context->endpoints = options.endpoints;

    if (options.log) {
        context->log = options.log;
    } else {
        context->ownedActivityFeed = std::make_unique<ActivityFeed>();
        context->ownedLog = std::make_unique<BrainLog>(*context->ownedActivityFeed, stdout, BrainLog::verbosityFromEnvironment());
        context->log = context->ownedLog.get();
    }
    context->activityFeed = &context->log->feed();
    context->librarySink = std::make_unique<base::KIVLog::SinkScope>(libraryLogSink(context->log));

    const auto& dataDirectory = context->paths.dataDirectory;
    context->keychain = keychain::Keychain::forDataDirectory(dataDirectory);
    context->apiKeys = std::make_unique<config::KeychainManager>(*context->keychain);
    context->appConfig = std::make_unique<config::AppConfig>(context->settings, *context->keychain);
    context->usage = std::make_shared<usage::UsageStore>(context->paths.usageDatabase());
    context->usage->initialize();
    openFailureBus(*context);
    KIV_TRY(openMemoryAndForeman(*context, options.foremanLauncher));

    context->turnEvents = std::make_unique<conversation::TurnEventBus>();
    auto opened = conversation::ConversationStore::create(dataDirectory, conversation::StoreOptions { .bus = context->turnEvents.get() });
    if (opened) {
        context->conversationStore = std::move(*opened);
    } else {
        context->persistenceFailure = opened.error().description();
        context->log->emit(Severity::error,
            "Brain: ConversationStore unavailable — " + *context->persistenceFailure + ". Chat will run without durable persistence.");
    }
    context->agentRegistry = std::make_shared<AgentRegistry>(context->paths.agentsDirectory(), context->settings, *context->log);

    context->toolHost = std::make_unique<BrainToolHost>();
    context->ollamaCapabilities = std::make_unique<OllamaCapability>(context->settings, *context->log);
    OllamaManagerOptions ollamaOptions;
    ollamaOptions.settings = context->settings;
    ollamaOptions.log = context->log;
    ollamaOptions.diagnosticsDirectory = dataDirectory;
    ollamaOptions.capabilities = context->ollamaCapabilities.get();
    ollamaOptions.immunePublisher = context->immunePublisher();
    context->ollama = std::make_shared<OllamaManager>(context->endpoints.ollamaBaseURL, std::move(ollamaOptions));
    context->ollamaTraffic = std::make_unique<OllamaTraffic>();

    if (options.desktopMode) {
        context->desktopMode = options.desktopMode;
    } else {
        context->ownedDesktopMode = std::make_unique<DesktopModeBridge>();
        context->desktopMode = context->ownedDesktopMode.get();
    }
    context->meshStatus = std::make_unique<MeshStatusBridge>();
    context->turns = std::make_shared<TurnRunner>();

    memory::VectorMemory::Options vectorOptions { dataDirectory, context->paths.supportDirectory, context->endpoints.ollamaBaseURL };
    // The user's graph substrate switch, read from the brain's settings on every recall.
    vectorOptions.readRadazurFlag = memory::RadazurSubstrateSwitch::readerOf(context->settings);
    context->vectorMemory = memory::VectorMemory::make(std::move(vectorOptions));
    context->memoryIndex = std::make_shared<memory::MemoryIndexPorts>(*context->vectorMemory->index);
    context->paths.continuityDirectory = options.continuityDirectory.value_or(context->paths.supportDirectory);
    // The event stream embeds its messages with an encoder of its own over
    // this brain's local model server; the database itself opens at start.
    memory::StreamStoreOptions streamOptions;
    streamOptions.embedder = std::make_shared<memory::OllamaStreamEmbedder>(memory::OllamaEmbedding::Options {
        .baseURL = context->endpoints.ollamaBaseURL,
        .model = memory::OllamaEmbedding::resolveActiveModelSync(context->vectorMemory->modelConfig->persistencePath()) });
    context->stream = std::make_unique<memory::StreamStore>(dataDirectory, std::move(streamOptions));
    context->continuity = memory::ContinuityStores::open(
        { .directory = context->paths.continuityDirectory, .userName = memory::EpisodeTagger::accountUserName() });
    context->ffmpeg = std::make_shared<FFmpegLauncher>(FFmpegLauncher::Environment::read());
    addToolWiring(*context, options);
    openPeripheryWorkers(*context, options);
    makeMemoryWorkerAccess(*context);
    makeDistillation(*context, options);
    makeReflection(*context);
    openMemoryRouteStores(*context);
    makeMemoryRouter(*context);
    return context;
}

// The completion caller, the rebuild trigger, the iMessage bridge and the
// creative installer, each over this brain's own folders and settings.
void openPeripheryWorkers(BrainContext& context, const BrainOptions& options)
{
    context.llmBridge = std::make_unique<llm::LLMBridgeRegistry>();
    llm::LLMCaller::Services caller;
    caller.anthropicBaseURL = options.anthropicBaseURL;
    caller.openAIBaseURL = options.openAIBaseURL;
    caller.bridge = context.llmBridge.get();
    caller.usage = context.usage.get();
    caller.isCloudModelName = SmartRouter::isCloudModelName;
    context.llmCaller = std::make_shared<llm::LLMCaller>(std::move(caller));

    const auto& dataDirectory = context.paths.dataDirectory;
    if (!options.rebuild) {
        auto folder = RebuildRestart::privateDirectoryFor(context.environment.runtimeDirectory, dataDirectory);
        context.rebuild = std::make_shared<RebuildRestart>(RebuildRestart::forRunningProgram(folder));
    }

    auto database = options.messagesDatabase
        ? options.messagesDatabase
        : std::make_shared<SQLiteMessagesDatabase>(SQLiteMessagesDatabase::defaultPath(base::homeDirectory()));
    auto scripts = options.scriptRunner ? options.scriptRunner : std::make_shared<UnavailableScriptRunner>();
    context.iMessage = std::make_unique<IMessageBridge>(IMessageBridge::Options { context.settings, database, scripts });

    CreativeProviderInstaller::Options installer;
    installer.temporaryDirectory = std::filesystem::path(dataDirectory) / "run" / "installer";
    installer.pinnedSHA256 = CreativeProviderInstaller::catalogueSHA256();
    auto* log = context.log;
    installer.onPhase = [log](const std::string& providerID, const ProviderInstallPhase& phase) {
        log->emit(Severity::info, "[Installer] " + providerID + " " + toJson(phase).dump());
    };
    context.creativeInstaller = std::make_unique<CreativeProviderInstaller>(std::move(installer));
}

TurnSideEffectServices sideEffectsFor(const BrainContext& context)
{
    TurnSideEffectServices sideEffects;
    sideEffects.desktopMode = context.desktopMode;
    sideEffects.eventStream = std::make_shared<StreamStoreEventWriter>(*context.stream);
    sideEffects.log = context.log;
    sideEffects.distiller = std::make_shared<MemoryRouterDistiller>(*context.memoryRouter);
    return sideEffects;
}

ChatTurnServices chatServicesFor(const BrainContext& context)
{
    ChatTurnServices services;
    services.ollamaManager = context.ollama;
    services.installedModels = std::make_shared<InstalledModelCache>(InstalledModelCache::tagsFetch(context.ollama->baseURL()));
    services.apiKey = context.environment.cloudAPIKeyVariable;
    // Only the key the user stored: the environment's was read once, above.
    auto* apiKeys = context.apiKeys.get();
    services.storedAPIKey = [apiKeys] {
        auto keys = apiKeys->getAllAPIKeys();
        auto found = keys.find(std::string(cloudKeyName));
        return found == keys.end() ? std::string() : found->second;
    };
    auto* appConfig = context.appConfig.get();
    services.localOnlyMode = [appConfig] { return appConfig->localOnlyMode(); };
    services.usageStore = context.usage;
    services.immunePublisher = context.immunePublisher();
    TurnSideEffectServices sideEffects = sideEffectsFor(context);
    services.sideEffects = sideEffects;
    services.codingAgent.sideEffects = sideEffects;
    // The coding agent's switches live in this brain's settings, like every other.
    services.codingAgent.settings = context.settings;
    services.localRoad = chat::localRoadOver(context.ollama,
        LocalRoadServices {
            .toolHost = context.toolHost.get(),
            .toolLoop = chat::standardLocalToolLoop(),
            .capabilityBoundary = guardCapabilityBoundary(),
            .sideEffects = sideEffects,
            .settings = context.settings,
            .log = context.log,
            .traffic = context.ollamaTraffic.get(),
        });
    services.cloudRoad = chat::cloudRoadOver(CloudRoadServices {
        .clientOptions = context.endpoints.messagesAPI,
        .toolHost = context.toolHost.get(),
        .toolLoop = chat::standardCloudToolLoop(),
        .creationToolChoice = chat::creationToolChoice,
        .capabilityBoundary = guardCapabilityBoundary(),
        .replyFilter = cloudReplyFilter(),
        .confabulation = confabulationScreen(),
        .immunePublisher = context.immunePublisher(),
        .lessons = lessonsInto(*context.vectorMemory->index),
        .sideEffects = sideEffects,
        .usage = context.usage.get(),
        .log = context.log,
    });
    auto* workingState = context.continuity->workingState.get();
    services.continuityPreamble = [workingState](std::string_view agentId) { return workingState->continuityPreamble(agentId); };
    auto* workerModels = context.workerModels.get();
    services.coderModel = [workerModels] { return workerModels->resolve(memory::WorkerRole::code); };
    return services;
}

std::vector<LocalModelInfo> localChatModels(OllamaManager& ollama)
{
    std::vector<LocalModelInfo> models;
    for (const auto& model : ollama.availableModelsPayload())
        models.push_back({ model.value("id", ""), model.value("name", ""), model.value("tier", "") });
    return models;
}

void addPeripheryServices(GatewayServices& services, const BrainContext& context, const BrainOptions& options)
{
    auto ffmpeg = context.ffmpeg;
    services.ffmpegBinaryResolver = [ffmpeg] { return ffmpeg->resolveBinary(); };
    auto& periphery = services.periphery;
    periphery.settings = context.settings;
    periphery.log = context.log;
    std::error_code error;
    periphery.currentDirectory = std::filesystem::current_path(error).string();
    periphery.scratchRoot = std::filesystem::temp_directory_path(error);
    periphery.speech = options.speech;
    periphery.creations = std::make_shared<CreationsStore>(context.paths.dataDirectory, options.imageLibrary);
    if (options.rebuild) {
        periphery.rebuild = options.rebuild;
    } else {
        auto rebuild = context.rebuild;
        periphery.rebuild = [rebuild](const std::string& workDirectory) { rebuild->trigger(workDirectory); };
    }
}

// The library routes read the memory this brain opened; dreaming is not part
// of the brain, so its route answers 503.
LibraryRouteServices libraryServicesFor(const BrainContext& context)
{
    LibraryRouteServices library;
    if (context.vectorMemory) {
        library.index = context.vectorMemory->index.get();
        library.store = context.vectorMemory->store.get();
    }
    if (context.memory) {
        library.engine = context.memory->zuz.get();
        library.mentions = context.memory->mentions.get();
    }
    library.stream = context.stream.get();
    library.army = context.army.get();
    library.log = context.log;
    library.version = std::string(trimSpaces(config::KIVVersion::current));
    library.ollamaBaseURL = context.endpoints.ollamaBaseURL;
    library.reflection = reflectionServicesFor(context);
    if (auto* stats = context.memoryStats.get()) {
        library.statisticsSnapshot = [stats](int64_t windowDays) { return stats->snapshot(windowDays).toJson(); };
        library.renderStatisticsMarkdown = [](const json::Value& snapshot) {
            auto decoded = memory::MemoryStats::Snapshot::fromJson(snapshot);
            return decoded ? memory::MemoryStats::renderMarkdown(*decoded) : std::string();
        };
    }
    if (auto* portrait = context.memoryIntrospection.get()) {
        library.introspect = [portrait, url = context.endpoints.ollamaBaseURL](const IntrospectionSettings& settings, bool forceFresh) {
            return portrait->synthesize(portraitOptions(settings, url), forceFresh).toJson();
        };
    }
    return library;
}

// Each memory route family gets its own services.
void addMemoryRouteServices(GatewayServices& services, const BrainContext& context)
{
    auto* index = context.vectorMemory ? context.vectorMemory->index.get() : nullptr;
    auto* feed = context.memorySyncFeed.get();
    auto* stream = context.stream.get();
    services.memoryContext = { index, feed, stream };
    services.memoryFederation = { index, feed, context.federationTrust.get() };
    services.memoryRoutes.index = index;
    services.memoryRoutes.feed = feed;
    services.memoryRoutes.health = context.memoryHealth.get();
    services.memoryRoutes.army = context.army.get();
    services.memoryEngine.engine = context.memory ? context.memory->zuz.get() : nullptr;
    if (context.memoryRouter)
        services.memoryRoutes.router = routerCallsFor(*context.memoryRouter);
    if (feed) {
        services.health.latestZuZCursor = [feed, stream] {
            return ZuZCursor::current({ [feed] { return feed->latestSeq(); }, [stream] { return stream ? stream->latestSeq() : 0; },
                [feed] { return feed->latestTombSeq(); } });
        };
    }
}

// The account's full name (the first field of its comment) and login name.
std::pair<std::string, std::string> accountNames()
{
    struct passwd* entry = ::getpwuid(::getuid());
    if (!entry)
        return {};
    std::string gecos = entry->pw_gecos ? entry->pw_gecos : "";
    return { text::trimmedWhitespace(gecos.substr(0, gecos.find(','))), entry->pw_name ? entry->pw_name : "" };
}

// What memory knows of the user for each chat turn, read from the real stores.
chat::UserContextSources userContextSourcesFor(const BrainContext& context)
{
    chat::UserContextSources sources;
    sources.index = context.vectorMemory ? context.vectorMemory->index.get() : nullptr;
    sources.stream = context.stream.get();
    sources.engine = context.memory ? context.memory->zuz.get() : nullptr;
    const auto* settings = &context.settings;
    sources.digestEnabled = [settings] { return settings->boolForKey("kiv.brain.userDigestEnabled"); };
    std::tie(sources.fullUserName, sources.shortUserName) = accountNames();
    if (auto* stats = context.memoryStats.get())
        sources.weeklyStats = [stats] { return weeklyStatsMarkdown(*stats); };
    if (auto* portrait = context.memoryIntrospection.get()) {
        sources.portrait = [portrait, url = context.endpoints.ollamaBaseURL]() -> std::optional<chat::UserContextSources::Portrait> {
            auto result = portrait->synthesize(portraitOptions({}, url), false);
            return chat::UserContextSources::Portrait { std::move(result.synthesis), std::move(result.uncertainties) };
        };
    }
    return sources;
}

GatewayServices routeServicesFor(const BrainContext& context, const BrainOptions& options)
{
    GatewayServices services;
    services.conversationStore = context.conversationStore;
    services.agentRegistry = context.agentRegistry;
    services.gatewayToken = context.environment.gatewayToken;
    services.tokenVerifier = options.tokenVerifier;
    services.pairingRouter = options.pairingRouter;
    services.health.musicAPIKeyResolver = options.musicAPIKeyResolver;
    auto* appConfig = context.appConfig.get();
    services.allowedOrigins = [appConfig] { return appConfig->allowedCORSOrigins(); };
    auto ollama = context.ollama;
    auto localModels = context.healthLocalModels;
    services.health.availableLocalModels = [localModels] { return localModels->get(); };
    services.desktopMode = context.desktopMode;
    services.meshStatus = context.meshStatus.get();
    services.activityFeed = context.activityFeed;
    services.toolHost = context.toolHost.get();
    services.turnEventBus = context.turnEvents.get();
    services.chat = chatServicesFor(context);
    services.chat.userContext = options.userContext ? options.userContext : chat::userContextEnricher(userContextSourcesFor(context));
    services.turns = context.turns;
    if (context.foreman)
        services.foreman = std::make_shared<ForemanTaskSource>(context.foreman);
    services.foremanRoutes = { context.foreman.get(), context.immuneBus.get(), nullptr };
    addPeripheryServices(services, context, options);
    auto ffmpegBinary = context.healthFFmpegBinary;
    services.health.ffmpegBinary = [ffmpegBinary] { return ffmpegBinary->get(); };
    services.continuity = context.continuity.get();
    services.mcpForge = std::make_shared<MCPForgeEndpoint>(*context.toolHost, context.turns, options.mcpToolDeadline);
    services.webProjectsRoot = webProjectsRootFor(context, options);
    services.publishedModulesRoot = context.paths.dataDirectory + "/published-modules";
    services.memoryIndex = context.vectorMemory ? context.vectorMemory->index.get() : nullptr;
    services.library = libraryServicesFor(context);
    addMemoryRouteServices(services, context);
    return services;
}

} // namespace

BrainEnvironment BrainEnvironment::read()
{
    BrainEnvironment environment;
    if (const char* key = std::getenv(cloudKeyName.data()))
        environment.cloudAPIKeyVariable = std::string(key);
    environment.bindHost = BrainConfig::bindHost();
    environment.gatewayToken = BrainConfig::gatewayToken();
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
        environment.runtimeDirectory = std::string(runtime);
    return environment;
}

ImmunePublisher BrainContext::immunePublisher() const
{
    auto* bus = immuneBus.get();
    return [bus](ImmuneEventReport report) {
        bus->publish(immune::ImmuneSource(static_cast<int>(report.source)), immune::ImmuneSeverity(static_cast<int>(report.severity)),
            std::move(report.kind), std::move(report.message), std::move(report.context));
    };
}

BrainContext::BrainContext(defaults::UserDefaults settingsDomain)
    : settings(std::move(settingsDomain))
{
}

BrainContext::~BrainContext() = default;

Expected<std::unique_ptr<Brain>> Brain::create(BrainOptions options)
{
    // A log scrubbing rule that does not compile would let its secret through.
    KIV_TRY(BrainLog::checkRedactions());
    auto context = KIV_TRY(buildContext(options));
    context->healthLocalModels = std::make_shared<LatestValue<std::vector<LocalModelInfo>>>(
        [ollama = context->ollama] { return localChatModels(*ollama); });
    context->healthFFmpegBinary = std::make_shared<LatestValue<std::optional<std::string>>>(
        [ffmpeg = context->ffmpeg] { return ffmpeg->resolveBinary(); });
    std::shared_ptr<BrainRoutes> routes;
    auto gateway = options.gateway;
    if (!gateway) {
        routes = std::make_shared<BrainRoutes>(routeServicesFor(*context, options));
        GatewayOptions gatewayOptions;
        gatewayOptions.host = std::string(BrainConfig::host);
        gatewayOptions.bindHost = context->environment.bindHost;
        gatewayOptions.port = options.port;
        gateway = std::make_shared<GatewayServer>(std::move(gatewayOptions), routes);
    }
    return std::unique_ptr<Brain>(new Brain(std::move(options), std::move(context), std::move(routes), std::move(gateway)));
}

Brain::Brain(BrainOptions options, std::unique_ptr<BrainContext> context, std::shared_ptr<BrainRoutes> routes,
    std::shared_ptr<GatewayServer> gateway)
    : m_options(std::move(options))
    , m_context(std::move(context))
    , m_routes(std::move(routes))
    , m_gateway(std::move(gateway))
{
}

Brain::~Brain()
{
    stopBackgroundWork();
    // The gateway goes before the services its routes borrow from the context.
    m_gateway.reset();
}

const GatewayServices* Brain::routeServices() const
{
    return m_routes ? &m_routes->services() : nullptr;
}

BrainExpected<void> Brain::start()
{
    std::lock_guard lock(m_mutex);
    for (int attempt = 1;; ++attempt) {
        auto started = m_gateway->start();
        if (started)
            break;
        if (started.error().kind != BrainError::Kind::portInUse)
            return started;
        if (attempt == listenAttempts) {
            log().emit(Severity::error,
                fmt::format("Brain failed to start — port {} in use. Quit other Brain instances and retry.", started.error().port));
            return started;
        }
        std::this_thread::sleep_for(m_options.listenRetryDelay);
    }
    auto port = m_gateway->boundPort().value_or(m_gateway->port());
    log().emit(Severity::info,
        fmt::format("Brain online — gateway listening on {}:{} (callers dial {})", m_gateway->bindHost(), port, m_gateway->host()));
    loadAgents();
    startToolBootstrap();
    initializeMemorySubsystems();
    initializeMemoryRouter();
    startMemoryMigrations();
    m_context->distillation->registerCronJob();
    registerContinuityExtractors();
    registerDrevnDispatcher();
    log().emit(Severity::info, "✓ Drevn: harness dispatcher registered");
    registerChannelBridges();
    registerPricingMissPublisher();
    log().emit(Severity::info, "✓ ModelPricing miss-publisher → ImmuneBus wired");
    startIMessageBridge();
    // Asking the model server and loading a model take seconds to minutes:
    // start-up does not wait for them.
    m_startupWork = std::jthread([this](std::stop_token stop) {
        // A model server answering something unexpected must not end the process.
        try {
            announceLocalModels();
            refreshHealthSources();
            prewarmLocalChatModel(stop);
            keepHealthSourcesFresh(stop);
        } catch (const std::exception& error) {
            log().emit(Severity::error, std::string("Brain: start-up model work failed — ") + error.what());
        }
    });
    return {};
}

void Brain::loadAgents()
{
    // Personas load after the listener is up, so a slow agents folder never
    // holds the port closed; a failure leaves the built-in agents' fall-back.
    auto loaded = m_context->agentRegistry->loadAll();
    if (!loaded) {
        log().emit(Severity::error, "Brain: agent loading failed — " + loaded.error().message);
        return;
    }
    log().emit(Severity::info, fmt::format("Loaded {} agents.", m_context->agentRegistry->count()));
}

void Brain::initializeMemorySubsystems()
{
    initializeVectorMemory();
    for (const auto& line : m_context->memory->initializeSubsystems())
        log().emit(Severity::info, line);
    initializeStreamStore();
}

void Brain::initializeMemoryRouter()
{
    m_context->memoryRouter->initialize();
    log().emit(Severity::info, "✓ MemoryRouter: exchange intake ready");
}

void Brain::registerDrevnDispatcher()
{
    // Repairs go to the coding-agent queue; until one runs here there is no
    // agent to hand a repair to, and the triage loop records none as made.
    m_context->triage->registerDispatcher(
        [](const std::string&, const std::string&, std::chrono::seconds, std::stop_token) { return std::optional<std::string>(); });
}

void Brain::registerChannelBridges()
{
    auto* channels = m_context->channels.get();
    m_context->immuneChannelBridge = std::make_unique<immune::ImmuneChannelBridge>(
        *m_context->immuneBus, [channels](std::string_view channel, const json::Value& payload) { channels->publish(std::string(channel), payload); });
    log().emit(Severity::info, "✓ ImmuneBus → ChannelRegistry bridge: immune.event channel live");
    m_context->turnEvents->registerChannelBridge(
        [channels](const conversation::Turn& turn) { channels->publish("chats.turn", conversation::turnChannelPayload(turn)); });
    log().emit(Severity::info, "✓ TurnEventBus → ChannelRegistry bridge: chats.turn channel live");
}

void Brain::registerPricingMissPublisher()
{
    // The miss tracker is one per process, like the price table it guards.
    ModelPricing::registerMissPublisher(ModelPricing::immuneBusPublisher(m_context->immunePublisher()));
}

void Brain::initializeVectorMemory()
{
    for (const auto& line : m_context->vectorMemory->initialize())
        log().emit(Severity::info, line);
}

void Brain::initializeStreamStore()
{
    m_context->stream->initialize();
    log().emit(Severity::info, fmt::format("✓ StreamStore: {} entries loaded", m_context->stream->count()));
}

void Brain::registerContinuityExtractors()
{
    auto model = localExtractorModel(m_context->ollama);
    auto& continuity = *m_context->continuity;
    continuity.sessionDigester->registerSummarizer(model);
    log().emit(Severity::info, "✓ SessionDigester: summarizer registered");
    continuity.episodeTagger->registerTagger(model);
    log().emit(Severity::info, "✓ EpisodeTagger: tagger registered");
    continuity.goalExtractor->registerExtractor(model);
    log().emit(Severity::info, "✓ GoalExtractor: extractor registered");
}

void Brain::startToolBootstrap()
{
    // Local-only mode is announced on the process's centre, where the
    // program's settings post it.
    auto& bootstrap = *m_context->toolBootstrap;
    bootstrap.observeLocalOnlyMode(notify::NotificationCenter::defaultCenter());
    bootstrap.registerBuiltins();
}

void Brain::startIMessageBridge()
{
    if (!m_context->iMessage->isEnabled())
        return;
    m_context->iMessage->start(m_options.iMessageReply);
}

void Brain::refreshHealthSources()
{
    m_context->healthLocalModels->refresh();
    m_context->healthFFmpegBinary->refresh();
}

void Brain::keepHealthSourcesFresh(std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
        std::unique_lock lock(mutex);
        if (wake.wait_for(lock, stop, healthRefreshInterval, [] { return false; }) || stop.stop_requested())
            return;
        lock.unlock();
        refreshHealthSources();
    }
}

void Brain::announceLocalModels()
{
    auto& ollama = *m_context->ollama;
    if (!ollama.isRunning())
        return;
    auto models = ollama.fetchModels();
    log().emit(Severity::info, fmt::format("Brain: Ollama is running with {} models available", models.size()));
}

void Brain::prewarmLocalChatModel(std::stop_token stop)
{
    auto& ollama = *m_context->ollama;
    auto installed = ollama.models();
    if (installed.empty() || stop.stop_requested())
        return;
    auto lead = m_context->agentRegistry->get(std::string(leadPersonaID));
    std::string preferred(text::trimmed(lead ? lead->preferredModel : std::string_view(), text::kSpacesAndTabs));
    auto isLocalChatModel = [](const std::string& model) {
        return !SmartRouter::isCloudModelName(model) && !OllamaManager::isEmbeddingModel(model);
    };
    bool usable = !preferred.empty() && isLocalChatModel(preferred) && std::ranges::find(installed, preferred) != installed.end();
    std::string chosen = preferred;
    if (!usable) {
        auto fallback = std::ranges::find_if(installed, isLocalChatModel);
        if (fallback == installed.end())
            return;
        chosen = *fallback;
        log().emit(Severity::warn, fmt::format("Prewarm: vello.preferredModel={} not usable locally — falling back to {}", preferred, chosen));
    }
    ollama.setActiveModel(chosen);
    m_context->desktopMode->setCurrentLocalModelMirror(chosen);
    log().emit(Severity::info, "✓ Prewarm + active-model lock: " + chosen);
}

void Brain::distillConversationNow(const Uuid& conversationId)
{
    m_context->distillation->distillConversationNow(conversationId);
}

void Brain::setActiveLocalModel(std::string_view name)
{
    std::string trimmed(text::trimmed(name, text::kSpacesAndTabs));
    if (trimmed.empty())
        return;
    m_context->ollama->setActiveModel(trimmed);
    m_context->desktopMode->setCurrentLocalModelMirror(trimmed);
}

void Brain::startMemoryMigrations()
{
    constexpr int64_t embeddingMigrationBatchSize = 16;
    std::string legacyFolder = m_context->paths.supportDirectory;
    auto* context = m_context.get();
    m_memoryMigrations = std::jthread([context, legacyFolder](std::stop_token stop) {
        auto& settings = context->settings;
        memory::LegacyVectorsImport legacy(legacyFolder + "/memory/vectors.db", context->vectorMemory->store->dbPath(),
            { [&settings] { return settings.boolForKey(memory::LegacyVectorsImport::kCompletionKey); },
                [&settings] { (void)settings.setBool(memory::LegacyVectorsImport::kCompletionKey, true); } });
        legacy.runIfNeeded();
        if (stop.stop_requested())
            return;
        // A failed migration is tried again at the next start.
        (void)memory::EmbeddingModelMigration::migrate(context->vectorMemory->modelConfig->current(), embeddingMigrationBatchSize,
            context->endpoints.ollamaBaseURL, context->vectorMemory->store->dbPath());
        if (stop.stop_requested())
            return;
        // The army seeds an empty library once the stores are migrated.
        context->army->start();
        if (stop.stop_requested())
            return;
        context->memoryUpkeep->start();
        context->log->emit(Severity::info,
            fmt::format("✓ ZuZ·Watcher: upkeep started (health check every {}s)",
                std::chrono::duration_cast<std::chrono::seconds>(memory::MemoryUpkeep::kWatcherInterval).count()));
        context->memoryHealthMonitor->start();
        context->log->emit(Severity::info,
            fmt::format("✓ MemoryHealthMonitor: polling every {}s",
                std::chrono::duration_cast<std::chrono::seconds>(memory::MemoryHealthMonitor::kPollInterval).count()));
    });
}

void Brain::stopBackgroundWork()
{
    m_context->iMessage->stop();
    m_context->distillation->stop();
    if (m_memoryMigrations.joinable()) {
        m_memoryMigrations.request_stop();
        m_memoryMigrations.join();
    }
    // Started only by the migrations thread, which has ended.
    m_context->memoryHealthMonitor->stop();
    m_context->memoryUpkeep->stop();
    m_context->turns->drain();
    if (m_startupWork.joinable()) {
        m_startupWork.request_stop();
        m_startupWork.join();
    }
}

void Brain::stop()
{
    std::lock_guard lock(m_mutex);
    m_gateway->stop();
    stopBackgroundWork();
    log().emit(Severity::info, "Brain offline");
}

bool Brain::isRunning() const
{
    return m_gateway->isRunning();
}

} // namespace kiv::brain
