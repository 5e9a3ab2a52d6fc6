#pragma once

#include "KivDesktop/Hosts/AutonomyHost.h"

#include <memory>

namespace kiv {
class ThreadScheduler;
}

namespace kiv::desktop {

// The proactive agent as the desktop runs it: the one activity tracker, the
// execution slots and the loop over the brain's task queue, built from the
// host's setup. Its sleeps and the tracker's removals are timed on the
// given scheduler, which must take calls from any thread; without one it
// keeps a thread scheduler of its own.
class ProactiveAgentRunner final : public ProactiveAgentLoop {
public:
    ProactiveAgentRunner(ProactiveAgentSetup setup, Scheduler* anyThreadScheduler);
    ~ProactiveAgentRunner() override;
    ProactiveAgentRunner(const ProactiveAgentRunner&) = delete;
    ProactiveAgentRunner& operator=(const ProactiveAgentRunner&) = delete;

    void start() override;
    void stop() override;
    void wake() override;

    autonomy::AgentActivityTracker& tracker() { return *m_tracker; }
    autonomy::ParallelExecutor& executor() { return *m_executor; }

private:
    std::unique_ptr<ThreadScheduler> m_ownScheduler;
    std::unique_ptr<autonomy::AgentActivityTracker> m_tracker;
    std::unique_ptr<autonomy::ParallelExecutor> m_executor;
    std::unique_ptr<autonomy::ProactiveAgent> m_agent;
};

} // namespace kiv::desktop
