#pragma once

#include "KivHttp/CancellationToken.h"

#include "KivBase/Error.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Chat/Roads/TurnMirroring.h"
#include "KivBrain/Chat/Turn/UserContextEnrichment.h"
#include "KivBrain/Routes/GatewayServices.h"
#include "KivMemory/MemoryFiles.h"

#include <functional>
#include <memory>
#include <string>
#include <stop_token>
#include <thread>
#include <vector>

namespace kiv {
class Scheduler;
}
namespace kiv::conversation {
class ConversationStore;
}
namespace kiv::memory {
class ConsciousnessLoop;
class DreamSynthesis;
class RadazurDream;
class ZuZDistillation;
class MemoryReflection;
class RadazurReflect;
struct MemoryStores;
struct VectorMemory;
class StreamStore;
class MemoryHealth;
class MemoryIndexPorts;
class MemorySyncFeed;
class ZuVUraz;
class WorkerModelQuery;
class WorkerModelResolver;
class MemoryHealthMonitor;
class MemoryUpkeep;
class MemoryIntrospection;
class MemoryRouter;
class MemoryStats;
class EncoderCatchUp;
}

namespace kiv::brain {

class FederationTrustStore;
class ModelAssembly;

// Memory: the record stores, the semantic memory, the librarian army with
// its upkeep, and memory over HTTP. Hands chat its exchange intake and what
// it knows of the user, and the memory and library routes their services.
class MemoryAssembly {
public:
    // The memory record store is the one store whose failure stops the launch.
    static Expected<std::unique_ptr<MemoryAssembly>> open(BrainShared& shared, const ModelAssembly& models);

    explicit MemoryAssembly(BrainShared& shared);
    ~MemoryAssembly();
    MemoryAssembly(const MemoryAssembly&) = delete;
    MemoryAssembly& operator=(const MemoryAssembly&) = delete;

    // Opens the memory index and loads its hot set on a thread of its own,
    // so recall does not wait for the rest of the making and start-up.
    void startHotSetLoad();
    // Opens vectors.db, zuz.db and the entity graph; one another program
    // holds opens on a thread of its own once it is let go.
    void start();
    // Readies the exchange intake, then migrates the older stores off the
    // caller's thread and starts the army and its upkeep.
    void startIntake();
    // Ends the distillation, the migrations and the upkeep's threads.
    void stop();

    // The conversation distillation over the brain's conversation store,
    // writing into the fact engine on the given timing seam (a scheduler
    // thread of its own when none).
    void openDistillation(std::shared_ptr<conversation::ConversationStore> store, std::shared_ptr<Scheduler> timing);
    // The dream synthesis, the weekly dream pass and the consciousness loop
    // over the brain's memory and event stream. Given a timing seam, all
    // three loops wait on it; otherwise each loop gets a scheduler thread of
    // its own, so a long dream never holds up a tide.
    void openConsciousness(memory::StreamStore* stream, const std::shared_ptr<Scheduler>& timing);

    // Where the embedding model's settings are kept, for encoders of other stores.
    std::string embeddingSettingsFile() const;
    // The chat turn's intake of finished exchanges.
    std::shared_ptr<chat::ExchangeDistiller> exchangeDistiller() const;
    // What memory knows of the user for each chat turn, read from the real stores.
    chat::UserContextSources userContextSources(memory::StreamStore* stream) const;
    void offerRoutes(GatewayServices& services, memory::StreamStore* stream) const;

