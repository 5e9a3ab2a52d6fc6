#pragma once

#include "KivBase/Error.h"
#include "KivBase/MainQueue.h"
#include "KivBrain/ActivityFeed.h"
#include "KivBrain/Chat/Turn/ChatTurnDriver.h"
#include "KivBrain/DesktopModeBridge.h"
#include "KivBrain/Gateway/GatewayAuth.h"
#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/CodingAgents/Fleet/HarnessRoutes.h"
#include "KivBrain/Mesh/MeshInviteAcceptCoordinator.h"
#include "KivBrain/Mesh/MeshStatusBridge.h"
#include "KivBrain/Routes/LibraryRouteServices.h"
#include "KivBrain/Tools/MCPForgeEndpoint.h"
#include "KivBrain/Routes/MemoryContextRoutes.h"
#include "KivBrain/Routes/MemoryEngineRoutes.h"
#include "KivBrain/Routes/MemoryFederationRoutes.h"
#include "KivBrain/Routes/MemoryRoutes.h"
#include "KivBrain/Routes/MusicRoutes.h"
#include "KivBrain/Routes/PeripheryServices.h"
#include "KivBrain/Routes/VideoRoutes.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivBrain/Tools/ToolRegistry.h"
#include "KivBrain/TurnRunner.h"
#include "KivConversation/ConversationStore.h"
#include "KivConversation/TurnEventBus.h"
#include "KivForeman/ForemanRoutes.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv::memory {
struct ContinuityStores;
}

namespace kiv::sync {
class SyncRouter;
}

namespace kiv::sqlite {
class StoreRegistry;
}

namespace kiv::pairing {
class PairingHost;
class PairingManager;
}

namespace kiv::mesh {
class MeshRuntime;
}

namespace kiv::memory {
class MemoryIndex;
}

namespace kiv::brain {

class AgentRegistry;
class CCPeerRoute;
class PendingPairConsent;
class TaskAgentTokens;
class ZuraziruLiveRoute;
class ZuraziruStreamHub;

// A request handed to the pairing router: every request whose path begins
// with "/pair", read from a socket.
struct PairingHTTPRequest {
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;
    std::string clientIP;
    std::optional<std::string> bearer {}; // RequestTrust::bearer
};

// The companion-device pairing routes, installed by the desktop.
class PairingRouter {
public:
    virtual ~PairingRouter() = default;
    // Nothing declines the request, which then goes on down the route chain.
    virtual std::optional<PairingHTTPResponse> handle(const PairingHTTPRequest& request) = 0;
};

// A coding task as the task foreman keeps it.
struct ForemanTask {
    enum class Status {
        queued,
        dispatched,
        inProgress,
        complete,
        failed,
    };
    std::string id;
    std::string module;
    std::string description;
    Status status { Status::queued };
    std::chrono::system_clock::time_point createdAt;
    std::optional<std::chrono::system_clock::time_point> startedAt;
    std::optional<std::chrono::system_clock::time_point> completedAt;
    std::optional<std::int32_t> ccPID;
    std::optional<std::string> branch;
};

// The persistent queue of coding tasks, as far as the gateway reads it.
class TaskForeman {
public:
    virtual ~TaskForeman() = default;
    // False while its file waits for another program to let go.
    virtual bool isOpen() const { return true; }
    // Every task, oldest first by creation time.
    virtual Expected<std::vector<ForemanTask>> allTasks() = 0;
};

// A chat model the local model server offers.
struct LocalModelInfo {
    std::string id;
    std::string name;
    std::string tier;

