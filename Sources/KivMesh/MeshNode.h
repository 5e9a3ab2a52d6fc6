#pragma once

#include "KivMesh/MeshIdentity.h"
#include "KivMesh/MeshKeychain.h"
#include "KivMesh/Runtime/MeshActivityLog.h"
#include "KivMesh/Trust/MeshConsumedInvitesRegistry.h"
#include "KivMesh/Trust/MeshKnownPeersRegistry.h"
#include "KivMesh/Trust/MeshSameOwnerRegistry.h"
#include "KivMesh/Discovery/ServiceDirectory.h"
#include "KivMesh/Transport/LANTransport.h"
#include "KivMesh/Transport/MeshChannelPool.h"
#include "KivMesh/Transport/MeshIO.h"
#include "KivMesh/Transport/MeshTransport.h"
#include "KivMesh/Transport/MeshTransportPreferenceCache.h"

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

// One brain's node of the mesh: its keychain items, its identity, the event
// loop its connections run on, the LAN transport that announces it, finds
// the other nodes and answers their dials, and the pool of its channels,
// one per peer. A brain makes one; two brains in one process are two nodes.
class MeshNode {
public:
    struct Status {
        bool running { false };
        std::string nodeID;
        // The human fingerprint, "unknown" before the identity is up.
        std::string fingerprint;
        std::optional<std::uint16_t> listenPort;
        // Channels held, one per peer.
        std::int64_t peerCount { 0 };
        // Mesh services found on the network, this node's own not counted.
        std::int64_t discoveredCount { 0 };
    };
    using Log = std::function<void(MeshIdentityLogLevel, const std::string&)>;
    // Called on a channel's own reader thread with each payload a peer sends.
    using PayloadHandler = std::function<void(const std::string& peerNodeID, const std::string& payload)>;

    struct Listening {
        std::string host;
        // 0: any free port.
        std::uint16_t port { 0 };
        std::chrono::milliseconds handshakeTimeout { std::chrono::seconds(30) };
        // Where the node is announced and the others are found; the
        // machine's avahi-daemon when none is given.
        std::shared_ptr<ServiceDirectory> discovery;
    };
    using Pool = MeshChannelPool<MeshAuthenticatedChannel>;

    // `meshDirectory` holds the trust registries' files; they are read on
    // first use.
    MeshNode(keychain::Keychain& keychain, const std::string& meshDirectory, Log log, PayloadHandler onPayload = {});
    ~MeshNode();
    MeshNode(const MeshNode&) = delete;
    MeshNode& operator=(const MeshNode&) = delete;

    // Loads or creates the identity, then, when asked to, listens for
    // peers, announces the node and browses for the others. Every channel,
    // inbound or dialled, is kept in the pool and read until it fails or the
    // node stops; a failed one leaves the pool.
    void start(std::optional<Listening> listening = std::nullopt);
    // Stops the transport and closes every channel.
    void stop();

    // The pool's channel to the peer, dialled over the transports that can
    // reach it (the one that won last time first) when there is none.
    std::expected<std::shared_ptr<MeshAuthenticatedChannel>, MeshConnectError> connect(const PeerEndpoint& peer);

    Status status() const;
    MeshIdentity& identity() { return m_identity; }
    MeshKnownPeersRegistry& knownPeers() { return m_knownPeers; }
    MeshConsumedInvitesRegistry& consumedInvites() { return m_consumedInvites; }
    MeshSameOwnerRegistry& sameOwnerPeers() { return m_sameOwnerPeers; }
    const std::shared_ptr<MeshIO>& io() const { return m_io; }
    std::string ownerLabel() const { return m_ownerLabel; }
    std::size_t inboundChannelCount() const;
    Pool& channelPool() { return m_pool; }

    // A one-way text to a peer over its open channel; every outcome is
    // logged in pings(). False when there is no channel or the send failed.
    bool sendPing(const std::string& nodeID, const std::string& body);
    // Sent pings, and received pings from trusted nodes, newest first.
    std::vector<PingLogEntry> pings() const { return m_pings.entries(); }
    std::vector<MeshActivityLog::Event> activity() const { return m_activity.events(); }
    LANTransport* lanTransport() { return m_lan.get(); }

private:
    struct HeldChannel;
    void holdInboundChannels(std::shared_ptr<InboundChannels> inbound);
    void keep(const std::shared_ptr<MeshAuthenticatedChannel>& channel);
    void logDiscovery(std::shared_ptr<LANTransport::DiscoveryEvents> events);
    void readChannel(const std::shared_ptr<MeshAuthenticatedChannel>& channel);
    void dispatch(const std::string& peer, const std::string& payload, bool& refusalLogged);
    std::string peerLabel(const std::string& peer, const MeshAuthenticatedChannel& channel);

    MeshKeychain m_keychain;
    const Log m_log;
    const PayloadHandler m_onPayload;
    MeshIdentity m_identity;
    MeshKnownPeersRegistry m_knownPeers;
    MeshConsumedInvitesRegistry m_consumedInvites;
    MeshSameOwnerRegistry m_sameOwnerPeers;
    const std::string m_ownerLabel;
    std::shared_ptr<MeshIO> m_io;
    std::unique_ptr<LANTransport> m_lan;
    Pool m_pool;
    MeshTransportPreferenceCache m_preferences;
    MeshActivityLog m_activity;
    MeshPingLog m_pings;
    std::jthread m_inbound;
    std::jthread m_discoveryLog;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<HeldChannel>> m_channels;
};

} // namespace kiv::mesh
