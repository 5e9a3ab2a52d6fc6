// The owner's paired devices that run mesh nodes become trusted peers: at
// every start, after a device binds its node, and until the device goes.

#include "KivMesh/Runtime/MeshRuntime.h"

#include "KivText/Text.h"

#include <set>

namespace kiv::mesh {

namespace {

constexpr std::string_view pairedDeviceLabel = "Paired device";

// A relay a paired device named: a ws or wss URL with a host.
bool isRelayURL(std::string_view url)
{
    const auto separator = url.find("://");
    if (separator == std::string_view::npos || separator + 3 >= url.size())
        return false;
    const auto scheme = text::asciiLowercased(url.substr(0, separator));
    const auto rest = url.substr(separator + 3);
    const auto host = rest.substr(0, rest.find_first_of("/?#"));
    return (scheme == "ws" || scheme == "wss") && !host.empty() && !host.starts_with(':');
}

std::vector<std::string> pairedRelayURLs(const std::vector<MeshPairingHooks::PairedPeerMetadata>& records)
{
    std::set<std::string> seen;
    std::vector<std::string> urls;
    for (const auto& record : records) {
        for (const auto& endpoint : record.relayEndpoints) {
            auto url = text::trimmedWhitespace(endpoint);
            if (url.empty() || !seen.insert(text::asciiLowercased(url)).second)
                continue;
            if (isRelayURL(url))
                urls.push_back(std::move(url));
        }
    }
    return urls;
}

} // namespace

// Works from its arguments alone. The first record of an id wins: a later one with the same id
// adds neither its label nor its key.
std::vector<MeshRuntime::HydrationEntry> MeshRuntime::relayHydrationPlan(
    const std::vector<MeshPairingHooks::PairedPeerMetadata>& records, const std::string& myNodeID)
{
    const auto me = text::asciiLowercased(myNodeID);
    std::set<std::string> seen;
    std::vector<HydrationEntry> plan;
    for (const auto& record : records) {
        auto id = text::asciiLowercased(record.nodeID);
        if (id.empty() || id == me || !seen.insert(id).second)
            continue;
        HydrationEntry entry;
        entry.nodeID = std::move(id);
        // Trimming only decides whether the label is blank; one that isn't goes in as recorded,
        // outer spaces included.
        entry.label = text::trimmedWhitespace(record.label).empty() ? std::string(pairedDeviceLabel) : record.label;
        if (record.keyAgreementPublicKeyHex) {
            auto key = text::trimmedWhitespace(*record.keyAgreementPublicKeyHex);
            // A blank key leaves the entry without one, so the node is still trusted but not
            // registered with the relay.
            if (!key.empty())
                entry.keyAgreementPublicKeyHex = text::asciiLowercased(key);
        }
        plan.push_back(std::move(entry));
    }
    return plan;
}

void MeshRuntime::hydratePairedMeshPeers()
{
    // The outer optional is empty when the runtime isn't running, which ends the call. A null
    // pointer inside it means running without a relay, and peers are still added then.
    auto relay = m_main.run([&]() -> std::optional<std::shared_ptr<MeshRelayTransport>> {
        if (m_status.kind != Status::Kind::running)
            return std::nullopt;
        return m_relay;
    });
    if (relay)
        hydratePairedMeshPeers(*relay);
}

// Only what the owner approved, a paired device, is trusted; a node the
// owner untrusted stays so, whatever its device's record says.
void MeshRuntime::hydratePairedMeshPeers(const std::shared_ptr<MeshRelayTransport>& relay)
{
    if (!m_settings.pairing.pairedPeerMetadataSnapshot)
        return;
    const auto records = m_settings.pairing.pairedPeerMetadataSnapshot();
    if (records.empty())
        return;
    const auto plan = relayHydrationPlan(records, m_main.run([&] { return m_myNodeID; }));
    std::size_t hydrated = 0;
    for (const auto& entry : plan) {
        // The check and the add share one turn on the main thread, so no other work there can
        // untrust the node between them.
        const bool trusted = m_main.run([&] {
            if (m_knownPeers.isForgotten(entry.nodeID)) {
                // Hydration repeats, so the set keeps this line to one per node.
                if (m_forgottenPairedNoted.insert(entry.nodeID).second)
                    logLine(MeshIdentityLogLevel::info, "not re-trusting paired mesh node " + entry.nodeID + ": the owner untrusted it");
                return false;
            }
            m_knownPeers.add(entry.nodeID, entry.label);
            return true;
        });
        if (!trusted)
            continue;
        ++hydrated;
        if (relay && entry.keyAgreementPublicKeyHex)
            relay->registerPairedPeer(entry.nodeID, *entry.keyAgreementPublicKeyHex);
    }
    // Records the plan skipped (this node, a repeated id) still name relays.
    if (relay) {
        if (auto urls = pairedRelayURLs(records); !urls.empty())
            relay->ensurePeerRelayRegistration(urls);
    }
    // Comes after the relay registration because an empty plan can still have relays to register,
    // as when the only record is this node's own.
    if (plan.empty())
        return;
    if (hydrated > 0)
        logLine(MeshIdentityLogLevel::info, "hydrated " + std::to_string(hydrated) + " paired mesh peer(s) from pairing store");
    m_main.run([&] { refreshPeerList(); });
}

void MeshRuntime::removePairedPeer(const std::string& nodeID)
{
    // Lowercased as the plan's ids are, so the id matches the one hydration registered.
    const auto id = text::asciiLowercased(nodeID);
    if (id.empty())
        return;
    removePeer(id, MeshKnownPeersRegistry::Forget::no);
    if (auto relay = relayTransport())
        relay->unregisterPairedPeer(id);
}

} // namespace kiv::mesh
