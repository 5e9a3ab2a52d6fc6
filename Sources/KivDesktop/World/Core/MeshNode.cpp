/*
 * Turns the device fix, the peer list and the discovered services into globe nodes, and answers
 * small questions about them. The local node takes its place from the fix, while other nodes get
 * one computed from their id through stableHash and placeholderPosition. The functions share no
 * state, so the same input gives the same nodes in the same order.
 */
#include "KivWorldCore/MeshNode.h"

#include "KivText/Text.h"

#include <algorithm>
#include <set>

namespace kiv::world {

namespace {

// Changing either constant moves the peers' markers and alters their hues.
constexpr std::uint64_t kFNVOffsetBasis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFNVPrime = 0x100000001b3ULL;
constexpr std::size_t kDiscoveredLabelCharacters = 12;

MeshNode peerNode(const std::string& id, std::string label, bool online)
{
    MeshNode node;
    node.id = id;
    node.label = std::move(label);
    node.isOnline = online;
    auto place = placeholderPosition(id);
    node.latitude = place.latitude;
    node.longitude = place.longitude;
    return node;
}

} // namespace

std::uint64_t magnitude(std::int64_t value)
{
    auto bits = static_cast<std::uint64_t>(value);
    // Negating in unsigned arithmetic avoids the signed overflow that the most negative value
    // would cause; that value gives 2^63.
    return value < 0 ? ~bits + 1 : bits;
}

std::string locationString(const MeshNode& node)
{
    std::string joined;
    for (const auto* part : { &node.city, &node.state, &node.country }) {
        if (part->empty())
            continue;
        if (!joined.empty())
            joined += ", ";
        joined += *part;
    }
    return joined;
}

MeshNode localNode(const DeviceFix& fix)
{
    MeshNode node;
    node.id = kLocalNodeID;
    node.label = kLocalNodeLabel;
    node.isLocal = true;
    node.isOnline = true;
    // The city alone decides: without one, the fix's coordinates, state and country are ignored
    // too, which leaves locationString empty.
    if (fix.city.empty()) {
        node.latitude = DeviceFix::kDefaultLatitude;
        node.longitude = DeviceFix::kDefaultLongitude;
        return node;
    }
    node.latitude = fix.latitude;
    node.longitude = fix.longitude;
    node.city = fix.city;
    node.state = fix.state;
    node.country = fix.country;
    return node;
}

std::string localLocationText(const MeshNode& local)
{
    auto text = locationString(local);
    return text.empty() ? kUnknownLocation : text;
}

std::uint64_t stableHash(const std::string& key)
{
    std::uint64_t hash = kFNVOffsetBasis;
    // Bytes must be read as unsigned: a negative char would be sign-extended and flip the hash's
    // upper bits.
    for (unsigned char byte : key) {
        hash ^= byte;
        hash *= kFNVPrime;
    }
    return hash;
}

Position placeholderPosition(const std::string& key)
{
    auto hash = static_cast<std::int64_t>(stableHash(key));
    // A magnitude of 250 leaves 10 after the modulo and gives latitude -50.
    auto latitude = static_cast<double>(magnitude(hash) % 120) - 60;
    // The shift drops the low 16 bits, so the longitude is not taken from the same number as the
    // latitude.
    auto longitude = static_cast<double>(magnitude(hash >> 16) % 360) - 180;
    return { latitude, longitude };
}

std::vector<MeshNode> peerNodes(const std::vector<PeerEntry>& peers, const std::vector<DiscoveryEntry>& discovered, const std::string& myNodeID)
{
    // Starting with this node's own id keeps its own service out of the discovered ones.
    std::set<std::string> seen { myNodeID };
    std::vector<MeshNode> nodes;
    for (const auto& peer : peers) {
        // Peers are recorded but not filtered: a repeated id gives two nodes.
        seen.insert(peer.id);
        nodes.push_back(peerNode(peer.id, peer.label, peer.online));
    }
    for (const auto& found : discovered) {
        if (!seen.insert(found.serviceName).second)
            continue;
        // The id keeps the full service name, so services with the same first 12 characters stay
        // distinct. Discovered nodes count as offline.
        nodes.push_back(
            peerNode(found.serviceName, text::characterPrefix(found.serviceName, kDiscoveredLabelCharacters) + std::string(text::kEllipsis), false));
    }
    return nodes;
}

std::size_t connectedPeerCount(const std::vector<PeerEntry>& peers)
{
    return static_cast<std::size_t>(std::ranges::count_if(peers, &PeerEntry::online));
}

std::vector<std::string> connectedPeerNames(const std::vector<PeerEntry>& peers)
{
    std::vector<std::string> names;
    for (const auto& peer : peers)
        if (peer.online)
            names.push_back(peer.label);
    return names;
}

MeshStats stats(const std::vector<ActivityKind>& eventKinds)
{
    // The other kinds, such as connection, count in neither total.
    return { .taskEventCount = static_cast<std::size_t>(std::ranges::count(eventKinds, ActivityKind::task)),
        .knowledgeEventCount = static_cast<std::size_t>(std::ranges::count(eventKinds, ActivityKind::knowledge)) };
}

std::optional<std::string> nodeIDForPeer(const std::vector<MeshNode>& peerNodes, const std::string& label)
{
    std::optional<std::string> found;
    for (const auto& node : peerNodes) {
        // Compares the whole label, not the form shortened by shownLabel.
        if (node.label != label)
            continue;
        // A second match settles it, so the search ends here instead of returning the first one
        // found.
        if (found)
            return std::nullopt;
        found = node.id;
    }
    return found;
}

std::string shownLabel(const std::string& label) { return text::characterPrefix(label, kShownLabelCharacters); }

} // namespace kiv::world
