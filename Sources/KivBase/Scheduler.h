#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace kiv {

// The one timing seam of the desktop. Code that waits asks a Clock for the
// time and a Scheduler for a later call instead of sleeping or starting
// timers of its own, so the composition root can hand it real time and tests
// can hand it a ManualScheduler that they advance by hand.
class Clock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

// The machine's monotonic clock.
class SteadyClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

// A pending call handed out by a Scheduler. Dropping or cancelling the handle
// cancels the call; cancelling a call that already ran does nothing.
class ScheduledCall {
public:
    ScheduledCall() = default;
    explicit ScheduledCall(std::function<void()> cancel)
        : m_cancel(std::move(cancel))
    {
    }
    ~ScheduledCall() { cancel(); }
    ScheduledCall(ScheduledCall&& other) noexcept
        : m_cancel(std::exchange(other.m_cancel, {}))
    {
    }
    ScheduledCall& operator=(ScheduledCall&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    ScheduledCall(const ScheduledCall&) = delete;
    ScheduledCall& operator=(const ScheduledCall&) = delete;

    void cancel()
    {
        if (auto cancelCall = std::exchange(m_cancel, {}))
            cancelCall();
    }

private:
    std::function<void()> m_cancel;
};

// Runs tasks once after a delay, on the scheduler's own thread (the main
// thread for the desktop's scheduler). Schedule and cancel on that thread.
class Scheduler : public Clock {
public:
    using Task = std::function<void()>;
    using Delay = std::chrono::milliseconds;

    [[nodiscard]] virtual ScheduledCall schedule(Delay delay, Task task) = 0;
};

// A scheduler whose time moves only when the test advances it. Tasks run
// inside `advance`, on the caller's thread, in order of their due time
// (equal times in scheduling order); a task scheduled by a running task runs
// in the same advance when it falls due within it. Scheduling and cancelling
// may also happen on other threads (a program's background start-up), so
// the queue has a lock, never held while a task runs.
class ManualScheduler final : public Scheduler {
public:
    ManualScheduler();
    ManualScheduler(const ManualScheduler&) = delete;
    ManualScheduler& operator=(const ManualScheduler&) = delete;

    TimePoint now() const override;
    [[nodiscard]] ScheduledCall schedule(Delay delay, Task task) override;

    // Moves time forward by `step`, running every task that falls due.
    // Returns how many ran.
    int advance(Delay step);

    // Tasks scheduled and neither run nor cancelled.
    std::size_t pending() const;

private:
    struct Queue {
        mutable std::mutex mutex;
        TimePoint now {};
        std::uint64_t nextSequence { 0 };
        // Keyed by (due time, scheduling order).
        std::map<std::pair<TimePoint, std::uint64_t>, Task> tasks;
    };

    std::shared_ptr<Queue> m_queue;
};

} // namespace kiv
