#pragma once

#include "KivBase/KIVLog.h"
#include "KivBrain/Models/AnthropicClient.h"
#include "KivBrain/LatestValue.h"
#include "KivBrain/Models/ImmunePublisher.h"
#include "KivBrain/Routes/GatewayServices.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivUserDefaults/UserDefaults.h"

#include <memory>
#include <optional>
#include <string>

namespace kiv::config {
class AppConfig;
class KeychainManager;
}
namespace kiv::keychain {
class Keychain;
}
namespace kiv::usage {
class UsageStore;
}
namespace kiv::appkit {
class ChannelRegistry;
}
namespace kiv::foreman {
class Foreman;
}
namespace kiv::immune {
class DrevnTriageLoop;
class ImmuneBus;
class ImmuneChannelBridge;
}
namespace kiv::memory {
struct MemoryStores;
}
namespace kiv::conversation {
class ConversationStore;
class TurnEventBus;
}
namespace kiv::memory {
struct VectorMemory;
class StreamStore;
struct ContinuityStores;
}
namespace kiv::memory {
class MemoryHealth;
class MemoryIndexPorts;
class MemorySyncFeed;
class ZuVUraz;
class WorkerModelQuery;
class WorkerModelResolver;
}
namespace kiv {
class Scheduler;
}
namespace kiv::memory {
class ZuZDistillation;
class MemoryReflection;
class RadazurReflect;
class MemoryHealthMonitor;
class MemoryUpkeep;
class MemoryIntrospection;
class MemoryRouter;
class MemoryStats;
}

namespace kiv::llm {
class LLMBridgeRegistry;
class LLMCaller;
}

namespace kiv::brain {

class CreativeProviderInstaller;
class IMessageBridge;
class RebuildRestart;

class ActivityFeed;
class AgentRegistry;
class BrainLog;
class BrainToolBootstrap;
class BrainToolHost;
class DidOduraMCPBridge;
class FFmpegLauncher;
class DesktopModeBridge;
class FederationTrustStore;
class MeshStatusBridge;
class OllamaCapability;
class OllamaTraffic;
class TurnRunner;

// Every location the brain reads or writes, resolved once from its data and
// settings folders.
struct BrainPaths {
    std::string dataDirectory;
    std::string settingsDirectory;
    // The "Kiv" folder of the vector settings, continuity files, web projects
    // and the older vector store: inside a data folder given to the brain or
    // by KIV_DATA_DIR, else beside the program's data folder.
    std::string supportDirectory {};
    // The per-agent continuity files; a per-user folder, not the data folder.
    std::string continuityDirectory {};

    std::string agentsDirectory() const { return dataDirectory + "/agents"; }
    std::string usageDatabase() const { return dataDirectory + "/usage/usage.db"; }
    std::string settingsFile() const { return settingsDirectory + "/ai.qavo.Kiv.json"; }
    std::string distillCursorFile() const { return dataDirectory + "/memory/distill-cursor.txt"; }
};

// The environment as the brain saw it when it was made; nothing below the
// composition root reads these variables again.
struct BrainEnvironment {
    // ANTHROPIC_API_KEY when the variable exists, also when empty.
    std::optional<std::string> cloudAPIKeyVariable;
    // KIV_BIND_HOST, else every interface.
    std::string bindHost;
    // KIV_GATEWAY_TOKEN, else nothing.
    std::optional<std::string> gatewayToken;
    // XDG_RUNTIME_DIR, else nothing.
    std::optional<std::string> runtimeDirectory;

    static BrainEnvironment read();

    // The variable names a usable key: set and not empty.
    bool hasCloudKey() const { return cloudAPIKeyVariable && !cloudAPIKeyVariable->empty(); }
};

// Where the model servers answer; tests point both at local fakes.
struct ModelEndpoints {
    std::string ollamaBaseURL { OllamaManager::kDefaultBaseURL };
    AnthropicClientOptions messagesAPI {};
};

// What one brain is made of: built once by Brain::create and handed down by
// reference, so two brains in one process share nothing.
struct BrainContext {
    BrainPaths paths;
    BrainEnvironment environment;
    ModelEndpoints endpoints;

    std::unique_ptr<ActivityFeed> ownedActivityFeed;
    std::unique_ptr<BrainLog> ownedLog;
    ActivityFeed* activityFeed { nullptr };
    BrainLog* log { nullptr };
    // While this brain lives, the libraries' leveled lines land in `log`.
    // Declared after it and before every store: it ends after them, so their
    // closing lines still reach the log, and before the log goes.
    std::unique_ptr<base::KIVLog::SinkScope> librarySink;

    defaults::UserDefaults settings;
    std::unique_ptr<keychain::Keychain> keychain;
    std::unique_ptr<config::KeychainManager> apiKeys;
    std::unique_ptr<config::AppConfig> appConfig;
    std::shared_ptr<usage::UsageStore> usage;

    // Failure events of every part of the brain, and the in-process channels
    // the desktop listens on; made before anything that reports to them.
    std::unique_ptr<immune::ImmuneBus> immuneBus;
    std::unique_ptr<appkit::ChannelRegistry> channels;
    std::unique_ptr<immune::ImmuneChannelBridge> immuneChannelBridge;
    std::unique_ptr<immune::DrevnTriageLoop> triage;
    std::shared_ptr<foreman::Foreman> foreman;
    std::unique_ptr<memory::MemoryStores> memory;

