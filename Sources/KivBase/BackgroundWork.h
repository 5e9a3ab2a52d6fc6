#pragma once

#include "KivBase/MainQueue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace kiv::base {

// Blocking work (a fetch, a child process) of a main-thread service, run on
// threads of its own; each result comes back through the main queue, and is
// dropped when the owner has gone by then. The owner keeps one as its last
// member, so the destructor waits for the threads before the members they use
// go away.
class BackgroundWork {
public:
    explicit BackgroundWork(MainQueue& mainQueue)
        : m_mainQueue(mainQueue)
        , m_alive(std::make_shared<std::atomic<bool>>(true))
    {
    }
    ~BackgroundWork()
    {
        m_alive->store(false);
        m_threads.clear();
    }
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    // Runs `work` on a new thread, then `done` with its result on the main
    // thread. Call on the main thread.
    template <typename Work, typename Done>
    void run(Work work, Done done)
    {
        reapFinished();
        auto finished = std::make_shared<std::atomic<bool>>(false);
        m_threads.push_back({ std::jthread([&queue = m_mainQueue, alive = m_alive, finished, work = std::move(work), done = std::move(done)]() mutable {
                                 auto result = work();
                                 queue.post([alive, result = std::move(result), done = std::move(done)]() mutable {
                                     if (alive->load())
                                         done(std::move(result));
                                 });
                                 finished->store(true);
                             }),
            finished });
    }

    // Waits for every work started so far; their results still come
    // through the main queue. For a program that is ending and must not
    // leave a write half done.
    void finish() { m_threads.clear(); }

private:
    struct Entry {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void reapFinished()
    {
        std::erase_if(m_threads, [](const Entry& entry) { return entry.finished->load(); });
    }

    MainQueue& m_mainQueue;
    std::shared_ptr<std::atomic<bool>> m_alive;
    std::vector<Entry> m_threads;
};

} // namespace kiv::base
