#pragma once

#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <future>
#include <thread>
#include <type_traits>

namespace kiv::mesh {

// The mesh runtime's main thread: one thread running one Asio context, so
// the work handed to it runs one piece at a time in the order it came.
// Blocking calls on sockets and streams are made elsewhere and hand their
// results here.
class MeshMainQueue {
public:
    MeshMainQueue()
        : m_work(boost::asio::make_work_guard(m_context))
        , m_thread([this] { m_context.run(); })
    {
    }
    ~MeshMainQueue()
    {
        m_work.reset();
        m_context.stop();
    }
    MeshMainQueue(const MeshMainQueue&) = delete;
    MeshMainQueue& operator=(const MeshMainQueue&) = delete;

    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }

    void post(std::function<void()> work) { boost::asio::post(m_context, std::move(work)); }

    // Runs `work` on the main thread once `delay` has passed, unless the
    // returned cancel is called or dropped first. The cancel holds the wait:
    // call and drop it on the main thread, before the queue ends.
    std::function<void()> runAfter(std::chrono::nanoseconds delay, std::function<void()> work)
    {
        auto timer = std::make_shared<boost::asio::steady_timer>(m_context, delay);
        timer->async_wait([work = std::move(work)](const boost::system::error_code& error) {
            if (!error)
                work();
        });
        return [timer] { timer->cancel(); };
    }

    // Runs `work` on the main thread and waits for its result; on the main
    // thread itself it runs at once.
    template <typename Work>
    auto run(Work&& work) -> std::invoke_result_t<Work&>
    {
        using Result = std::invoke_result_t<Work&>;
        if (isCurrent())
            return work();
        std::packaged_task<Result()> task(std::forward<Work>(work));
        auto result = task.get_future();
        boost::asio::post(m_context, [&task] { task(); });
        return result.get();
    }

private:
    boost::asio::io_context m_context;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
    std::jthread m_thread;
};

} // namespace kiv::mesh
