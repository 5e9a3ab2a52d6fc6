#pragma once

#include "KivBase/MainQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace kiv::base {

// Blocking work of a main-thread service that must happen in the order it
// was asked for (writes to one file), run one at a time on a thread of its
// own; each result comes back through the main queue, dropped once the
// object has gone. Unlike a worker that drops what has not started, every
// work given runs: the destructor waits for all of it, since a write left
// out would be lost. The owner keeps it as its last member.
class SerialWork {
public:
    explicit SerialWork(MainQueue& mainQueue)
        : m_mainQueue(mainQueue)
        , m_alive(std::make_shared<std::atomic<bool>>(true))
        , m_thread([this](std::stop_token stop) { runUntil(stop); })
    {
    }
    ~SerialWork()
    {
        m_alive->store(false);
        {
            std::lock_guard lock(m_mutex);
            m_thread.request_stop();
        }
        m_wake.notify_all();
    }
    SerialWork(const SerialWork&) = delete;
    SerialWork& operator=(const SerialWork&) = delete;

    // Runs `work` after all given before it, then `done` with its result on
    // the main thread.
    template <typename Work, typename Done>
    void run(Work work, Done done)
    {
        push([&queue = m_mainQueue, alive = m_alive, work = std::move(work), done = std::move(done)]() mutable {
            auto result = work();
            queue.post([alive, result = std::move(result), done = std::move(done)]() mutable {
                if (alive->load())
                    done(std::move(result));
            });
        });
    }

    // Runs `work` after all given before it and waits for its result. For a
    // caller that cannot go on without it (a program that is ending); never
    // call it from work this object runs.
    template <typename Work>
    auto runAndWait(Work work) -> std::invoke_result_t<Work>
    {
        auto task = std::make_shared<std::packaged_task<std::invoke_result_t<Work>()>>(std::move(work));
        auto result = task->get_future();
        push([task] { (*task)(); });
        return result.get();
    }

    // Waits for every work given so far; their results still come through
    // the main queue.
    void finish() { runAndWait([] { return true; }); }

    // Waits up to `pause` on the worker, answering at once whether the work
    // running should end: other work waits behind it, or this object is
    // ending. A work that could go on without end (a wait for a file another
    // program holds) pauses through it between its rounds.
    bool makesWayWithin(std::chrono::milliseconds pause)
    {
        std::unique_lock lock(m_mutex);
        return m_wake.wait_for(lock, pause, [&] { return !m_waiting.empty() || m_thread.get_stop_token().stop_requested(); });
    }

private:
    void push(std::function<void()> work)
    {
        {
            std::lock_guard lock(m_mutex);
            m_waiting.push_back(std::move(work));
        }
        m_wake.notify_one();
    }

    // Ends only once nothing waits: a stop asked while work waits lets it run.
    void runUntil(std::stop_token stop)
    {
        for (;;) {
            std::function<void()> next;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return !m_waiting.empty() || stop.stop_requested(); });
                if (m_waiting.empty())
                    return;
                next = std::move(m_waiting.front());
                m_waiting.pop_front();
            }
            next();
        }
    }

    MainQueue& m_mainQueue;
    std::shared_ptr<std::atomic<bool>> m_alive;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_waiting;
    std::jthread m_thread;
};

} // namespace kiv::base
