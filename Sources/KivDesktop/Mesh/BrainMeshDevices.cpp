#include "KivDesktop/Mesh/BrainMeshDevices.h"

#include "KivBrain/Assembly/MeshAssembly.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivMesh/Runtime/MeshRuntime.h"

#include <fmt/format.h>

namespace kiv::desktop {

namespace {

time::TimePoint shownTime(const mesh::MeshDate& date) { return time::fromUnixSeconds(date.unixSeconds()); }

std::optional<time::TimePoint> shownTime(const std::optional<mesh::MeshDate>& date)
{
    if (!date)
        return std::nullopt;
    return shownTime(*date);
}

settings::MeshDevices devicesOf(const mesh::MeshRuntime& node)
{
    settings::MeshDevices devices;
    for (const auto& peer : node.peers())
        devices.peers.push_back({ .id = peer.id,
            .label = peer.label,
            .online = peer.isOnline,
            .endpoint = peer.endpointDescription,
            .lastMessageAt = shownTime(peer.lastMessageAt) });
    for (const auto& found : node.discovered())
        devices.discovered.push_back({ .id = found.id, .serviceName = found.serviceName, .endpoint = found.endpointDescription });
    for (const auto& machine : node.tailscaleCandidates())
        devices.tailnet.push_back({ .id = machine.id,
            .displayName = machine.displayName,
            .hostName = machine.hostName,
            .addresses = machine.tailscaleIPs,
            .os = machine.os,
            .online = machine.online,
            .lastSeen = shownTime(machine.lastSeen) });
    for (const auto& request : node.pendingLinkRequests())
        devices.pending.push_back({ .id = request.requestID,
            .requesterNodeID = request.requesterNodeID,
            .requesterLabel = request.requesterLabel,
            .receivedAt = shownTime(request.receivedAt) });
    return devices;
}

} // namespace

BrainMeshDevices::BrainMeshDevices(ServiceHosts& services)
    : m_services(services)
{
}

settings::MeshDevices BrainMeshDevices::devices()
{
    auto current = m_services.mesh();
    if (!current || !current->runtime)
        return {};
    return devicesOf(*current->runtime);
}

void BrainMeshDevices::start()
{
    auto current = m_services.mesh();
    if (!current || !current->runtime)
        return;
    // The brain brings its node up itself when the setting is on; this start
    // matters only after the owner switched it on since, and reads the
    // setting again.
    if (current->runtime->status().kind != mesh::MeshRuntime::Status::Kind::stopped)
        return;
    current->start();
}

Expected<void> BrainMeshDevices::refusedByTheNode(std::string_view what) const
{
    auto current = m_services.mesh();
    if (!current || !current->runtime || current->runtime->status().kind != mesh::MeshRuntime::Status::Kind::running)
        return std::unexpected(Error { "The mesh runtime is not running; start mesh networking in the Mesh section." });
    return std::unexpected(Error { fmt::format("This computer's mesh node cannot {} yet; nothing was changed.", what) });
}

// Disconnecting is untrusting: the node forgets the peer and drops its channel.
Expected<void> BrainMeshDevices::disconnectPeer(const std::string& nodeID)
{
    auto current = m_services.mesh();
    if (!current || !current->runtime || current->runtime->status().kind != mesh::MeshRuntime::Status::Kind::running)
        return std::unexpected(Error { "The mesh runtime is not running; start mesh networking in the Mesh section." });
    current->runtime->disconnectPeer(nodeID);
    return {};
}

Expected<void> BrainMeshDevices::requestLink(const std::string&) { return refusedByTheNode("send link requests"); }

Expected<void> BrainMeshDevices::acceptLinkRequest(const std::string&) { return refusedByTheNode("answer link requests"); }

Expected<void> BrainMeshDevices::rejectLinkRequest(const std::string&) { return refusedByTheNode("answer link requests"); }

} // namespace kiv::desktop
