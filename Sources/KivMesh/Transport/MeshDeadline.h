#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace kiv::mesh {

// Runs `onExpiry` once `after` has passed, unless the value is dropped first;
// dropping it waits for a running `onExpiry` to return. The mesh uses it to
// close a pipe whose handshake takes too long, which ends the waiting read.
class MeshDeadline {
public:
    MeshDeadline(std::chrono::milliseconds after, std::function<void()> onExpiry);
    ~MeshDeadline();
    MeshDeadline(const MeshDeadline&) = delete;
    MeshDeadline& operator=(const MeshDeadline&) = delete;

    bool expired() const { return m_expired; }

private:
    std::atomic<bool> m_expired { false };
    std::jthread m_thread;
};

} // namespace kiv::mesh
