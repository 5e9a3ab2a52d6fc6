/*
 * Answers the Devices section from the mesh node of whichever brain is running, and carries the
 * owner's decisions back to it. Each call asks ServiceHosts for the mesh anew and no node is kept
 * between calls, so a brain stopped or replaced in between is noticed. Reads do not ask for a
 * running node and turn its records into the settings types; decisions about peers and links go
 * through runningNode, which turns a node in another state into an error.
 */
#include "KivDesktop/Mesh/BrainMeshDevices.h"

#include "KivBrain/HostedBrainServices.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivText/Text.h"

namespace kiv::desktop {

namespace {

// Peers' dates are bounded when their messages are read, so none falls back.
time::TimePoint shownTime(const mesh::MeshDate& date) { return time::fromUnixSeconds(date.unixSeconds(), "date").value_or(time::TimePoint {}); }

// Keeps an absent date absent instead of letting it become a default time point; overload
// resolution picks this form for the optional fields.
std::optional<time::TimePoint> shownTime(const std::optional<mesh::MeshDate>& date)
{
    if (!date)
        return std::nullopt;
    return shownTime(*date);
}

// Copies the four lists field by field into a result of its own, so the views never hold on to the
// node's records. The order within each list is the node's.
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

settings::MeshActivity::Kind shownKind(mesh::MeshActivityLog::EventKind kind)
{
    using From = mesh::MeshActivityLog::EventKind;
    using To = settings::MeshActivity::Kind;
    switch (kind) {
    case From::connection:
        return To::connection;
    case From::disconnection:
        return To::disconnection;
    case From::linkRequest:
        return To::linkRequest;
    case From::linkAccepted:
        return To::linkAccepted;
    case From::linkRejected:
        return To::linkRejected;
    case From::task:
        return To::task;
    case From::knowledge:
        return To::knowledge;
    }
    // Reached only by a value outside the enumerators above, which is then shown as a connection.
    return To::connection;
}

} // namespace

BrainMeshDevices::BrainMeshDevices(ServiceHosts& services)
    : m_services(services)
{
}

settings::MeshDevices BrainMeshDevices::devices()
{
    auto current = m_services.mesh();
    if (!current || !current->node())
        return {};
    return devicesOf(*current->node());
}

// Acts only on a stopped node: running, starting and error all return early, so a node in error is
// not restarted from here.
void BrainMeshDevices::start()
{
    auto current = m_services.mesh();
    if (!current || !current->node())
        return;
    // The brain brings its node up itself when the setting is on; this start
    // matters only after the owner switched it on since, and reads the
    // setting again.
    if (current->node()->status().kind != mesh::MeshRuntime::Status::Kind::stopped)
        return;
    current->start();
}

std::string BrainMeshDevices::myNodeID()
{
    auto current = m_services.mesh();
    if (!current || !current->node())
        return {};
    return current->node()->overview().myNodeID;
}

std::optional<std::string> BrainMeshDevices::localNetworkBanner()
{
    auto current = m_services.mesh();
    return current ? current->localNetworkBanner() : std::nullopt;
}

std::vector<settings::MeshActivity> BrainMeshDevices::activityEvents()
{
    auto current = m_services.mesh();
    if (!current || !current->node())
        return {};
    std::vector<settings::MeshActivity> events;
    for (const auto& event : current->node()->activity())
        events.push_back({ .id = event.id,
            .kind = shownKind(event.kind),
            .peerNodeID = event.peerNodeID,
            .peerLabel = event.peerLabel,
            .message = event.message,
            .at = shownTime(event.at) });
    return events;
}

// Gate for the owner's decisions. The pointer owns nothing and the handle that led to it ends on
// return, so callers use it at once on the main thread and do not store it.
Expected<mesh::MeshRuntime*> BrainMeshDevices::runningNode() const
{
    auto current = m_services.mesh();
    if (!current || !current->node() || current->node()->status().kind != mesh::MeshRuntime::Status::Kind::running)
        return std::unexpected(Error { "The mesh runtime is not running; start mesh networking in the Mesh section." });
    return current->node();
}

// Disconnecting is untrusting: the node forgets the peer and drops its channel.
Expected<void> BrainMeshDevices::disconnectPeer(const std::string& nodeID)
{
    auto* node = KIV_TRY(runningNode());
    node->disconnectPeer(nodeID);
    return {};
}

// A row seen only on the network names the node by its advertised name,
// which is its id in the letter case it was announced in. The request holds
// the brain while it runs, so a brain stopped meanwhile answers "not
// running" instead of going away under it.
std::function<Expected<void>()> BrainMeshDevices::linkRequestTo(const std::string& nodeIDOrServiceName)
{
    // Checked now so that a mesh that is down is reported by the returned function, which callers
    // can run without testing it first.
    auto node = runningNode();
    if (!node)
        return [failure = node.error()]() -> Expected<void> { return std::unexpected(failure); };
    // Captures its own handle and id but no `this`, so it can run after this object is gone.
    // Lower-casing undoes the announced letter case: a row named "AB12" asks for "ab12".
    return [current = m_services.mesh(), id = text::asciiLowercased(nodeIDOrServiceName)]() -> Expected<void> {
        // Tested again because the node may have stopped between building this function and
        // running it; holding the brain keeps the object, not its running state.
        if (current->node()->status().kind != mesh::MeshRuntime::Status::Kind::running)
            return std::unexpected(Error { "The mesh runtime is not running; start mesh networking in the Mesh section." });
        if (auto sent = current->node()->requestLink(id); !sent)
            return std::unexpected(Error { "The link request was not confirmed: " + sent.error().message + "." });
        return {};
    };
}

Expected<void> BrainMeshDevices::acceptLinkRequest(const std::string& nodeID)
{
    auto* node = KIV_TRY(runningNode());
    // The node's reason is wrapped in a sentence: "expired" becomes "The link was not made:
    // expired.", so a reason with its own full stop would show two.
    if (auto accepted = node->acceptLinkRequest(nodeID); !accepted)
        return std::unexpected(Error { "The link was not made: " + accepted.error().message + "." });
    return {};
}

Expected<void> BrainMeshDevices::rejectLinkRequest(const std::string& nodeID)
{
    auto* node = KIV_TRY(runningNode());
    // A false answer means nothing was waiting from that node, for instance because the request
    // was already settled.
    if (!node->rejectLinkRequest(nodeID, std::nullopt))
        return std::unexpected(Error { "No link request from that node awaits an answer any more." });
    return {};
}

} // namespace kiv::desktop
