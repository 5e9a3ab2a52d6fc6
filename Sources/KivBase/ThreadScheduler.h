#pragma once

#include "KivBase/Scheduler.h"

#include <chrono>
#include <memory>
#include <thread>

namespace kiv {

// The timing seam for services below the desktop: each task runs on the
// scheduler's own thread, in due order, so a slow task delays the ones after
// it. Unlike the other schedulers it may be used from any thread, and
// cancelling a call that is running waits for it to finish (unless the call
// cancels itself), so what it uses may go once the cancel returns.
// Destroying the scheduler drops the calls that have not started; a task may
// destroy it too.
class ThreadScheduler final : public Scheduler {
public:
    ThreadScheduler();
    ~ThreadScheduler() override;
    ThreadScheduler(const ThreadScheduler&) = delete;
    ThreadScheduler& operator=(const ThreadScheduler&) = delete;

    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    [[nodiscard]] ScheduledCall schedule(Delay delay, Task task) override;

private:
    struct State;

    static void run(const std::shared_ptr<State>& state, std::stop_token stop);

    std::shared_ptr<State> m_state;
    std::jthread m_thread;
};

} // namespace kiv
