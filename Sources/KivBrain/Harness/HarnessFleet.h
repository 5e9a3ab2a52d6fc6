#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"

#include <memory>

namespace kiv::brain {

class BrainLog;
class HarnessActivityCenter;
class ZuraziruLoadBalancer;
class ZuraziruStreamHub;

// The coding-agent fleet of one brain: the tasks' output channels, the
// activity list the desktop shows, and the instances with their load
// balancer, on one timing seam.
struct HarnessFleet {
    struct Options {
        // Absent: a scheduler thread of the fleet's own, so the health
        // pings never hold up the brain's other timed work.
        std::shared_ptr<Scheduler> scheduler;
        // The desktop's main thread; absent, a thread of the fleet's own.
        std::shared_ptr<MainQueue> mainQueue;
        BrainLog& log;
    };

    static std::unique_ptr<HarnessFleet> make(Options options);
    ~HarnessFleet();
    HarnessFleet(const HarnessFleet&) = delete;
    HarnessFleet& operator=(const HarnessFleet&) = delete;

    // Ends the health loop, closes every output reader and drops what waits
    // on the scheduler; later calls do nothing.
    void stop();

    std::shared_ptr<Scheduler> scheduler;
    std::shared_ptr<MainQueue> mainQueue;
    std::shared_ptr<ZuraziruStreamHub> streamHub;
    std::shared_ptr<HarnessActivityCenter> activity;
    std::unique_ptr<ZuraziruLoadBalancer> balancer;

private:
    HarnessFleet() = default;
    bool m_ownsMainQueue { false };
    bool m_stopped { false };
};

} // namespace kiv::brain
