#include "KivDesktop/Hosts/ProactiveAgentRunner.h"

#include "KivBase/ThreadScheduler.h"

namespace kiv::desktop {

ProactiveAgentRunner::ProactiveAgentRunner(ProactiveAgentSetup setup, Scheduler* anyThreadScheduler)
{
    if (!anyThreadScheduler) {
        m_ownScheduler = std::make_unique<ThreadScheduler>();
        anyThreadScheduler = m_ownScheduler.get();
    }
    m_tracker = std::make_unique<autonomy::AgentActivityTracker>(
        autonomy::AgentActivityTracker::Configuration { .removalDelay = setup.activityRemovalDelay, .logger = {} }, *anyThreadScheduler);
    m_executor = std::make_unique<autonomy::ParallelExecutor>();
    autonomy::ProactiveAgent::Callbacks callbacks { .agentIDs = std::move(setup.agentIDs),
        .agentDisplayName = {},
        .executeTask = std::move(setup.executeTask),
        .events = {},
        .log = std::move(setup.log),
        .afterPass = std::move(setup.afterPass) };
    m_agent = std::make_unique<autonomy::ProactiveAgent>(std::move(setup.taskQueue), *m_executor, *m_tracker, *anyThreadScheduler,
        std::move(callbacks),
        autonomy::ProactiveAgent::Timing {
            .checkInterval = setup.checkInterval, .maxInterval = setup.maxInterval, .maxTaskDuration = setup.maxTaskDuration });
}

// The loop's thread ends first, so no pass starts work any more; then the
// running tasks (the executor asks them to stop and joins them), which use
// the loop and the tracker.
ProactiveAgentRunner::~ProactiveAgentRunner()
{
    m_agent->stopAndJoin();
    m_executor.reset();
    m_agent.reset();
    m_tracker.reset();
    m_ownScheduler.reset();
}

void ProactiveAgentRunner::start()
{
    m_agent->start();
}

void ProactiveAgentRunner::wake()
{
    m_agent->queueChanged();
}

void ProactiveAgentRunner::stop()
{
    m_agent->stop();
}

} // namespace kiv::desktop
