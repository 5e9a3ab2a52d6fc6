/*
 * Runs one io_context on its own thread; the work guard keeps run() from returning while idle,
 * until the destructor stops it.
 */
#include "KivMesh/Transport/MeshIO.h"

namespace kiv::mesh {

std::shared_ptr<MeshIO> MeshIO::start() { return std::make_shared<MeshIO>(); }

MeshIO::MeshIO()
    : m_work(boost::asio::make_work_guard(m_context))
    , m_thread([this] { m_context.run(); })
{
}

MeshIO::~MeshIO()
{
    m_work.reset();
    m_context.stop();
    // A thread cannot join itself.
    if (m_thread.joinable() && !runsOnThisThread())
        m_thread.join();
    else if (m_thread.joinable())
        m_thread.detach();
}

} // namespace kiv::mesh
