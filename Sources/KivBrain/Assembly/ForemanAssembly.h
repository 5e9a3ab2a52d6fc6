#pragma once

#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Routes/GatewayServices.h"
#include "KivSQLite/StoreRegistry.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>

namespace kiv::foreman {
class Foreman;
}

namespace kiv::brain {

class CodingAgentAssembly;
class DesktopModeBridge;
struct HarnessFleet;
class HarnessTaskBridge;
class HarnessWorker;
class InstanceSecrets;
class HarnessTools;
class TaskAgentTokens;
class ZuraziruLoopTools;
class ZuraziruScheduler;
class ZuraziruArtifactCustody;
class WorkingDirFileStream;
class ZuraziruLiveRoute;
class LiveSessionProbe;
class CCPeerRoute;

// The coding-task foreman over foreman.db, and the coding-agent fleet (the
// task queue, task output channels, the activity list, the instances and
// their load balancer). A foreman that cannot open leaves its routes to the
// queue while an instance is healthy, answering 503 otherwise, and the brain
// running. The fleet's queue answers the chat turns, the companion relay and
// the repairs that go to the coding agent.
class ForemanAssembly {
public:
    ForemanAssembly(BrainShared& shared, const BrainOptions& options);
    ~ForemanAssembly();
    ForemanAssembly(const ForemanAssembly&) = delete;
    ForemanAssembly& operator=(const ForemanAssembly&) = delete;

    void offerRoutes(GatewayServices& services, immune::ImmuneBus* immuneBus) const;
    // Where the in-process worker mirrors a phone task's result.
    void attachDesktop(DesktopModeBridge* desktopMode) { m_desktopMode = desktopMode; }
    // Marks the task folders an earlier run left unfinished: before the
    // gateway takes a request, so no task of this run is taken for one.
    void sweepEarlierRun();
    // Sweeps what an earlier run left, starts the queue's loops, hands
    // repairs to the queue and, when a coding agent is found, starts the
    // in-process worker, whose agents reach the gateway on `gatewayPort`.
    void start(std::uint16_t gatewayPort);
    // The worker first, then the agents it runs, then the queue.
    void stop();

    // Keeps each task's folder of artifacts; the queue tells it what happens.
    std::shared_ptr<ZuraziruArtifactCustody> custody;
    // Announces the files a claimed task's agent writes in its folder.
    std::shared_ptr<WorkingDirFileStream> fileStream;
    // Empty while another program holds foreman.db: it opens once that program lets go.
    std::shared_ptr<sqlite::StoreSlot<foreman::Foreman>> foreman { std::make_shared<sqlite::StoreSlot<foreman::Foreman>>() };
    std::unique_ptr<HarnessFleet> harness;
    std::unique_ptr<HarnessTaskBridge> harnessBridge;
    // The secrets of the instances registered over HTTP.
    std::shared_ptr<InstanceSecrets> instanceSecrets;
    // The token each task's coding agent shows the MCP endpoint.
    std::shared_ptr<TaskAgentTokens> agentTokens;
    // The harness tools the models get, and the chat's test for routing to the coding agent.
    std::shared_ptr<HarnessTools> harnessTools;
    // The prompt loops, checked from `start` until `stop`, and the models' tools for them.
    std::shared_ptr<ZuraziruScheduler> loopScheduler;
    std::shared_ptr<ZuraziruLoopTools> loopTools;
    // The foreman's tasks start the selected coding agent through its
    // launcher, unless the options bring a launcher of their own. Declared
    // after the foreman, so the children are ended before it goes.
    std::unique_ptr<CodingAgentAssembly> codingAgents;
    // This program as one coding-agent instance of the queue.
    std::unique_ptr<HarnessWorker> worker;
    // Typing into the coding-agent sessions that run in tmux panes: the
    // user's live session and the registered instances' panes.
    std::shared_ptr<ZuraziruLiveRoute> liveRoute;
    std::shared_ptr<LiveSessionProbe> liveProbe;
    std::shared_ptr<CCPeerRoute> peerRoute;

private:
    std::unique_ptr<HarnessWorker> makeWorker();
    // What the custody does after a task: notices, draft installs, the open.
    void attachCustody(const BrainOptions& options);

    BrainShared& m_shared;
    // Ends the live route's waits when the brain stops.
    std::stop_source m_liveStop;
    std::atomic<std::uint16_t> m_gatewayPort { 0 };
    std::atomic<DesktopModeBridge*> m_desktopMode { nullptr };
};

} // namespace kiv::brain
