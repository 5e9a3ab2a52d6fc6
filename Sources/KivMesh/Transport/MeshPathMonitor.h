#pragma once

#include "KivBase/FileDescriptor.h"
#include "KivBase/WakeEvent.h"

#include <functional>
#include <thread>

namespace kiv::mesh {

// Reports changes of the machine's network path: a link going up or down,
// an IPv4 or IPv6 address added or removed (a netlink socket). The first
// report comes right after the start.
class MeshPathMonitor {
public:
    using OnChange = std::function<void()>;

    explicit MeshPathMonitor(OnChange onChange);
    ~MeshPathMonitor();
    MeshPathMonitor(const MeshPathMonitor&) = delete;
    MeshPathMonitor& operator=(const MeshPathMonitor&) = delete;

    // Whether the netlink socket is open; without one only the first report comes.
    bool isWatching() const { return m_socket.valid(); }

private:
    void run(std::stop_token stop);

    const OnChange m_onChange;
    base::FileDescriptor m_socket;
    // Written once at the end, so the wait does not outlast the monitor.
    base::WakeEvent m_wake;
    std::jthread m_thread;
};

} // namespace kiv::mesh
