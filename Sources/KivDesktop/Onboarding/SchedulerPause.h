#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>


namespace kiv::onboarding {

// Lets blocking work on a thread of its own wait on the desktop's timing
// seam, whose calls are made on the main queue: the same polls then run on
// real time in the program and on a hand-driven clock in tests.
class SchedulerPause {
public:
    SchedulerPause(Scheduler& scheduler, MainQueue& mainQueue);
    ~SchedulerPause();
    SchedulerPause(const SchedulerPause&) = delete;
    SchedulerPause& operator=(const SchedulerPause&) = delete;

    // Counts the interrupts so far. Work that waits again and again takes it
    // once, when it starts, so an interrupt between two waits still ends it.
    std::uint64_t epoch() const;
    // Waits `delay` of the scheduler's time; false at once when `interrupt`
    // was called since `since`, or on the main queue, which would wait for
    // itself; false too when it is called during the wait.
    bool wait(Scheduler::Delay delay, std::uint64_t since);
    void interrupt();

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        std::uint64_t epoch { 0 };
        std::uint64_t nextWait { 0 };
        std::set<std::uint64_t> due;
        // Made, and dropped, on the main queue.
        std::map<std::uint64_t, ScheduledCall> calls;
    };

    void dropCall(std::uint64_t id);

    Scheduler& m_scheduler;
    MainQueue& m_mainQueue;
    std::shared_ptr<State> m_state { std::make_shared<State>() };
};

} // namespace kiv::onboarding
