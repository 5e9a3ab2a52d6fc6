#pragma once

#include "KivBase/Clock.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace kiv::base {

// Runs tasks once after a delay. Timed services wait through it rather than
// sleeping, so tests can drive them by hand with a ManualScheduler.
class Scheduler {
public:
    using Task = std::function<void()>;
    using TaskID = std::uint64_t;
    using Delay = std::chrono::milliseconds;

    virtual ~Scheduler() = default;

    // Runs `task` once, `delay` from now, never inline on the caller's
    // thread. Tasks due at the same moment run in the order they were given.
    virtual TaskID schedule(Delay delay, Task task) = 0;

    // A task that has not started will not run; when it is running, waits
    // for it to finish (unless called from within it), so what the task
    // uses may go away once this returns. Unknown or finished ids are
    // ignored.
    virtual void cancel(TaskID id) = 0;
};

// The pending tasks of a scheduler, ordered by due time and then by the
// order they were given.
class PendingTasks {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Key {
        TimePoint due;
        Scheduler::TaskID id;
        friend auto operator<=>(const Key&, const Key&) = default;
    };

    Scheduler::TaskID add(TimePoint due, Scheduler::Task task);
    void cancel(Scheduler::TaskID id);
    bool empty() const { return m_tasks.empty(); }
    std::size_t size() const { return m_tasks.size(); }
    // The earliest task; only valid when not empty.
    TimePoint nextDue() const { return m_tasks.begin()->first.due; }
    // Removes and returns the earliest task and its id.
    std::pair<Scheduler::TaskID, Scheduler::Task> takeNext();

private:
    std::map<Key, Scheduler::Task> m_tasks;
    Scheduler::TaskID m_nextID { 1 };
};

// Runs each task on one thread of its own, in due order; a slow task delays
// the ones after it. Destroying it drops the tasks that have not started
// and waits for the running one.
class ThreadScheduler final : public Scheduler {
public:
    ThreadScheduler();
    ~ThreadScheduler() override;
    ThreadScheduler(const ThreadScheduler&) = delete;
    ThreadScheduler& operator=(const ThreadScheduler&) = delete;

    TaskID schedule(Delay delay, Task task) override;
    void cancel(TaskID id) override;

private:
    void run(std::stop_token stop);

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    std::condition_variable m_taskEnded;
    PendingTasks m_pending;
    std::optional<TaskID> m_running;
    std::jthread m_thread;
};

// A scheduler whose time is a ManualClock: nothing runs until the test
// advances it, and then every task that falls due runs on the test's thread,
// with the clock set to the task's due time while it runs.
class ManualScheduler final : public Scheduler {
public:
    explicit ManualScheduler(ManualClock& clock);

    TaskID schedule(Delay delay, Task task) override;
    void cancel(TaskID id) override;

    // Moves the clock forward by `by`, running each task that falls due on
    // the way, tasks scheduled by those tasks included.
    void advance(Clock::Duration by);
    std::size_t pendingCount() const;

private:
    using TimePoint = PendingTasks::TimePoint;
    TimePoint steadyNow() const;

    ManualClock& m_clock;
    const Clock::TimePoint m_origin;
    mutable std::mutex m_mutex;
    PendingTasks m_pending;
};

} // namespace kiv::base
