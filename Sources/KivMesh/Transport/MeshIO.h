#pragma once

#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <memory>
#include <thread>

namespace kiv::mesh {

// The event loop the mesh's sockets, acceptors and timers run on: one thread
// of its own. Callers of the blocking transports wait on other threads.
class MeshIO {
public:
    static std::shared_ptr<MeshIO> start();

    MeshIO();
    ~MeshIO();
    MeshIO(const MeshIO&) = delete;
    MeshIO& operator=(const MeshIO&) = delete;

    boost::asio::io_context& context() { return m_context; }
    bool runsOnThisThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

private:
    boost::asio::io_context m_context;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> m_work;
    std::jthread m_thread;
};

} // namespace kiv::mesh
