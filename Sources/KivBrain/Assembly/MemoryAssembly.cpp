#include "KivBrain/Assembly/MemoryAssembly.h"

#include "KivBrain/Assembly/ModelAssembly.h"
#include "KivBrain/Models/EmbeddingModelNames.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Gateway/FederationTrustStore.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivBrain/Routes/BackupNotices.h"
#include "KivBrain/Routes/MemoryRouteAnswers.h"
#include "KivBrain/ZuZ/ZuZCursor.h"
#include "KivBase/ThreadScheduler.h"
#include "KivConfig/AppConfig.h"
#include "KivConfig/KIVVersion.h"
#include "KivImmune/ImmuneBus.h"
#include "KivLLM/LLMBridgeRegistry.h"
#include "KivMemory/Army/WorkerModelQuery.h"
#include "KivMemory/Army/WorkerModelResolver.h"
#include "KivMemory/Army/ZuVUraz.h"
#include "KivMemory/Consolidation/ConsciousnessLoop.h"
#include "KivMemory/Consolidation/DreamSynthesis.h"
#include "KivMemory/Consolidation/MemoryReflection.h"
#include "KivMemory/Consolidation/RadazurDream.h"
#include "KivMemory/Consolidation/RadazurReflect.h"
#include "KivMemory/Consolidation/ZuZDistillation.h"
#include "KivMemory/Index/MemoryIndexPorts.h"
#include "KivMemory/MemoryFiles.h"
#include "KivMemory/MemoryHealth.h"
#include "KivMemory/MemoryStores.h"
#include "KivMemory/Relational/EntityGraph.h"
#include "KivMemory/Migrations/EmbeddingModelMigration.h"
#include "KivMemory/Migrations/EncoderCatchUp.h"
#include "KivMemory/Migrations/LegacyVectorsImport.h"
#include "KivMemory/Router/MemoryIntrospection.h"
#include "KivMemory/Router/MemoryRouter.h"
#include "KivMemory/Router/MemoryStats.h"
#include "KivMemory/Stream/StreamStore.h"
#include "KivMemory/Upkeep/MemoryHealthMonitor.h"
#include "KivMemory/Upkeep/MemoryUpkeep.h"
#include "KivMemory/Vector/MemorySyncFeed.h"
#include "KivMemory/VectorMemory.h"
#include "KivMemory/Vector/MemoryRecords.h"
#include "KivMemory/Vector/VectorStore.h"
#include "KivSQLite/Database.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <tuple>

#include <pwd.h>
#include <unistd.h>

