/*
 * Calls `onChange` once at the start, then whenever the kernel reports link or address changes on
 * a route netlink socket, all on one thread. The messages are not parsed, so the callback must
 * find out for itself what changed.
 */
#include "KivMesh/Transport/MeshPathMonitor.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace kiv::mesh {

namespace {

// How long a wait for a message lasts before the stop token is looked at,
// should the wake-up descriptor be missing.
constexpr int stopCheckMilliseconds = 200;

base::FileDescriptor openRouteSocket()
{
    base::FileDescriptor socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE));
    if (!socket.valid())
        return socket;
    sockaddr_nl address {};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        socket.reset();
    return socket;
}

} // namespace

MeshPathMonitor::MeshPathMonitor(OnChange onChange)
    : m_onChange(std::move(onChange))
    , m_socket(openRouteSocket())
{
    // Started last, once the callback and socket that run() reads are in place.
    m_thread = std::jthread([this](std::stop_token stop) { run(stop); });
}

MeshPathMonitor::~MeshPathMonitor()
{
    base::stopAndJoin(m_thread, m_wake);
}

void MeshPathMonitor::run(std::stop_token stop)
{
    m_onChange();
    // Without a socket the first call is the only one.
    if (!m_socket.valid())
        return;
    while (!stop.stop_requested()) {
        pollfd watched[2] { { m_socket.get(), POLLIN, 0 }, { m_wake.get(), POLLIN, 0 } };
        // A timeout, an error or a wake-up leads back to the stop check.
        if (::poll(watched, m_wake.valid() ? 2 : 1, stopCheckMilliseconds) <= 0 || !(watched[0].revents & POLLIN))
            continue;
        char buffer[8192];
        bool changed = false;
        // Empties the non-blocking socket, so several queued messages cause one call.
        while (::recv(m_socket.get(), buffer, sizeof buffer, 0) > 0)
            changed = true;
        if (changed)
            m_onChange();
    }
}

} // namespace kiv::mesh
