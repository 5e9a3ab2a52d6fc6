/*
 * A thread waits out the delay on a condition variable that a stop request can end early; the
 * destructor makes that request, then joins.
 */
#include "KivMesh/Transport/MeshDeadline.h"

#include <condition_variable>
#include <mutex>

namespace kiv::mesh {

MeshDeadline::MeshDeadline(std::chrono::milliseconds after, std::function<void()> onExpiry)
    : m_thread([this, after, onExpiry = std::move(onExpiry)](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        if (wake.wait_for(lock, stop, after, [] { return false; }) || stop.stop_requested())
            return;
        // Set first, so `onExpiry` already sees expired() as true.
        m_expired = true;
        onExpiry();
    })
{
}

MeshDeadline::~MeshDeadline()
{
    m_thread.request_stop();
    if (m_thread.joinable())
        m_thread.join();
}

} // namespace kiv::mesh