namespace kiv::brain {

namespace {

constexpr std::int64_t embeddingMigrationBatchSize = 16;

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

// The memory workers write their lines into the brain's log.
memory::ArmyLogSink armyLogSink(BrainLog* log)
{
    return [log](memory::ArmyLogLevel level, std::string_view subsystem, std::string_view message) {
        if (level == memory::ArmyLogLevel::plain)
            return log->emitDebug([message] { return std::string(message); });
        std::string line = fmt::format("[{}] {}", subsystem, message);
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

// The librarian links every two entities one extracted memory names.
constexpr std::string_view coMentionPredicate = "related_to";
constexpr double coMentionConfidence = 0.6;
constexpr std::string_view coMentionSource = "co-occurrence";

std::function<void(const std::vector<memory::CoMentionLink>&)> entityLinksInto(memory::EntityGraph* graph)
{
    if (!graph)
        return {};
    return [graph](const std::vector<memory::CoMentionLink>& links) {
        // A link the file refused is logged by the graph; the librarian links
        // the entities again when a memory names them next.
        for (const auto& link : links)
            (void)graph->add({ .subject = link.subject,
                .predicate = std::string(coMentionPredicate),
                .object = link.object,
                .confidence = coMentionConfidence,
                .source = std::string(coMentionSource) });
    };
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
    calls.removeMemory = [&router](std::int64_t id) { return router.removeMemory(id); };
    calls.triggerRepair = [&router] { router.triggerRepair(); };
    calls.droppedExchanges = [&router] { return router.droppedExchangeCount(); };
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
class MemoryRouterDistiller final : public chat::ExchangeDistiller {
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

// The account's full name (the first field of its comment) and login name.
std::pair<std::string, std::string> accountNames()
{
    struct passwd* entry = ::getpwuid(::getuid());
    if (!entry)
        return {};
    std::string gecos = entry->pw_gecos ? entry->pw_gecos : "";
    return { text::trimmedWhitespace(gecos.substr(0, gecos.find(','))), entry->pw_name ? entry->pw_name : "" };
}

// How the memory's prompts name the user: the full name, else the login name.
std::string accountName()
{
    auto [fullName, loginName] = accountNames();
    return fullName.empty() ? loginName : fullName;
}

} // namespace

MemoryAssembly::MemoryAssembly(BrainShared& shared)
    : m_shared(shared)
{
}

MemoryAssembly::~MemoryAssembly() { stop(); }

Expected<std::unique_ptr<MemoryAssembly>> MemoryAssembly::open(BrainShared& shared, const ModelAssembly& models)
{
    auto assembly = std::make_unique<MemoryAssembly>(shared);
    auto* bus = shared.immuneBus.get();
    memory::MemoryStores::Options storeOptions;
    storeOptions.events = [bus](const memory::MemoryEvent& event) {
        bus->publish(immune::ImmuneSource::runtime, immuneSeverityOf(event.severity), event.code, event.message, event.context);
    };
    assembly->stores = KIV_TRY(memory::MemoryStores::open(shared.layout.data, std::move(storeOptions)));

    // The vector memory's settings files live in the support folder.
    memory::VectorMemory::Options vectorOptions { shared.layout.data, shared.layout.support, shared.endpoints.ollamaBaseURL };
    // The user's graph substrate switch, read from the brain's settings on every recall.
    vectorOptions.readRadazurFlag = memory::RadazurSubstrateSwitch::readerOf(shared.settings);
    vectorOptions.setupBridge = shared.setupEmbeddingBridge.get();
    assembly->vectorMemory = memory::VectorMemory::make(std::move(vectorOptions));
    assembly->memoryIndex = std::make_shared<memory::MemoryIndexPorts>(*assembly->vectorMemory->index);
    assembly->watchMemoryFiles();
    assembly->followMemoriesWithBackups();
    // A model server that comes up late brings back its encoder, and with it
    // the stored memories' vectors, at the next recall.
    models.serverUp->set([embedding = assembly->vectorMemory->embedding.get()] { embedding->reprobe(); });
    assembly->makeEncoderCatchUp();
    assembly->makeWorkers(models);
    // The change feed's resident entries are the index's hot set.
    auto* index = assembly->vectorMemory->index.get();
    assembly->memorySyncFeed = std::make_unique<memory::MemorySyncFeed>(*assembly->vectorMemory->store, [index] {
        index->ensureLoaded();
        return index->allEntries();
    });
    assembly->federationTrust = std::make_unique<FederationTrustStore>();
    assembly->makeRouter();
    assembly->makeReflection();
    return assembly;
}

// The day's backup of the four memory files follows the memories: it is
// taken at start when the last one is from an earlier day, and by the first
// write of a memory, fact or entity each day, whichever file it goes to.
void MemoryAssembly::followMemoriesWithBackups()
{
    auto backUp = [records = stores->records.get(), log = m_shared.log] {
        if (auto taken = records->backUpIfDue(); !taken && log)
            log->emit(Severity::error, "[MemoryStore] the day's memory backup failed: " + taken.error().description());
    };
    backUp();
    auto backUpAfterWrite = [records = stores->records.get(), log = m_shared.log] {
        // The backup runs on the writer's thread, but it is no file the write's road reads.
        memory::ReachedFiles::Aside upkeep;
        if (auto taken = records->backUpAfterWrite(); !taken && log)
            log->emit(Severity::error, "[MemoryStore] the day's memory backup failed: " + taken.error().description());
    };
    vectorMemory->store->onMemoryWritten(backUpAfterWrite);
    stores->zuz->onFactWritten(backUpAfterWrite);
    stores->entities->onWritten(backUpAfterWrite);
}

// A memory file's reading for the one health every road asks: the state its
// store is in now (what its open or its last statement met), as a problem
// naming the file, its cause and fix.
memory::MemoryFileHealth::Reading MemoryAssembly::stateReading(std::string backups, std::string label, std::function<std::optional<sqlite::StoreState>()> state)
{
    return [backups = std::move(backups), label = std::move(label), state = std::move(state)]() -> std::optional<memory::MemoryFileProblem> {
        auto read = state();
        if (!read)
            return std::nullopt;
        return memory::storeProblem(*read, backups, label);
    };
}

// Each memory file tells the one health reading every road asks whether it
// can be read, naming it and its newest backup when it cannot.
void MemoryAssembly::watchMemoryFiles()
{
    using memory::MemoryFile;
    const auto backups = stores->records->paths().backupsDir;
    auto* vectors = vectorMemory->store.get();
    auto* facts = stores->zuz.get();
    auto* graph = stores->entities.get();
    auto* records = stores->records.get();
    auto* mentions = stores->mentions.get();
    const std::map<MemoryFile, std::function<std::optional<sqlite::StoreState>()>> states {
        { MemoryFile::vectors, [vectors] { return vectors->storeState(); } },
        { MemoryFile::facts, [facts] { return facts->storeState(); } },
        { MemoryFile::entityGraph, [graph] { return graph->storeState(); } },
        { MemoryFile::records, [records] { return records->storeState(); } },
        { MemoryFile::mentions, [mentions] { return mentions->storeState(); } },
    };
    // Each file's advice names the copies the backup makes of it, by the label the backup gives them.
    for (const auto& backedUp : memory::MemoryStores::backedUpFiles(m_shared.layout.data))
        memoryFiles->watch(backedUp.file, stateReading(backups, backedUp.label, states.at(backedUp.file)));
    if (auto problem = memoryFiles->problemWith(MemoryFile::records))
        m_shared.log->emit(Severity::error, "[MemoryStore] " + problem->text() + "; every other memory file serves meanwhile");
}

void MemoryAssembly::makeWorkers(const ModelAssembly& models)
{
    auto* tags = vectorMemory->tags.get();
    workerModels = std::make_unique<memory::WorkerModelResolver>([tags] { return tags->modelNames(); });
    workerQuery = std::make_unique<memory::WorkerModelQuery>(memory::WorkerModelQuery::Options {
        .ollamaBaseURL = m_shared.endpoints.ollamaBaseURL,
        .bridge = models.llmBridge.get(),
        .localOnlyMode = m_shared.localOnlyMode(),
        .log = armyLogSink(m_shared.log),
        .shutdown = m_workerShutdown,
        .installedModels = [tags] { return tags->modelNames(); },
        .isEmbeddingModel = isEmbeddingModelName,
    });
    memoryHealth = std::make_unique<memory::MemoryHealth>();
    army = std::make_unique<memory::ZuVUraz>(memory::ZuVUraz::Services {
        .memoryIndex = *memoryIndex,
        .resolver = *workerModels,
        .query = *workerQuery,
        .health = *memoryHealth,
        .settings = m_shared.settings,
        .installedModelNames = [tags] { return tags->modelNames(); },
        .linkEntities = entityLinksInto(stores->entities.get()),
        // The librarian's requests go to the upkeep's own thread.
        .startReflection = [upkeep = &memoryUpkeep] { if (*upkeep) (*upkeep)->requestReflection(); },
        .startRepairCycle = [upkeep = &memoryUpkeep] { if (*upkeep) (*upkeep)->requestRepairCycle(); },
        .log = armyLogSink(m_shared.log),
    });
    makeUpkeep();
}

// The repair cycle, deep deduplication and watcher over the army's index and
// models, and the health monitor of the memory write path.
void MemoryAssembly::makeUpkeep()
{
    memoryUpkeep = std::make_unique<memory::MemoryUpkeep>(memory::MemoryUpkeep::Options {
        .services = { *memoryIndex, *workerModels, *workerQuery, *army, armyLogSink(m_shared.log) },
        .tags = *vectorMemory->tags,
        .embeddingModelName = [config = vectorMemory->modelConfig.get()] { return config->current().name; },
    });
    memoryHealthMonitor = std::make_unique<memory::MemoryHealthMonitor>(memory::MemoryHealthMonitor::Services {
        .tags = *vectorMemory->tags,
        .resolver = *workerModels,
        .army = *army,
        .memoryIndex = *memoryIndex,
        .health = *memoryHealth,
    });
}

void MemoryAssembly::openDistillation(std::shared_ptr<conversation::ConversationStore> store, std::shared_ptr<Scheduler> timing)
{
    scheduler = timing ? std::move(timing) : std::make_shared<ThreadScheduler>();
    distillation = std::make_unique<memory::ZuZDistillation>(memory::ZuZDistillation::Services {
        .store = std::move(store),
        .extraction = { .query = *workerQuery,
            .resolver = workerModels.get(),
            .engine = stores->zuz.get(),
            .clock = *scheduler,
            .userName = accountName(),
            .log = armyLogSink(m_shared.log) },
        .scheduler = *scheduler,
        .cursorPath = m_shared.layout.distillCursorFile(),
        .log = armyLogSink(m_shared.log),
    });
}

void MemoryAssembly::openConsciousness(memory::StreamStore* stream, const std::shared_ptr<Scheduler>& timing)
{
    m_stream = stream;
    if (stream)
        memoryFiles->watch(memory::MemoryFile::stream,
            stateReading(stores->records->paths().backupsDir, "stream", [stream] { return stream->storeState(); }));
    auto* index = vectorMemory->index.get();
    dreamSynthesis = std::make_unique<memory::DreamSynthesis>(memory::DreamSynthesis::Services {
        .index = *index,
        .stream = stream,
        .query = *workerQuery,
        .userName = accountName(),
        .log = armyLogSink(m_shared.log) });
    weeklyDream = std::make_unique<memory::RadazurDream>(memory::RadazurDream::Services {
        .recentEntries = [index](time::TimePoint since, int64_t limit) { return index->recentEntries(since, limit); },
        .query = *workerQuery,
        .engine = stores->zuz.get(),
        .mentions = stores->mentions.get(),
        .log = armyLogSink(m_shared.log) });
    for (int loop = 0; loop < 3; ++loop)
        loopSchedulers.push_back(timing ? timing : std::make_shared<ThreadScheduler>());
    consciousness = std::make_unique<memory::ConsciousnessLoop>(memory::ConsciousnessLoop::Services {
        .index = *index,
        .entities = stores->entities.get(),
        .stream = stream,
        .upkeep = memoryUpkeep.get(),
        .reflection = *memoryReflection,
        .reflectPass = *reflectPass,
        .synthesis = *dreamSynthesis,
        .weeklyDream = *weeklyDream,
        .settings = m_shared.settings,
        .memoryEnabled = [config = m_shared.appConfig.get()] { return config->memoryEnabled(); },
        .timing = { *loopSchedulers[0], *loopSchedulers[1], *loopSchedulers[2] },
        .log = armyLogSink(m_shared.log) });
}

void MemoryAssembly::makeRouter()
{
    memory::MemoryRouter::Services services { *vectorMemory->index, *army };
    services.log = armyLogSink(m_shared.log);
    // A repair asked for over HTTP runs the upkeep's cycle, which throttles itself.
    services.repairCycle = [upkeep = memoryUpkeep.get()] {
        if (upkeep)
            upkeep->runRepairCycle();
    };
    memoryRouter = std::make_unique<memory::MemoryRouter>(std::move(services));
    memoryStats = std::make_unique<memory::MemoryStats>(*vectorMemory->index);
    memoryIntrospection = std::make_unique<memory::MemoryIntrospection>(*vectorMemory->index, stores->zuz.get());
}

// The memory reflection and the reflect pass over this brain's fact engine,
// mention graph and memory index, asking its local model server.
void MemoryAssembly::makeReflection()
{
    auto* engine = stores->zuz.get();
    memoryReflection = std::make_unique<memory::MemoryReflection>(memory::MemoryReflection::Services {
        .engine = engine, .query = *workerQuery, .settings = m_shared.settings, .log = armyLogSink(m_shared.log) });
    reflectPass = std::make_unique<memory::RadazurReflect>(memory::RadazurReflect::Services {
        .recentEntries = [index = vectorMemory->index.get()](time::TimePoint since, int64_t limit) { return index->recentEntries(since, limit); },
        .query = *workerQuery,
        .engine = engine,
        .mentions = stores->mentions.get(),
        .log = armyLogSink(m_shared.log) });
}

ReflectionServices MemoryAssembly::reflectionServices() const
{
    auto* reflection = memoryReflection.get();
    auto* pass = reflectPass.get();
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

void MemoryAssembly::startHotSetLoad()
{
    m_hotSetLoad = std::jthread([index = vectorMemory->index.get()] {
        index->initialize();
        index->ensureLoaded();
    });
}

void MemoryAssembly::start()
{
    auto& log = *m_shared.log;
    // A store that loaded is bookkeeping; one that did not is for the person.
    const auto report = [log = m_shared.log](const std::string& line) { log->emit(line.find("] ✗ ") == std::string::npos ? Severity::debug : Severity::info, line); };
    // Each statement of an open would wait out another program's lock in
    // turn: a held file opens on a thread of its own once it is let go, and
    // its routes answer that it waits meanwhile.
    std::vector<HeldFile> held;
    const auto openOrHold = [&](memory::MemoryFile file, const std::string& path, std::function<void()> open) {
        if (!sqlite::isWriteLockedElsewhere(path)) {
            open();
            return;
        }
        memoryFiles->noteHeld(file, path);
        log.emit(Severity::warn, "[MemoryStore] " + memory::heldFile(path).text() + "; it opens once that program lets go");
        held.push_back({ file, path, std::move(open) });
    };
    openOrHold(memory::MemoryFile::vectors, vectorMemory->store->dbPath(), [memory = vectorMemory.get(), report] {
        for (const auto& line : memory->initialize())
            report(line);
    });
    if (!sqlite::isWriteLockedElsewhere(stores->zuz->dbPath()) && !sqlite::isWriteLockedElsewhere(stores->entities->dbPath())) {
        for (const auto& line : stores->initializeSubsystems())
            report(line);
    } else {
        openOrHold(memory::MemoryFile::facts, stores->zuz->dbPath(), [facts = stores->zuz.get()] { facts->initialize(); });
        openOrHold(memory::MemoryFile::entityGraph, stores->entities->dbPath(), [graph = stores->entities.get()] { graph->initialize(); });
    }
    // SQLite opens and reads a file another program holds for writing: such
    // a file is named waiting all the same until that program lets go.
    openOrHold(memory::MemoryFile::records, stores->records->paths().dbPath, [] {});
    openOrHold(memory::MemoryFile::mentions, stores->mentions->dbPath(), [] {});
    if (m_stream)
        openOrHold(memory::MemoryFile::stream, m_stream->databasePath(), [] {});
    if (held.empty())
        return;
    m_heldFiles = std::jthread([this, held = std::move(held)](std::stop_token stop) { openOnceLetGo(held, stop); });
}

void MemoryAssembly::openOnceLetGo(const std::vector<HeldFile>& held, std::stop_token stop)
{
    constexpr auto lockPoll = std::chrono::milliseconds(250);
    std::mutex waiting;
    std::condition_variable_any stopped;
    for (const auto& file : held) {
        while (sqlite::isWriteLockedElsewhere(file.path)) {
            std::unique_lock lock(waiting);
            (void)stopped.wait_for(lock, stop, lockPoll, [] { return false; });
            if (stop.stop_requested())
                return;
        }
        file.open();
        memoryFiles->noteOpened(file.file);
        m_shared.log->emit(Severity::info, "[MemoryStore] " + file.path + " is open: the program that held it let go");
    }
}

void MemoryAssembly::startIntake()
{
    memoryRouter->initialize();
    m_shared.log->emit(Severity::debug, "[MemoryRouter] exchange intake ready");
    startMigrations();
    distillation->registerCronJob();
}

// Memories stored while the model server was away carry the built-in
// encoder's vectors; once the index follows the server's encoder again they
// are made again in this run, and keyword search finds them meanwhile.
void MemoryAssembly::makeEncoderCatchUp()
{
    auto* memory = vectorMemory.get();
    m_encoderCatchUp = std::make_shared<memory::EncoderCatchUp>([memory, url = m_shared.endpoints.ollamaBaseURL] {
        const auto target = memory->modelConfig->current();
        if (memory->embedding->activeEncoderID() != target.name)
            return;
        // A failed run (the server went away again) is asked for again at the next change.
        (void)memory::EmbeddingModelMigration::migrate(target, embeddingMigrationBatchSize, url, memory->store->dbPath(), {},
            [tags = memory->tags.get(), model = target.name] { return tags->isModelAvailable(model); });
    });
    memory->index->onEncoderChanged([catchUp = std::weak_ptr(m_encoderCatchUp)] {
        if (auto running = catchUp.lock())
            running->request();
    });
}

void MemoryAssembly::startMigrations()
{
    m_migrations = std::jthread([this](std::stop_token stop) {
        // The migrations and the upkeep read the whole memory file through
        // the store recall reads from: the hot set goes first (waiting for
        // the load under way, if there is one).
        vectorMemory->index->ensureLoaded();
        if (stop.stop_requested())
            return;
        auto& settings = m_shared.settings;
        memory::LegacyVectorsImport legacy(m_shared.layout.legacyVectorsDatabase(), vectorMemory->store->dbPath(),
            { [&settings] { return settings.boolForKey(memory::LegacyVectorsImport::kCompletionKey); },
                [&settings] { (void)settings.setBool(memory::LegacyVectorsImport::kCompletionKey, true); } });
        // The import writes through a connection of its own.
        if (legacy.runIfNeeded() > 0)
            vectorMemory->store->refreshSequences();
        if (stop.stop_requested())
            return;
        // A failed migration is tried again at the next start; a server
        // without the model would only fail every row.
        const auto target = vectorMemory->modelConfig->current();
        (void)memory::EmbeddingModelMigration::migrate(target, embeddingMigrationBatchSize, m_shared.endpoints.ollamaBaseURL,
            vectorMemory->store->dbPath(), {}, [tags = vectorMemory->tags.get(), model = target.name] { return tags->isModelAvailable(model); });
        if (stop.stop_requested())
            return;
        // The army seeds an empty library once the stores are migrated.
        army->start();
        if (stop.stop_requested())
            return;
        memoryUpkeep->start();
        m_shared.log->emit(Severity::debug,
            fmt::format("[ZuZ·Watcher] upkeep started (health check every {}s)",
                std::chrono::duration_cast<std::chrono::seconds>(memory::MemoryUpkeep::kWatcherInterval).count()));
        memoryHealthMonitor->start();
        m_shared.log->emit(Severity::debug,
            fmt::format("[MemoryHealthMonitor] polling every {}s",
                std::chrono::duration_cast<std::chrono::seconds>(memory::MemoryHealthMonitor::kPollInterval).count()));
        // The loop's first waits begin once the memory is loaded.
        if (consciousness)
            consciousness->start();
    });
}

void MemoryAssembly::stop()
{
    if (m_heldFiles.joinable()) {
        m_heldFiles.request_stop();
        m_heldFiles.join();
    }
    // A dream under way hears of the stop before its model call is cancelled.
    if (consciousness)
        consciousness->beginStopping();
    // A dream or distillation waiting on the model server stops waiting.
    m_workerShutdown->cancel();
    if (m_encoderCatchUp)
        m_encoderCatchUp->stop();
    m_lateRecalls->joinAll();
    if (m_hotSetLoad.joinable())
        m_hotSetLoad.join();
    if (distillation)
        distillation->stop();
    if (m_migrations.joinable()) {
        m_migrations.request_stop();
        m_migrations.join();
    }
    // Started only by the migrations thread, which has ended.
    if (consciousness)
        consciousness->stop();
    if (memoryHealthMonitor)
        memoryHealthMonitor->stop();
    if (memoryUpkeep)
        memoryUpkeep->stop();
}

std::string MemoryAssembly::embeddingSettingsFile() const
{
    return vectorMemory->modelConfig->persistencePath();
}

std::shared_ptr<chat::ExchangeDistiller> MemoryAssembly::exchangeDistiller() const
{
    return std::make_shared<MemoryRouterDistiller>(*memoryRouter);
}

chat::UserContextSources MemoryAssembly::userContextSources(memory::StreamStore* stream) const
{
    chat::UserContextSources sources;
    sources.index = vectorMemory->index.get();
    sources.stream = stream;
    sources.engine = stores->zuz.get();
    sources.lateRecalls = m_lateRecalls;
    const auto* settings = &m_shared.settings;
    sources.digestEnabled = [settings] { return settings->boolForKey("kiv.brain.userDigestEnabled"); };
    std::tie(sources.fullUserName, sources.shortUserName) = accountNames();
    sources.weeklyStats = [stats = memoryStats.get()] { return weeklyStatsMarkdown(*stats); };
    sources.portrait = [portrait = memoryIntrospection.get(), url = m_shared.endpoints.ollamaBaseURL]() -> std::optional<chat::UserContextSources::Portrait> {
        auto result = portrait->synthesize(portraitOptions({}, url), false);
        return chat::UserContextSources::Portrait { std::move(result.synthesis), std::move(result.uncertainties) };
    };
    return sources;
}

// The library routes read the memory this brain opened and dream with its
// dream synthesis.
LibraryRouteServices MemoryAssembly::libraryServices(memory::StreamStore* stream) const
{
    LibraryRouteServices library;
    library.index = vectorMemory->index.get();
    library.store = vectorMemory->store.get();
    library.engine = stores->zuz.get();
    library.mentions = stores->mentions.get();
    library.stream = stream;
    library.army = army.get();
    library.log = m_shared.log;
    library.version = std::string(text::trimmedHorizontalSpace(config::KIVVersion::current));
    library.ollamaBaseURL = m_shared.endpoints.ollamaBaseURL;
    library.reflection = reflectionServices();
    if (auto* synthesis = dreamSynthesis.get())
        library.dream = [synthesis] {
            auto report = synthesis->dream();
            DreamReport answer { .insights = {}, .durationSeconds = report.duration, .failure = report.failure };
            for (auto& insight : report.allInsights())
                answer.insights.push_back({ std::move(insight.text), insight.importance, std::move(insight.source) });
            return answer;
        };
    library.statisticsSnapshot = [stats = memoryStats.get()](int64_t windowDays) { return stats->snapshot(windowDays).toJson(); };
    library.renderStatisticsMarkdown = [](const json::Value& snapshot) {
        auto decoded = memory::MemoryStats::Snapshot::fromJson(snapshot);
        return decoded ? memory::MemoryStats::renderMarkdown(*decoded) : std::string();
    };
    library.introspect = [portrait = memoryIntrospection.get(), url = m_shared.endpoints.ollamaBaseURL, query = workerQuery.get()](
                             const IntrospectionSettings& settings, bool forceFresh) {
        auto options = portraitOptions(settings, url);
        options.model = query->modelChoice().modelFor(options.model).value_or(options.model);
        return portrait->synthesize(options, forceFresh).toJson();
    };
    return library;
}

// Each memory route family gets its own services.
void MemoryAssembly::offerRoutes(GatewayServices& services, memory::StreamStore* stream) const
{
    auto* index = vectorMemory->index.get();
    auto* feed = memorySyncFeed.get();
    const auto* files = memoryFiles.get();
    services.memoryIndex = index;
    services.library = libraryServices(stream);
    services.library.files = files;
    services.memoryContext = { index, feed, stream, files };
    services.memoryFederation = { index, feed, federationTrust.get(), files };
    services.memoryRoutes.files = files;
    services.memoryEngine.files = files;
    services.memoryRoutes.index = index;
    services.memoryRoutes.feed = feed;
    services.memoryRoutes.health = memoryHealth.get();
    services.memoryRoutes.army = army.get();
    services.memoryRoutes.facts = stores->zuz.get();
    services.memoryRoutes.relationships = stores->entities.get();
    services.memoryRoutes.records = stores->records.get();
    services.memoryRoutes.router = routerCallsFor(*memoryRouter);
    services.memoryEngine.engine = stores->zuz.get();
    // The memory's files first, then every other store file of the program.
    services.health.memoryFiles = [files, stores = m_shared.stores] {
        auto listed = memoryanswer::unservedFiles(files);
        for (auto& problem : storeanswer::unservedStores(stores.get()))
            listed.push_back(std::move(problem));
        return listed;
    };
    auto backupFolders = [stores = m_shared.stores] {
        std::vector<std::string> folders { std::string(memory::kMemoryBackupsFolder) };
        for (auto& folder : stores->backupFolders())
            if (folder != folders.front())
                folders.push_back(std::move(folder));
        return folders;
    };
    services.health.backups = [reader = std::make_shared<BackupNoticeReader>(m_shared.layout.data, std::move(backupFolders))] { return reader->current(); };
    services.health.latestZuZCursor = [feed, stream] {
        return zuzcursor::current({ [feed] { return feed->latestSeq(); }, [stream] { return stream ? stream->latestSeq() : 0; },
            [feed] { return feed->latestTombSeq(); } });
    };
}

} // namespace kiv::brain
