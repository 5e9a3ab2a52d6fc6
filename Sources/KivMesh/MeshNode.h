#pragma once

#include "KivMesh/MeshIdentity.h"
#include "KivMesh/MeshKeychain.h"
#include "KivMesh/Trust/MeshConsumedInvitesRegistry.h"
#include "KivMesh/Trust/MeshKnownPeersRegistry.h"
#include "KivMesh/Trust/MeshSameOwnerRegistry.h"
#include "KivMesh/Transport/MeshIO.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kiv::keychain {
class Keychain;
}

namespace kiv::mesh {

class MeshAuthenticatedChannel;
class MeshAuthenticatedListener;

// One brain's node of the mesh: its keychain items, its identity, the event
// loop its connections run on and the listener peers dial. A brain makes
// one; two brains in one process are two nodes.
class MeshNode {
public:
    struct Status {
        bool running { false };
        std::string nodeID;
        // The human fingerprint, "unknown" before the identity is up.
        std::string fingerprint;
        std::optional<std::uint16_t> listenPort;
    };
    using Log = std::function<void(MeshIdentityLogLevel, const std::string&)>;
    // Called on a channel's own reader thread with each payload a peer sends.
    using PayloadHandler = std::function<void(const std::string& peerNodeID, const std::string& payload)>;

    struct Listening {
        std::string host;
        // 0: any free port.
        std::uint16_t port { 0 };
        std::chrono::milliseconds handshakeTimeout { std::chrono::seconds(30) };
    };

    // `meshDirectory` holds the trust registries' files; they are read on
    // first use.
    MeshNode(keychain::Keychain& keychain, const std::string& meshDirectory, Log log, PayloadHandler onPayload = {});
    ~MeshNode();
    MeshNode(const MeshNode&) = delete;
    MeshNode& operator=(const MeshNode&) = delete;

    // Loads or creates the identity, then listens for peers when asked to.
    // Each inbound channel is read until it fails or the node stops.
    void start(std::optional<Listening> listening = std::nullopt);
    // Stops the listener and closes every channel it delivered.
    void stop();

    Status status() const;
    MeshIdentity& identity() { return m_identity; }
    MeshKnownPeersRegistry& knownPeers() { return m_knownPeers; }
    MeshConsumedInvitesRegistry& consumedInvites() { return m_consumedInvites; }
    MeshSameOwnerRegistry& sameOwnerPeers() { return m_sameOwnerPeers; }
    const std::shared_ptr<MeshIO>& io() const { return m_io; }
    std::string ownerLabel() const { return m_ownerLabel; }
    std::size_t inboundChannelCount() const;

private:
    struct HeldChannel;
    void holdInboundChannels();
    void readChannel(MeshAuthenticatedChannel& channel);

    MeshKeychain m_keychain;
    const Log m_log;
    const PayloadHandler m_onPayload;
    MeshIdentity m_identity;
    MeshKnownPeersRegistry m_knownPeers;
    MeshConsumedInvitesRegistry m_consumedInvites;
    MeshSameOwnerRegistry m_sameOwnerPeers;
    const std::string m_ownerLabel;
    std::shared_ptr<MeshIO> m_io;
    std::unique_ptr<MeshAuthenticatedListener> m_listener;
    std::optional<std::uint16_t> m_listenPort;
    std::jthread m_inbound;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<HeldChannel>> m_channels;
};

} // namespace kiv::mesh
