#include "KivBase/ThreadScheduler.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace kiv {

using Key = std::pair<Clock::TimePoint, std::uint64_t>;

struct ThreadScheduler::State {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::condition_variable taskEnded;
    std::map<Key, Task> tasks;
    std::uint64_t nextSequence { 0 };
    std::optional<Key> running;
    std::thread::id worker;
};

ThreadScheduler::ThreadScheduler()
    : m_state(std::make_shared<State>())
    , m_thread([state = m_state](std::stop_token stop) { run(state, stop); })
{
}

ThreadScheduler::~ThreadScheduler()
{
    m_thread.request_stop();
    // A task may hold the last reference to the scheduler's owner; the worker
    // cannot wait for itself, and it touches only the shared state, so it is
    // left to end on its own once that task returns.
    if (std::this_thread::get_id() == m_thread.get_id())
        m_thread.detach();
}

ScheduledCall ThreadScheduler::schedule(Delay delay, Task task)
{
    Key key;
    {
        std::lock_guard lock(m_state->mutex);
        key = { now() + std::max(delay, Delay::zero()), m_state->nextSequence++ };
        m_state->tasks.emplace(key, std::move(task));
    }
    m_state->changed.notify_all();
    std::weak_ptr<State> weak = m_state;
    return ScheduledCall([weak, key] {
        auto state = weak.lock();
        if (!state)
            return;
        std::unique_lock lock(state->mutex);
        state->tasks.erase(key);
        if (std::this_thread::get_id() == state->worker)
            return;
        state->taskEnded.wait(lock, [&] { return state->running != key; });
    });
}

void ThreadScheduler::run(const std::shared_ptr<State>& state, std::stop_token stop)
{
    std::unique_lock lock(state->mutex);
    state->worker = std::this_thread::get_id();
    while (!stop.stop_requested()) {
        if (state->tasks.empty()) {
            state->changed.wait(lock, stop, [&] { return !state->tasks.empty(); });
            continue;
        }
        auto due = state->tasks.begin()->first;
        if (std::chrono::steady_clock::now() < due.first) {
            // Wakes early when a sooner call arrives or the earliest is cancelled.
            state->changed.wait_until(lock, stop, due.first, [&] { return state->tasks.empty() || state->tasks.begin()->first != due; });
            continue;
        }
        auto task = std::move(state->tasks.begin()->second);
        state->tasks.erase(state->tasks.begin());
        state->running = due;
        lock.unlock();
        task();
        // What the task captured goes before the lock is taken again: its
        // destructors may cancel calls of this very scheduler.
        task = nullptr;
        lock.lock();
        state->running.reset();
        state->taskEnded.notify_all();
    }
}

} // namespace kiv