    friend bool operator==(const LocalModelInfo&, const LocalModelInfo&) = default;
};

using OptionalTextResolver = std::function<std::optional<std::string>()>;

// What the health route reads from services that live in other parts of the
// program. An empty slot reads as that service being absent: no models, an
// empty cursor, nothing registered, no instances, no live session.
struct HealthSources {
    std::function<std::vector<LocalModelInfo>()> availableLocalModels;
    std::function<std::string()> latestZuZCursor;
    std::function<bool()> vantiroRegistered;
    std::function<int()> healthyCodingAgentInstances;
    std::function<bool()> ccLiveAvailable;
    std::function<bool()> codingAgentBinaryResolves;
    // The ffmpeg binary as health reports it; the gateway's resolver when unset.
    std::function<std::optional<std::string>()> ffmpegBinary;
    bool musicEngineInstalled { false };
    // Whether a cloud song key is there. Asked on every request, so it must
    // not read a secret store each time.
    std::function<bool()> musicAPIKeyPresent;
    // The store files that cannot serve now, each {"error", "file", "cause",
    // "fix", "state"}: one still waiting for another program to let go, or unreadable.
    std::function<json::Value()> memoryFiles;
    // The backups that failed and the files set aside, as backupNotices
    // gives them.
    std::function<json::Value()> backups;
    // What answers at the local model server's address when it is no model
    // server (a web page): {"error", "fix"}; nothing while it is one or
    // nothing answers.
    std::function<json::Value()> localModelServer;
};

// Everything the brain gives its routes. The route table hands each handler
// only what it reads: its family's services (HealthRouteServices,
// CompanionRouteServices, syncstreamroute::Services, chat::ChatStreamServices,
// foreman::ForemanRouteServices, SpeechSlots) or the few pointers it needs.
// Absent services are answered for as each route says; nothing here is required.
struct GatewayServices {
    std::optional<std::string> gatewayToken;
    TokenVerifier tokenVerifier;
    // The program's own check alone (the desktop's in-app token), without
    // the paired devices' tokens: what may speak for the desktop itself.
    TokenVerifier programTokenVerifier;
    std::shared_ptr<PairingRouter> pairingRouter;
    // The companion's conversation sync under "/v1/sync/"; absent: the gateway's 404.
    std::shared_ptr<sync::SyncRouter> syncRouter;
    // The owner's pairing routes; absent, they answer 503.
    std::shared_ptr<pairing::PairingManager> pairingManager;
    // Where the owner's new codes come from, so the pairing service is
    // announced while one is live; absent, the manager alone makes them.
    std::shared_ptr<pairing::PairingHost> pairingHost;
    // The owner's consent prompts and the thread they live on; absent, their routes answer 503.
    struct PairConsents {
        std::shared_ptr<MainQueue> mainQueue;
        std::shared_ptr<PendingPairConsent> queue;
    } pairConsents;
    // What the plain port refuses to a caller while the pairing side's TLS
    // port runs; absent, nothing.
    PlainPortRefusal plainPortRefusal;
    // Whether a pairing attempt (a "/pair" request over the TLS port) from
    // this address may go on; absent, every one may.
    std::function<bool(const std::string& address)> admitPairingAttempt;
    std::shared_ptr<TaskForeman> foreman;
    OptionalTextResolver ffmpegBinaryResolver;
    HealthSources health;
    // The Origin values a loopback caller may send and still pass without a
    // token; read only for requests that carry an Origin.
    std::function<std::vector<std::string>()> allowedOrigins;
    DesktopModeBridge* desktopMode { nullptr };
    // Switches the brain's local model and the mirror the modes report.
    std::function<void(std::string_view model)> useLocalModel;
    MeshStatusBridge* meshStatus { nullptr };
    // The brain's mesh node for the owner's mesh routes; absent, they answer
    // 503. Starting and stopping go through the brain's mesh assembly, which
    // lets federation pushes in only while the node runs.
    mesh::MeshRuntime* meshRuntime { nullptr };
    std::function<void()> startMesh;
    // Accepts an invite the route has verified.
    MeshInviteAcceptCoordinator* meshInvites { nullptr };
    std::function<void()> stopMesh;
    ActivityFeed* activityFeed { nullptr };
    // Absent until the brain has loaded its agents; the agent routes then
    // answer as having none.
    std::shared_ptr<AgentRegistry> agentRegistry;
    BrainToolHost* toolHost { nullptr };
    // A per-agent catalogue for the tool listing; while absent or empty the
    // listing is the tool host's. The brain gives none.
    std::shared_ptr<const ToolRegistry> toolRegistry;
    // Absent when the store could not be opened; its routes then answer 503.
    std::shared_ptr<conversation::ConversationStore> conversationStore;
    // The store files outside the memory, each with the state its open read.
    const sqlite::StoreRegistry* stores { nullptr };
    // Where the sync stream hears of stored turns.
    conversation::TurnEventBus* turnEventBus { nullptr };
    // The coding tasks' output channels; absent, their stream route is not served.
    std::shared_ptr<ZuraziruStreamHub> taskStreamHub;
    // What the chat route needs beyond the slots above; its registry and
    // desktop bridge are always the two above.
    brain::chat::ChatTurnServices chat;
    // Where chat turns run; the brain drains it when it stops.
    std::shared_ptr<TurnRunner> turns { std::make_shared<TurnRunner>() };
    // The coding-agent fleet's HTTP API; absent, its routes answer 503.
    HarnessRouteServices harnessRoutes;
    // Typing into coding-agent sessions in tmux panes; absent, their routes
    // are not served.
    std::shared_ptr<const ZuraziruLiveRoute> liveRoute;
    std::shared_ptr<const CCPeerRoute> peerRoute;
    // The task foreman's routes; an absent foreman answers 503.
    foreman::ForemanRouteServices foremanRoutes;
    // The companion, speech, ffmpeg and creations routes' own services.
    PeripheryServices periphery;
    // The song route's client and key; absent, it answers 503.
    MusicRouteServices music;
    // The video stylisation tools the /v1/art/video/ routes call; absent, 503.
    VideoToolRunner videoTools;
    // The agents' continuity views read these; absent, every agent has none.
    const memory::ContinuityStores* continuity { nullptr };

    // The MCP endpoint for coding agents; absent, its route answers 503.
    std::shared_ptr<const MCPForgeEndpoint> mcpForge;
    // The tokens of the coding agents running for tasks now.
    std::shared_ptr<const TaskAgentTokens> agentTokens;
    // One folder per web project; the previews are served from it.
    std::filesystem::path webProjectsRoot;
    // The published module bundles; empty when it cannot be resolved.
    std::filesystem::path publishedModulesRoot;
    // The semantic memory; absent, the memory count answers 503.
    memory::MemoryIndex* memoryIndex { nullptr };

    // The /v1/zuz library routes' own services; they see nothing else.
    LibraryRouteServices library;
    // Memory over HTTP, one services struct per route family: retrieve and
    // snapshot, federation, "/v1/memory/" and the engine's "/memory/".
    MemoryContextRouteServices memoryContext;
    MemoryFederationRouteServices memoryFederation;
    MemoryRouteServices memoryRoutes;
    MemoryEngineRouteServices memoryEngine;
};

} // namespace kiv::brain
