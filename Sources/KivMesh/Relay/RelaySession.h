#pragma once

#include "KivBase/Channel.h"
#include "KivMesh/MeshIdentity.h"
#include "KivMesh/Relay/RelayChunker.h"
#include "KivMesh/Relay/RelayConnection.h"
#include "KivMesh/Relay/RelayWire.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace kiv::mesh {

// Back-off after a lost relay connection: 2^attempt seconds, at most 60,
// drawn from [0.75, 1.25) of that.
struct RelayBackoff {
    static constexpr double maxBaseSeconds = 60;
    int attempt { 0 };
    // `unit` is uniform in [0, 1).
    static std::uint64_t delayNanoseconds(int attempt, double unit);
};

// This node's one signed-in WebSocket connection to one relay. It signs in
// with the node's key (retrying once when the relay finds the clock off),
// sends payloads to peers as sealed envelopes cut into relay-forward
// messages, and hands every payload a peer sealed to this node to that
// peer's subscriber. A lost connection is retried with back-off, for ever,
// while subscribers keep their streams.
class RelaySession {
public:
    enum class State {
        failed,
        idle,
        connecting,
        authenticated,
        backingOff,
        stopped,
    };
    using PeerPayloads = kiv::Channel<std::string>;
    // Waits `nanoseconds`, returning early once `stop` is requested.
    using BackoffSleep = std::function<void(std::uint64_t nanoseconds, std::stop_token stop)>;

    struct Settings {
        BackoffSleep backoffSleep { defaultBackoffSleep };
        // The relay accepts the WebSocket but never answers the sign-in: the
        // attempt fails like a lost connection after this long.
        std::chrono::milliseconds signInTimeout { std::chrono::seconds(15) };
        RelayConnection::Options connection;
        RelayReassembler::Limits reassembly;
    };

    static void defaultBackoffSleep(std::uint64_t nanoseconds, std::stop_token stop);

    RelaySession(std::shared_ptr<MeshIO> io, std::string url, MeshIdentity& identity, Settings settings);
    RelaySession(std::shared_ptr<MeshIO> io, std::string url, MeshIdentity& identity);
    ~RelaySession();
    RelaySession(const RelaySession&) = delete;
    RelaySession& operator=(const RelaySession&) = delete;

    const std::string& url() const { return m_url; }
    State state() const;
    // Why the first sign-in failed; empty otherwise.
    std::string failureReason() const;

    // Connects and signs in; does nothing unless idle, backing off or stopped.
    RelayExpected<void> start();
    // Sends a close frame (1001), ends every subscriber's stream and keeps
    // the session down for good unless started again.
    void stop();

    // The payloads `peerNodeID` seals to this node from now on. A second
    // subscription for the same peer replaces the first, whose stream ends.
    std::shared_ptr<PeerPayloads> subscribe(std::string_view peerNodeID);
    // Removes the peer's entry only while it is still `stream`, so a newer
    // subscription stays.
    void unsubscribe(std::string_view peerNodeID, const std::shared_ptr<PeerPayloads>& stream);

    RelayExpected<void> sendSealedPayload(std::string_view payload, std::string_view peerNodeID, std::string_view recipientKeyAgreementPublicKeyHex);

    static std::string makeNonceHex();

private:
    RelayExpected<void> openAndAuthenticate();
    RelayExpected<void> sendAuth(RelayConnection& connection);
    RelayExpected<RelayAuthResultFrame> receiveAuthResult(RelayConnection& connection);
    void startReceivePump();
    void receiveLoop(std::stop_token stop);
    void dispatchInbound(const std::string& bytes);
    // On the receive thread: answers whether a new connection is signed in.
    bool handleConnectionLoss(std::stop_token stop);
    void stopReceiveThread();

    const std::shared_ptr<MeshIO> m_io;
    const std::string m_url;
    MeshIdentity& m_identity;
    const Settings m_settings;
    RelayReassembler m_reassembler;

    // Held by start and stop so they never interleave.
    std::mutex m_lifecycleMutex;
    std::jthread m_receiveThread;

    mutable std::mutex m_mutex;
    State m_state { State::idle };
    std::string m_failureReason;
    std::shared_ptr<RelayConnection> m_connection;
    RelayBackoff m_backoff;
    std::map<std::string, std::shared_ptr<PeerPayloads>> m_demux;
};

std::string_view relaySessionStateName(RelaySession::State state);

} // namespace kiv::mesh
