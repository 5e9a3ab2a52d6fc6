#pragma once

#include "KivMesh/Trust/MeshRegistryFile.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::mesh {

struct MeshKnownPeer {
    std::string nodeID;
    std::string label;
    MeshRegistryFile::Clock::time_point trustedAt;
    // What the node's invite offered to reach it through a relay.
    std::vector<std::string> relayEndpoints;
    std::optional<std::string> keyAgreementPublicKeyHex;

    friend bool operator==(const MeshKnownPeer&, const MeshKnownPeer&) = default;
};

// The nodes this node trusts, with their labels, and the nodes the owner
// untrusted ("forgotten"), which discovery and dialing must not bring back by
// themselves. One call at a time.
class MeshKnownPeersRegistry {
public:
    static constexpr std::string_view fileName = "mesh-known-peers.json";
    static constexpr std::string_view unnamedPeer = "Unnamed peer";

    explicit MeshKnownPeersRegistry(const std::string& baseDir, MeshRegistryFile::Log log = {});

    std::vector<MeshKnownPeer> all();
    bool contains(std::string_view nodeID);
    std::optional<MeshKnownPeer> get(std::string_view nodeID);
    // An owner's action: trusts the node (again) with a new label and time,
    // and takes it off the forgotten set. Relay endpoints it had stay.
    MeshKnownPeer add(std::string_view nodeID, std::string_view label);
    // Keeps an accepted invite's relays and key with the trusted node; false
    // when the node is not trusted.
    bool setInviteEndpoints(std::string_view nodeID, std::vector<std::string> relayEndpoints, std::optional<std::string> keyAgreementPublicKeyHex);
    enum class Forget {
        // The owner untrusted it: discovery and pairing must not bring it back.
        yes,
        // Its trust went with what granted it (a paired device removed).
        no,
    };
    // Untrusts the node and, unless told otherwise, remembers it as forgotten.
    bool remove(std::string_view nodeID, Forget forget = Forget::yes);
    bool relabel(std::string_view nodeID, std::string_view label);
    bool isForgotten(std::string_view nodeID);
    // Trusts and remembers no one any more, in memory and on disk; false
    // when the file could not be removed.
    bool clear();

private:
    void load();
    void save();

    std::mutex m_mutex;
    MeshRegistryFile m_file;
    std::map<std::string, MeshKnownPeer> m_peers;
    std::map<std::string, MeshRegistryFile::Clock::time_point> m_forgotten;
};

} // namespace kiv::mesh
