#pragma once

#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Routes/GatewayServices.h"

#include <memory>

namespace kiv::foreman {
class Foreman;
}

namespace kiv::brain {

class CodingAgentAssembly;
struct HarnessFleet;
class HarnessTaskBridge;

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
    // Sweeps what an earlier run left, starts the queue's loops and hands
    // repairs to the queue.
    void start();
    void stop();

    std::shared_ptr<foreman::Foreman> foreman;
    std::unique_ptr<HarnessFleet> harness;
    std::unique_ptr<HarnessTaskBridge> harnessBridge;
    // The foreman's tasks start the selected coding agent through its
    // launcher, unless the options bring a launcher of their own. Declared
    // after the foreman, so the children are ended before it goes.
    std::unique_ptr<CodingAgentAssembly> codingAgents;

private:
    BrainShared& m_shared;
};

} // namespace kiv::brain