    std::unique_ptr<memory::MemoryStores> stores;
    // Whether each memory file can be read now, for every road that reads one.
    std::unique_ptr<memory::MemoryFileHealth> memoryFiles { std::make_unique<memory::MemoryFileHealth>() };
    // The semantic memory's store, encoders and settings; vectors.db opens at start.
    std::unique_ptr<memory::VectorMemory> vectorMemory;
    // The memory index as the memory tools, the librarian army and the imports ask it.
    std::shared_ptr<memory::MemoryIndexPorts> memoryIndex;
    // The memory workers' model access (through the completion slot when the
    // local model server cannot answer): the choice of an installed model
    // per kind of work and the one completion call; and the health of the
    // memory write path.
    std::unique_ptr<memory::WorkerModelResolver> workerModels;
    std::unique_ptr<memory::WorkerModelQuery> workerQuery;
    std::unique_ptr<memory::MemoryHealth> memoryHealth;
    // The librarian army: seeds an empty library at start, extracts from
    // exchanges and recalls for prompts.
    std::unique_ptr<memory::ZuVUraz> army;
    // The repair cycle, deep deduplication, the watcher's thread, and the
    // health monitor; started once the army is.
    std::unique_ptr<memory::MemoryUpkeep> memoryUpkeep;
    std::unique_ptr<memory::MemoryHealthMonitor> memoryHealthMonitor;
    // The timing seam of the timed jobs, and the conversation distillation
    // (registered at start, stopped with the brain); the scheduler outlives the job.
    std::shared_ptr<Scheduler> scheduler;
    std::unique_ptr<memory::ZuZDistillation> distillation;
    // The fact sweep and the model's review of facts, and the pass that
    // restates recent memories as facts: the reflect route's services.
    std::unique_ptr<memory::MemoryReflection> memoryReflection;
    std::unique_ptr<memory::RadazurReflect> reflectPass;
    // The dreaming voice (also the dream route's service), the week's
    // insights into facts, and the loops that run them with the tide; the
    // loops' schedulers outlive the loop, which is started with the army.
    std::unique_ptr<memory::DreamSynthesis> dreamSynthesis;
    std::unique_ptr<memory::RadazurDream> weeklyDream;
    std::vector<std::shared_ptr<Scheduler>> loopSchedulers;
    std::unique_ptr<memory::ConsciousnessLoop> consciousness;
    // The change feed and counts of vectors.db for the memory routes, and the
    // federation peers' trust and replay guard (the desktop registers its
    // paired-device check on it at launch).
    std::unique_ptr<memory::MemorySyncFeed> memorySyncFeed;
    std::unique_ptr<FederationTrustStore> federationTrust;
    // Finished exchanges queue here for the army; made after it, so it goes first.
    std::unique_ptr<memory::MemoryRouter> memoryRouter;
    // The week in memory and the user's portrait.
    std::unique_ptr<memory::MemoryStats> memoryStats;
    std::unique_ptr<memory::MemoryIntrospection> memoryIntrospection;

private:
    struct HeldFile {
        memory::MemoryFile file;
        std::string path;
        std::function<void()> open;
    };
    void openOnceLetGo(const std::vector<HeldFile>& held, std::stop_token stop);
    static memory::MemoryFileHealth::Reading stateReading(std::string backups, std::string label, std::function<std::optional<sqlite::StoreState>()> state);
    void watchMemoryFiles();
    void followMemoriesWithBackups();
    void makeWorkers(const ModelAssembly& models);
    void makeUpkeep();
    void makeRouter();
    void makeReflection();
    ReflectionServices reflectionServices() const;
    void startMigrations();
    void makeEncoderCatchUp();
    LibraryRouteServices libraryServices(memory::StreamStore* stream) const;

    BrainShared& m_shared;
    // The one-shot legacy vectors import, then the embedding model migration.
    std::jthread m_migrations;
    // The same migration again whenever the index follows the server's encoder.
    // Shared so the index's refresh thread, which outlives this member, can
    // tell it is gone.
    std::shared_ptr<memory::EncoderCatchUp> m_encoderCatchUp;
    std::jthread m_hotSetLoad;
    // Opens the files another program held at start once it lets go.
    memory::StreamStore* m_stream { nullptr };
    std::jthread m_heldFiles;
    // Ends the memory workers' model calls in flight when the brain stops.
    std::shared_ptr<http::CancellationToken> m_workerShutdown { http::CancellationToken::create() };
    // Recalls a chat turn stopped waiting for; they read the index and the
    // event stream, so `stop` waits for them.
    std::shared_ptr<chat::LateRecalls> m_lateRecalls { std::make_shared<chat::LateRecalls>() };
};

} // namespace kiv::brain
