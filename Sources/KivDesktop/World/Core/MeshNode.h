#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The globe's nodes: this computer, placed by the device location, and the
// mesh's peers and the services seen on the network, which carry no place
// and sit at stable positions made from their keys.
namespace kiv::world {

struct MeshNode {
    std::string id {};
    std::string label {};
    double latitude { 0 };
    double longitude { 0 };
    bool isLocal { false };
    bool isOnline { false };
    std::string city {};
    std::string state {};
    std::string country {};

    friend bool operator==(const MeshNode&, const MeshNode&) = default;
};

// The non-empty ones of city, state and country joined with ", ".
std::string locationString(const MeshNode& node);

// What the device location published: the place of the first fix and the
// names found for it (each may be empty).
struct DeviceFix {
    double latitude { kDefaultLatitude };
    double longitude { kDefaultLongitude };
    std::string city {};
    std::string state {};
    std::string country {};

    static constexpr double kDefaultLatitude = 40.7128;
    static constexpr double kDefaultLongitude = -74.006;
};

inline constexpr const char* kLocalNodeID = "local";
inline constexpr const char* kLocalNodeLabel = "This computer";
inline constexpr const char* kUnknownLocation = "Location unknown";
// Peer-chosen labels are cut to this many characters before they are shown.
inline constexpr std::size_t kShownLabelCharacters = 64;

// This computer: at the fix's place only when a city was found for it, else
// at the default place with no names, shown as "Location unknown".
MeshNode localNode(const DeviceFix& fix);
// The text the local node's tooltip and rows show for its place.
std::string localLocationText(const MeshNode& local);

// |h| of a signed hash as an unsigned magnitude, so the most negative value
// has one too.
std::uint64_t magnitude(std::int64_t value);

// FNV-1a over the key's UTF-8 bytes: stable across runs, so a marker keeps
// its place and colour.
std::uint64_t stableHash(const std::string& key);

struct Position {
    double latitude { 0 };
    double longitude { 0 };
    friend bool operator==(const Position&, const Position&) = default;
};
// Whole degrees in -60...59 and -180...179.
Position placeholderPosition(const std::string& key);

struct PeerEntry {
    std::string id {};
    std::string label {};
    bool online { false };
};
struct DiscoveryEntry {
    std::string serviceName {};
};

// The runtime's peers in order, then each discovered service not already
// named by this node, a peer or an earlier service, labelled by its first 12
// characters and an ellipsis.
std::vector<MeshNode> peerNodes(const std::vector<PeerEntry>& peers, const std::vector<DiscoveryEntry>& discovered, const std::string& myNodeID);

std::size_t connectedPeerCount(const std::vector<PeerEntry>& peers);
std::vector<std::string> connectedPeerNames(const std::vector<PeerEntry>& peers);

enum class ActivityKind { connection, disconnection, linkRequest, linkAccepted, linkRejected, task, knowledge };

struct MeshStats {
    std::size_t taskEventCount { 0 };
    std::size_t knowledgeEventCount { 0 };
    friend bool operator==(const MeshStats&, const MeshStats&) = default;
};
MeshStats stats(const std::vector<ActivityKind>& eventKinds);

// The id of the one peer node with this label; none when no node or more
// than one carries it, since a peer picks its own label and could borrow a
// trusted one.
std::optional<std::string> nodeIDForPeer(const std::vector<MeshNode>& peerNodes, const std::string& label);

// A peer-supplied text as shown: at most `kShownLabelCharacters` characters.
std::string shownLabel(const std::string& label);

} // namespace kiv::world
