#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace kiv {

// The one thread that owns user-interface state. Services below the desktop
// reach it only through this interface: the Qt application supplies an
// implementation that queues each task on its event loop, and tests supply a
// ManualMainQueue that they drain themselves.
class MainQueue {
public:
    using Task = std::function<void()>;

    virtual ~MainQueue() = default;

    // Queues `task` to run later on the main thread, in posting order. Never
    // runs it inline, even when called on the main thread.
    virtual void post(Task task) = 0;

    // True on the thread that runs the posted tasks.
    virtual bool isMainThread() const = 0;

    // Runs `work` on the main thread and waits for its result: inline when
    // already there, otherwise through the queue. The main thread must be
    // draining its queue, or this waits forever.
    template <typename Work>
    auto runAndWait(Work&& work) -> std::invoke_result_t<Work>
    {
        if (isMainThread())
            return work();
        return postForResult(std::forward<Work>(work)).get();
    }

    // As runAndWait, but gives up after `limit` and answers nothing; the
    // work still runs when the main thread reaches it, so it must own what
    // it touches.
    template <typename Work>
    auto runAndWaitFor(std::chrono::milliseconds limit, Work&& work) -> std::optional<std::invoke_result_t<Work>>
    {
        if (isMainThread())
            return work();
        auto result = postForResult(std::forward<Work>(work));
        if (result.wait_for(limit) != std::future_status::ready)
            return std::nullopt;
        return result.get();
    }

private:
    // Queues `work` and hands back the future of its result.
    template <typename Work>
    auto postForResult(Work&& work) -> std::future<std::invoke_result_t<Work>>
    {
        using Result = std::invoke_result_t<Work>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::forward<Work>(work));
        auto result = task->get_future();
        post([task] { (*task)(); });
        return result;
    }
};

// A main queue whose tasks run only when the owner drains it, on the thread
// that created it (the test's main thread).
class ManualMainQueue final : public MainQueue {
public:
    ManualMainQueue() = default;
    ManualMainQueue(const ManualMainQueue&) = delete;
    ManualMainQueue& operator=(const ManualMainQueue&) = delete;

    void post(Task task) override;
    bool isMainThread() const override { return std::this_thread::get_id() == m_mainThread; }

    // Runs every task queued so far, and those they queue, until the queue is
    // empty. Returns how many ran.
    int drain();

    // Waits until a task is queued, then runs it.
    void runOne();

    std::size_t pending() const;

private:
    std::thread::id m_mainThread { std::this_thread::get_id() };
    mutable std::mutex m_mutex;
    std::condition_variable m_queued;
    std::deque<Task> m_tasks;
};

// A main queue served by a thread of its own, for a program that has no
// desktop event loop to lend. Destroying it drops what has not run and waits
// for the running task, unless that task is the one destroying it.
class ThreadMainQueue final : public MainQueue {
public:
    ThreadMainQueue();
    ~ThreadMainQueue() override;
    ThreadMainQueue(const ThreadMainQueue&) = delete;
    ThreadMainQueue& operator=(const ThreadMainQueue&) = delete;

    void post(Task task) override;
    bool isMainThread() const override { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable_any queued;
        std::deque<Task> tasks;
    };

    static void run(State& state, std::stop_token stop);

    // Shared with the thread, which may outlive the queue when a task
    // destroys it.
    std::shared_ptr<State> m_state { std::make_shared<State>() };
    std::jthread m_thread;
};

} // namespace kiv
