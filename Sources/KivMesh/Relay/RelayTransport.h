#pragma once

#include "KivMesh/Relay/RelaySession.h"
#include "KivMesh/Relay/WSFrameTransport.h"
#include "KivMesh/Transport/MeshTransport.h"

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace kiv::mesh {

// The mesh through WebSocket relays ("relay"): one signed-in session per
// relay URL, channels to peers run over sealed payloads on it, and channels
// from peers accepted only from those registered beforehand (paired peers),
// one responder per registered peer and session.
class RelayTransport final : public MeshTransport {
public:
    static constexpr std::string_view id = "relay";

    // Screens a relay URL that a peer supplied before anything connects to
    // it: the addresses it checked (empty: resolve as usual), or why it is
    // refused.
    using URLScreen = std::function<std::expected<std::vector<std::string>, std::string>(std::string_view url)>;

    struct Settings {
        RelaySession::Settings session;
        // The handshake through one relay, so a peer that is not on that
        // relay does not hold a dial for ever.
        std::chrono::milliseconds dialDeadline { MeshAuthenticatedChannel::dialDeadline };
        // Not applied to this node's own relays (those it registers on).
        URLScreen screenPeerURL;
    };

    struct PreRegisteredPeer {
        std::string nodeID;
        std::string kaPubKey;
        bool operator==(const PreRegisteredPeer&) const = default;
    };

    RelayTransport(std::shared_ptr<MeshIO> io, MeshIdentity& identity, std::string ownerLabel, Settings settings);
    RelayTransport(std::shared_ptr<MeshIO> io, MeshIdentity& identity, std::string ownerLabel);
    ~RelayTransport() override;
    RelayTransport(const RelayTransport&) = delete;
    RelayTransport& operator=(const RelayTransport&) = delete;

    std::string_view transportID() const override { return id; }
    MeshExpected<void> start() override;
    void stop() override;
    // Within the dial deadline per relay URL.
    MeshExpected<std::shared_ptr<MeshAuthenticatedChannel>> connect(
        const PeerEndpoint& endpoint, MeshIdentity& identity, const std::string& ownerLabel) override;
    // As above, also given up once `stop` is requested, as a connection race
    // does with the attempts that lost.
    MeshExpected<std::shared_ptr<MeshAuthenticatedChannel>> connect(
        const PeerEndpoint& endpoint, MeshIdentity& identity, const std::string& ownerLabel, std::stop_token stop);
    // The inbound stream, handed out once; later calls get a closed one.
    std::shared_ptr<InboundChannels> incoming() override;

    // Signs in on each of this node's own relays in turn; one that fails is
    // skipped, silently, and tried again on the next call.
    // Answers, for each relay that could not be signed in at, its address and why.
    std::vector<std::string> ensureInboundRegistration(const std::vector<std::string>& urls);
    // The same at relays that peers named (paired devices' records), each
    // screened as a peer's relay is before it is dialled.
    void ensurePeerRelayRegistration(const std::vector<std::string>& urls);
    void registerPairedPeer(std::string_view nodeID, std::string_view keyAgreementPublicKeyHex);
    void unregisterPairedPeer(std::string_view nodeID);

    std::map<std::string, PreRegisteredPeer> preRegisteredPeers() const;
    std::set<std::string> registeredPeerIDs() const;
    std::size_t activePumpCount() const;
    // The session of a URL, signed in or still signing in.
    std::shared_ptr<RelaySession> session(const std::string& url) const;
    std::vector<std::string> sessionURLs() const;

private:
    struct Pump {
        std::shared_ptr<RelaySession::PeerPayloads> inbound;
        std::shared_ptr<std::atomic<bool>> finished;
        std::jthread thread;
    };

    RelayExpected<std::shared_ptr<RelaySession>> ensureSession(const std::string& url, std::vector<std::string> addresses);
    void ensureResponderPumpLocked(const PreRegisteredPeer& peer, const std::shared_ptr<RelaySession>& session, const std::string& url);
    void runResponderPump(std::unique_ptr<WSFrameTransport> pipe, PreRegisteredPeer peer, std::shared_ptr<std::atomic<bool>> finished);
    static std::string pumpKey(std::string_view nodeID, std::string_view url);
    MeshExpected<std::shared_ptr<MeshAuthenticatedChannel>> connectThrough(const std::string& url, const PeerEndpoint& endpoint,
        MeshIdentity& identity, const std::string& ownerLabel, std::stop_token stop);

    const std::shared_ptr<MeshIO> m_io;
    MeshIdentity& m_identity;
    const std::string m_ownerLabel;
    const Settings m_settings;
    const std::shared_ptr<InboundChannels> m_inbound;

    mutable std::mutex m_mutex;
    bool m_stopped { false };
    bool m_incomingTaken { false };
    std::set<std::string> m_ownURLs;
    std::map<std::string, std::shared_ptr<RelaySession>> m_sessions;
    std::map<std::string, PreRegisteredPeer> m_preRegisteredPeers;
    std::map<std::string, Pump> m_responders;
};

} // namespace kiv::mesh
