/*
 * Fits the tailnet code to the runtime's seams: the provider's snapshot is copied out peer by peer
 * with its last-seen time turned into the runtime's date type, and the two factories hand the
 * transport and the candidate feed over as the seam interfaces.
 */
#include "KivMesh/Runtime/MeshRuntimeTailnet.h"

#include "KivMesh/Tailnet/TailscaleTransport.h"

#include <chrono>

namespace kiv::mesh {

namespace {

MeshDate meshDateOf(time::TimePoint at)
{
    return MeshDate::fromUnixSeconds(std::chrono::duration<double>(at.time_since_epoch()).count());
}

MeshTailnetCandidate runtimeCandidate(const TailscaleCandidate& found)
{
    // Filled by position, so this list must follow the field order of TailnetPeer. The last-seen
    // time differs in type and starts empty, to be converted only when there is one.
    MeshTailnetCandidate candidate { found.id, found.hostName, found.displayName, found.tailscaleIPs, found.online, found.os, std::nullopt };
    if (found.lastSeen)
        candidate.lastSeen = meshDateOf(*found.lastSeen);
    return candidate;
}

} // namespace

TailscaleCandidateFeed::TailscaleCandidateFeed(notify::NotificationCenter& notifications, TailscaleDiscoveryProvider::Settings settings)
    : m_provider(notifications, m_scheduler, std::move(settings))
{
}

std::vector<MeshTailnetCandidate> TailscaleCandidateFeed::candidates() const
{
    std::vector<MeshTailnetCandidate> candidates;
    for (const auto& found : m_provider.snapshot())
        candidates.push_back(runtimeCandidate(found));
    return candidates;
}

MeshRuntimeSeams::TailnetFactory tailscaleTransportFactory()
{
    return [](std::shared_ptr<MeshIO> io) -> std::unique_ptr<MeshTransport> { return std::make_unique<TailscaleTransport>(std::move(io)); };
}

std::shared_ptr<MeshTailnetDiscovery> tailscaleCandidateFeed(notify::NotificationCenter& notifications, std::vector<std::string> toolLocations)
{
    TailscaleDiscoveryProvider::Settings settings;
    // Only the search list is replaced; the other settings keep their defaults.
    settings.toolLocations = std::move(toolLocations);
    return std::make_shared<TailscaleCandidateFeed>(notifications, std::move(settings));
}

} // namespace kiv::mesh