    std::unique_ptr<conversation::TurnEventBus> turnEvents;
    std::shared_ptr<conversation::ConversationStore> conversationStore;
    std::optional<std::string> persistenceFailure;
    std::shared_ptr<AgentRegistry> agentRegistry;

    std::unique_ptr<BrainToolHost> toolHost;
    std::unique_ptr<OllamaCapability> ollamaCapabilities;
    std::shared_ptr<OllamaManager> ollama;
    // The calls to the local model server in flight, counted for the log.
    std::unique_ptr<OllamaTraffic> ollamaTraffic;

    std::unique_ptr<DesktopModeBridge> ownedDesktopMode;
    DesktopModeBridge* desktopMode { nullptr };
    std::unique_ptr<MeshStatusBridge> meshStatus;

    std::shared_ptr<TurnRunner> turns;

    // What health reports of slow sources, refreshed off the network threads
    // that answer health.
    std::shared_ptr<LatestValue<std::vector<LocalModelInfo>>> healthLocalModels;
    std::shared_ptr<LatestValue<std::optional<std::string>>> healthFFmpegBinary;

    // Hands a component's health report to the immune bus.
    ImmunePublisher immunePublisher() const;
    // The semantic memory's store, encoders and settings; vectors.db opens
    // when the brain starts.
    std::unique_ptr<memory::VectorMemory> vectorMemory;
    // The memory index as the memory tools, the librarian army and the
    // imports ask it.
    std::shared_ptr<memory::MemoryIndexPorts> memoryIndex;
    // The continuity stores: the event stream (memory/stream.db, opened at
    // start) and the per-agent continuity files with their extractors.
    std::unique_ptr<memory::StreamStore> stream;
    std::unique_ptr<memory::ContinuityStores> continuity;

    // Periphery: the completion slot and caller for workers that need one
    // model call, the developer rebuild, the iMessage bridge (started by
    // Brain::start when switched on) and the creative app installer.
    std::unique_ptr<llm::LLMBridgeRegistry> llmBridge;
    std::shared_ptr<llm::LLMCaller> llmCaller;
    std::shared_ptr<RebuildRestart> rebuild;
    std::unique_ptr<IMessageBridge> iMessage;
    std::unique_ptr<CreativeProviderInstaller> creativeInstaller;
    // The ffmpeg lookup, one for health and the ffmpeg route, so its login
    // shell runs once rather than on every request.
    std::shared_ptr<FFmpegLauncher> ffmpeg;
    // Where the app-forge tools are reached from brain code once the desktop
    // has filled it.
    std::unique_ptr<DidOduraMCPBridge> appForge;
    // The memory workers' model access (through the completion slot above
    // when the local model server cannot answer): the choice of an installed
    // model per kind of work and the one completion call; and the health of
    // the memory write path.
    std::unique_ptr<memory::WorkerModelResolver> workerModels;
    std::unique_ptr<memory::WorkerModelQuery> workerQuery;
    std::unique_ptr<memory::MemoryHealth> memoryHealth;
    // The librarian army: seeds an empty library at start, extracts from
    // exchanges and recalls for prompts.
    std::unique_ptr<memory::ZuVUraz> army;
    // The memory upkeep (repair cycle, deep deduplication, the watcher's
    // thread) and the memory health monitor; started once the army is, and
    // stopped with the brain.
    std::unique_ptr<memory::MemoryUpkeep> memoryUpkeep;
    std::unique_ptr<memory::MemoryHealthMonitor> memoryHealthMonitor;
    // The timing seam of the timed jobs, and the conversation distillation
    // over this brain's conversation store (registered at start, stopped
    // with the brain); the scheduler outlives the job.
    std::shared_ptr<Scheduler> scheduler;
    std::unique_ptr<memory::ZuZDistillation> distillation;
    // The fact sweep and the model's review of facts, and the pass that
    // restates recent memories as facts: the reflect route's services.
    std::unique_ptr<memory::MemoryReflection> memoryReflection;
    std::unique_ptr<memory::RadazurReflect> reflectPass;
    // Memory over HTTP: the change feed and counts of vectors.db for the
    // memory routes, and the federation peers' trust and replay guard (the
    // desktop registers its paired-device check on it at launch).
    std::unique_ptr<memory::MemorySyncFeed> memorySyncFeed;
    std::unique_ptr<FederationTrustStore> federationTrust;
    // The memory interface of chat and the memory routes: finished exchanges
    // queue here for the army; made after it, so it goes first.
    std::unique_ptr<memory::MemoryRouter> memoryRouter;
    // The week in memory and the user's portrait, for the chat turn and the
    // library's statistics and introspection routes.
    std::unique_ptr<memory::MemoryStats> memoryStats;
    std::unique_ptr<memory::MemoryIntrospection> memoryIntrospection;
    // Fills the tool host at start and follows local-only mode; declared
    // last so it stops listening before anything it registers into goes.
    std::unique_ptr<BrainToolBootstrap> toolBootstrap;

    explicit BrainContext(defaults::UserDefaults settingsDomain);
    ~BrainContext();
    BrainContext(const BrainContext&) = delete;
    BrainContext& operator=(const BrainContext&) = delete;
};

} // namespace kiv::brain
