#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTaskQueue.h"

#include <memory>
#include <string>

namespace kiv::brain {

// The coding-agent fleet of one brain: the task queue, the tasks' output
// channels, the activity list the desktop shows, and the instances with
// their load balancer, on one timing seam.
struct HarnessFleet {
    struct Options {
        // Absent: a scheduler thread of the fleet's own, so the health
        // pings never hold up the brain's other timed work.
        std::shared_ptr<Scheduler> scheduler;
        // The desktop's main thread; absent, a thread of the fleet's own.
        std::shared_ptr<MainQueue> mainQueue;
        BrainLog& log;
        notify::NotificationCenter& notifications;
        // One folder per task's artifacts.
        std::string artifactRoot;
        std::string homeDirectory;
        // The coding-agent engine's side of each task; absent, none.
        std::shared_ptr<HarnessEffects> effects {};
    };

    static std::unique_ptr<HarnessFleet> make(Options options);
    ~HarnessFleet();
    HarnessFleet(const HarnessFleet&) = delete;
    HarnessFleet& operator=(const HarnessFleet&) = delete;

    // Sweeps the task folders an earlier run left behind and starts the
    // queue's cleanup and process monitor.
    void start();
    // Ends the queue's loops and its waits, the health loop, closes every
    // output reader and drops what waits on the scheduler; later calls do
    // nothing.
    void stop();

    std::shared_ptr<Scheduler> scheduler;
    std::shared_ptr<MainQueue> mainQueue;
    std::shared_ptr<ZuraziruStreamHub> streamHub;
    std::shared_ptr<HarnessActivityCenter> activity;
    std::shared_ptr<ZuraziruLoadBalancer> balancer;
    // Shared with the callers that wait on it, so a wait under way keeps it.
    std::shared_ptr<ZuraziruTaskQueue> queue;

private:
    HarnessFleet() = default;
    bool m_ownsMainQueue { false };
    bool m_stopped { false };
};

} // namespace kiv::brain
