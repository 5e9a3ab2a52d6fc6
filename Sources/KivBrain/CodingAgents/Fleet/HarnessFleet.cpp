/*
 * Builds the parts of the coding-agent fleet around one scheduler and one main queue, and shuts
 * them down in a fixed order. Parts are created so that each receives the ones it depends on,
 * ending with the task queue. Stopping begins with that queue and ends with the stream hub, and
 * the destructor runs it too.
 */
#include "KivBrain/CodingAgents/Fleet/HarnessFleet.h"

#include "KivBase/ThreadScheduler.h"

#include "KivBrain/CodingAgents/Queue/HarnessActivityCenter.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruLoadBalancer.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruStreamHub.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTaskQueue.h"

namespace kiv::brain {

std::unique_ptr<HarnessFleet> HarnessFleet::make(Options options)
{
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<HarnessFleet> fleet(new HarnessFleet);
    fleet->scheduler = options.scheduler ? options.scheduler : std::make_shared<ThreadScheduler>();
    // Remembered because stop may block on a main queue of its own but not on one handed in.
    fleet->m_ownsMainQueue = !options.mainQueue;
    fleet->mainQueue = options.mainQueue ? options.mainQueue : std::make_shared<ThreadMainQueue>();
    fleet->streamHub = ZuraziruStreamHub::create(fleet->scheduler);
    fleet->activity = HarnessActivityCenter::create(fleet->mainQueue, fleet->scheduler, fleet->streamHub);
    fleet->balancer = std::make_shared<ZuraziruLoadBalancer>(fleet->scheduler, options.log);
    fleet->queue = std::make_shared<ZuraziruTaskQueue>(ZuraziruTaskQueue::Options {
        .scheduler = fleet->scheduler,
        .mainQueue = fleet->mainQueue,
        .log = options.log,
        .balancer = fleet->balancer,
        .activity = fleet->activity,
        .streamHub = fleet->streamHub,
        .effects = std::move(options.effects),
        .notifications = options.notifications,
        .artifactRoot = std::move(options.artifactRoot),
        .homeDirectory = std::move(options.homeDirectory),
    });
    return fleet;
}

HarnessFleet::~HarnessFleet()
{
    stop();
}

void HarnessFleet::start()
{
    queue->start();
}

void HarnessFleet::stop()
{
    // Makes the destructor's call harmless after an explicit stop.
    if (std::exchange(m_stopped, true))
        return;
    queue->stop();
    balancer->stop();
    // The activity centre is the main thread's alone. The desktop's main
    // thread may itself be waiting for the brain to stop: it is not waited for.
    auto center = activity;
    if (m_ownsMainQueue) {
        mainQueue->runAndWait([center] { center->stop(); });
    } else if (mainQueue->isMainThread()) {
        center->stop();
    } else {
        // The weak pointer keeps the posted work from extending the centre's life; if it is gone
        // by then, nothing runs.
        mainQueue->post([weak = std::weak_ptr(center)] {
            if (auto alive = weak.lock())
                alive->stop();
        });
    }
    streamHub->stop();
}

} // namespace kiv::brain
