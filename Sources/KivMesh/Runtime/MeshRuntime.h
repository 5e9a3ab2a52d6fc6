#pragma once

#include "KivBase/Channel.h"
#include "KivMesh/Discovery/ServiceDirectory.h"
#include "KivMesh/MeshIdentity.h"
#include "KivMesh/MeshKeychain.h"
#include "KivMesh/Runtime/MeshActivityLog.h"
#include "KivMesh/Runtime/MeshGatewayBridge.h"
#include "KivMesh/Runtime/MeshMainQueue.h"
#include "KivMesh/Runtime/MeshRuntimeSeams.h"
#include "KivMesh/Transport/LANTransport.h"
#include "KivMesh/Transport/MeshConnectFallback.h"
#include "KivMesh/Transport/MeshChannelPool.h"
#include "KivMesh/Transport/MeshIO.h"
#include "KivMesh/Transport/MeshTransport.h"
#include "KivMesh/Transport/MeshTransportPreferenceCache.h"
#include "KivMesh/Trust/InviteCodec.h"
#include "KivMesh/Trust/MeshConsumedInvitesRegistry.h"
#include "KivMesh/Trust/MeshKnownPeersRegistry.h"
#include "KivMesh/Trust/MeshSameOwnerRegistry.h"
#include "KivNotifications/NotificationCenter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace kiv::keychain {
class Keychain;
}

namespace kiv::mesh {

class MeshAuthenticatedChannel;

// One brain's node of the mesh: its identity, its trust registries, its
// transports, the pool of its channels (one per peer) and the state the
// owner is shown. Every change of that state happens on the runtime's own
// thread (its main queue); the loops that wait on sockets and streams hand
// their elements to it one at a time. Public calls may come from any thread
// other than that one.
class MeshRuntime {
public:
    // Between the end of one reconnect pass and the start of the next.
    static constexpr std::chrono::seconds reconnectPeriod { 10 };
    // Dials of one reconnect pass under way at once.
    static constexpr std::size_t maxConcurrentReconnects = 4;
    // How long the node with the greater id lets the other dial first.
    static constexpr std::chrono::milliseconds dialYield { 250 };
    // A received ping's body is kept to this many bytes in the log.
    static constexpr std::size_t maxLoggedPingBody = 4 * 1024;
    // Link requests awaiting the owner, in all, one per node. A request
    // waits only while its channel is open, so nodes the owner has not
    // trusted hold at most maxUntrustedChannels of these, and the owner's
    // own trusted computers always find room.
    static constexpr std::size_t maxPendingLinkRequests = 16;
    // Channels opened by nodes the owner has not trusted, in all and from
    // one address. Such a channel carries link requests only, and closes
    // once idle unless its request awaits the owner. A new one over either
    // cap takes the place of the longest idle one of the address holding
    // the most, one whose request awaits the owner last, so strangers cannot
    // keep a new node out. Computers behind one router, or on the relay,
    // share an address: a channel whose request awaits the owner, from a
    // node that confirms what it is sent, holds its place by its node id
    // and not its address's, so each such computer's request waits on its
    // own, within the cap in all. A node of an older Kiv keeps one request
    // per address awaiting, as it always has.
    static constexpr std::size_t maxUntrustedChannels = 8;
    static constexpr std::size_t maxUntrustedChannelsPerAddress = 2;
    // What a node whose request loses its place to a newer one is told.
    static constexpr std::string_view displacedReason = "displaced by a newer request from your address; ask again later";
    static constexpr std::chrono::seconds untrustedIdleTimeout { 20 };
    // A new untrusted channel gives way to no stranger from its own address
    // until its first frame has been read, or this long at most, so they
    // cannot close it before its link request is taken. Strangers from
    // elsewhere close a fresh one last. A node that speaks sends its first
    // frame with the handshake's end (bench/mesh measures how soon it is
    // read); kept short, silent strangers cannot keep their address's slots
    // from it. A newcomer that finds every place of its address fresh waits
    // on trial for as long at most; once it has spoken, a silent one gives
    // way to it as that one's grace ends.
    static constexpr std::chrono::milliseconds freshChannelGrace { 250 };
    // Newcomers on trial from one address; a newer one takes the place of
    // the oldest that has not spoken.
    static constexpr std::size_t maxTrialsPerAddress = 2;
    // How long a link request or ping waits for the receipt of a node that
    // announces receipts; only a node that hangs makes it wait that long.
    static constexpr std::chrono::seconds receiptWait { 10 };
    // What the owner is told of an accept not confirmed within receiptWait,
    // which is withdrawn.
    static std::string withdrawnAcceptReason();
    // The reason the withdrawal of such an accept carries to the requester.
    static constexpr std::string_view acceptWithdrawnReason = "the accept was not confirmed in time and is withdrawn; ask for the link again";
    // A node of an older Kiv sends no receipt: its link request counts as
    // having arrived (never as taken) once its channel has stayed open this
    // long after it went, as a node that refuses the channel or drops it
    // unread closes it at once.
    static constexpr std::chrono::milliseconds linkRequestSettle { 1000 };
    // Receipts and refusals queued for their channels, and how long one
    // waits for a peer that does not read before its channel is closed.
    static constexpr std::size_t maxQueuedReplies = 256;
    static constexpr std::chrono::seconds replySendLimit { 5 };
    // An untrusted node's connection lines, and a refusal's log line, at
    // most once per this.
    static constexpr std::chrono::seconds untrustedNoteInterval { 60 };
    // A trusted peer's channel that gave way to another is read until the
    // peer ends it, for at most this long; one such channel per peer.
    static constexpr std::chrono::seconds setAsideReadLimit { 30 };

    // Calls to one peer's gateway awaiting their answer.
    static constexpr std::size_t maxPendingGatewayCallsPerPeer = 32;
    // The body one answer may gather; over it the call ends with nothing.
    static constexpr std::size_t maxGatewayAnswerBytes = 64 * 1024 * 1024;

    struct Status {
        enum class Kind {
            stopped,
            starting,
            running,
            error,
        };
        Kind kind { Kind::stopped };
        std::string errorText;

        static Status stopped() { return {}; }
        static Status starting() { return { Kind::starting, {} }; }
        static Status running() { return { Kind::running, {} }; }
        static Status error(std::string text) { return { Kind::error, std::move(text) }; }
        // "stopped", "starting", "running" or "error: " and the text.
        std::string description() const;
        bool operator==(const Status&) const = default;
    };
    struct DiscoveredPeer {
        std::string id;
        std::string serviceName;
        std::string endpointDescription;
        bool operator==(const DiscoveredPeer&) const = default;
    };
    struct PeerSnapshot {
        std::string id;
        std::string label;
        bool isOnline { false };
        std::optional<MeshDate> lastMessageAt;
        std::optional<std::string> endpointDescription;
        bool trusted { false };
        // Recognised by its owner beacon or an accepted link; a hint only.
        bool sameOwner { false };
        bool operator==(const PeerSnapshot&) const = default;
    };
    struct PendingLinkRequest {
        std::string requesterNodeID;
        std::string requesterLabel;
        std::string requestID;
        MeshDate receivedAt;
        bool operator==(const PendingLinkRequest&) const = default;
    };
    // What became of a link request or ping sent to a peer.
    struct Delivery {
        enum class Kind {
            // The peer's receipt says it has it.
            taken,
            // The peer's receipt says it did not take it, and why (`reason`).
            refused,
            // The send failed (`reason`).
            sendFailed,
            // The channel ended before a receipt came (or, from a node that
            // sends none, within the settle time).
            closed,
            // A node that announces receipts sent none in time.
            silent,
            // A node of an older Kiv, which sends no receipt, kept the
            // channel open: it may have it.
            unconfirmed,
        };
        Kind kind { Kind::taken };
        std::string reason;
    };
    struct GatewayAnswer {
        int statusCode { 200 };
        std::map<std::string, std::string> headers;
        std::string body;
        bool operator==(const GatewayAnswer&) const = default;
    };
    // What the owner's status route shows.
    struct Overview {
        Status status;
        std::string myNodeID;
        std::string myHumanFingerprint;
        std::optional<std::uint16_t> listenPort;
        std::int64_t peerCount { 0 };
        // Mesh services found on the network, this node's own not counted.
        std::int64_t discoveredCount { 0 };
    };

    using Log = std::function<void(MeshIdentityLogLevel, const std::string&)>;
    // Every authenticated payload, on its channel's reader, after dispatch.
    using PayloadObserver = std::function<void(const std::string& peerNodeID, const std::string& payload)>;

    struct Listening {
        std::string host;
        // 0: any free port.
        std::uint16_t port { 0 };
        std::chrono::milliseconds handshakeTimeout { MeshAuthenticatedListener::handshakeTimeout };
        // Connecting and the handshake of one outbound LAN dial.
        std::chrono::milliseconds dialDeadline { std::chrono::seconds(15) };
        // Where the node is announced and the others are found; the
        // machine's avahi-daemon when none is given.
        std::shared_ptr<ServiceDirectory> discovery;
    };
    struct Settings {
        // Read at every start; absent reads as off.
        std::function<bool()> runtimeEnabled;
        Listening listening;
        MeshPairingHooks pairing;
        MeshRuntimeSeams seams;
        // Registered with the relay at every start.
        std::vector<std::string> relayURLs;
        PayloadObserver onPayload;
        // How long a stranger's new channel that has not spoken yet is kept
        // from strangers of its own address.
        std::chrono::milliseconds freshChannelGrace { MeshRuntime::freshChannelGrace };
    };
    using Pool = MeshChannelPool<MeshAuthenticatedChannel>;
    enum class LoopStart {
        fresh,
        // A channel that replaced one of the same peer: no "Connected to".
        reinstall,
    };

    // `meshDirectory` holds the trust registries' files; they are read on
    // first use.
    MeshRuntime(keychain::Keychain& keychain, const std::string& meshDirectory, notify::NotificationCenter& notifications, Log log,
        Settings settings);
    // A node whose start() does nothing: its identity, registries and event
    // loop only.
    MeshRuntime(keychain::Keychain& keychain, const std::string& meshDirectory, notify::NotificationCenter& notifications, Log log);
    ~MeshRuntime();
    MeshRuntime(const MeshRuntime&) = delete;
    MeshRuntime& operator=(const MeshRuntime&) = delete;

    // Brings the node up when the setting is on and it is not already
    // starting or running; returns when this start has ended. Failures are
    // shown only in status().
    void start();
    // Ends every loop, closes every channel and stops the transports;
    // returns once the loops have ended. Wins over a start under way.
    void stop();
    // Stops the node and ends its identity in memory as on disk: the key
    // items and the trust registries go, so the next start makes a new node
    // id and trusts no one. Answers the items and files that remain.
    std::vector<std::string> destroyIdentity();

    // Installs an authenticated channel to its peer and reads it, as for a
    // channel a peer opened.
    void acceptInboundChannel(std::shared_ptr<MeshAuthenticatedChannel> channel);
    // A one-way text to a peer over its open channel; every outcome is
    // logged in pings(). Succeeds once the peer's receipt says it took the
    // ping; otherwise why not: no channel, a failed send, the peer's
    // refusal, no receipt, or a node of an older Kiv that sends none.
    Expected<void> sendPing(const std::string& nodeID, const std::string& body);

    // One request to the peer's gateway, dialling the peer when no channel
    // is open; the answer, or nothing on any failure or once `timeout` has
    // passed. A GET or HEAD whose channel ends before its answer is sent
    // again on the peer's next channel, within the same time-out. Blocks;
    // never call it on the runtime's own thread.
    std::optional<GatewayAnswer> requestOverMesh(const std::string& nodeID, const std::string& method, const std::string& path,
        const std::map<std::string, std::string>& headers, const std::string& body, std::chrono::duration<double> timeout);
    // Whether the path, its query set aside, lies under "/v1/modules/":
    // letter case counts and nothing is decoded first.
    static bool isModuleDistributionPath(std::string_view path);
    // Where trusted peers' gateway requests go; unset, they are answered 503.
    MeshGatewayBridge& gatewayBridge() { return m_gatewayBridge; }

    // The pool's channel to the peer, dialled over the transports that can
    // reach it (the one that won last time first) when there is none.
    std::expected<std::shared_ptr<MeshAuthenticatedChannel>, MeshConnectError> connect(const PeerEndpoint& peer);

    // The owner's trust operations. Trusting dials the node; untrusting
    // closes its channel and keeps discovery from bringing it back.
    void connectPeer(const std::string& nodeID, const std::string& label);
    // Trusts a node whose invite the owner accepted, keeping the relays and
    // key the invite offered to reach it by, and dials it.
    void trustInvitedPeer(const std::string& nodeID, const std::string& label, std::vector<std::string> relayEndpoints,
        std::optional<std::string> keyAgreementPublicKeyHex);
    void trust(const std::string& nodeID, const std::string& label) { connectPeer(nodeID, label); }
    void disconnectPeer(const std::string& nodeID);
    void untrust(const std::string& nodeID) { disconnectPeer(nodeID); }
    void relabel(const std::string& nodeID, const std::string& label);
    // True when the node, seen on the network, ends up connected.
    bool trustDiscoveredPeer(const std::string& nodeID, const std::string& label);
    // The owner's links: asking a node (dialled when no channel is open) to
    // count as the same owner's, and answering what a node asked. Accepting
    // records the requester as trusted and the same owner's. A request
    // succeeds once the node's receipt says it awaits its owner, and says
    // why not otherwise; accepting succeeds once the requester's receipt
    // says it has the accept, and till then the requester is not trusted;
    // an accept not confirmed in time is withdrawn (the requester is told
    // with a reject of its request, which undoes what the accept gave, should
    // it read the accept late), and the requester must ask again;
    // rejecting is true whenever a request was waiting, told to the node or not.
    Expected<void> requestLink(const std::string& nodeID);
    Expected<void> acceptLinkRequest(const std::string& nodeID);
    bool rejectLinkRequest(const std::string& nodeID, const std::optional<std::string>& reason);
    // Link requests this node sent and no answer has come for: request id
    // to the node asked.
    std::map<std::string, std::string> outgoingLinkRequests() const;
    InviteExpected<InviteCode> mintInvite(const std::string& label, std::vector<std::string> relayEndpoints, double expiresInSeconds);
    // The row's label, else the first 12 characters and an ellipsis.
    std::string peerLabel(const std::string& nodeID);
    // Redials every trusted node without an open channel, a few at a time;
    // returns when every dial has ended. A pass asked for while one runs
    // does nothing.
    void reconnectStaleMeshPeers();

    // How the node would be dialled now, and the transports it would try.
    PeerEndpoint buildPeerEndpoint(const std::string& nodeID);
    std::vector<MeshTransportAttempt<std::shared_ptr<MeshAuthenticatedChannel>>> buildAttempts(const PeerEndpoint& endpoint);

    Status status() const;
    Overview overview() const;
    std::string myNodeID() const;
    std::string ownerLabel() const { return m_ownerLabel; }
    // The relays this node signs in on, which its invites offer.
    const std::vector<std::string>& ownRelayURLs() const { return m_settings.relayURLs; }
    std::vector<DiscoveredPeer> discovered() const;
    std::vector<PeerSnapshot> peers() const;
    std::vector<PendingLinkRequest> pendingLinkRequests() const;
    std::set<std::string> sameOwnerNodeIDs() const;
    std::vector<MeshTailnetCandidate> tailscaleCandidates() const;
    std::shared_ptr<MeshRelayTransport> relayTransport() const;
    // Lets the relay responder take the inbound relay channels of a peer
    // whose invite the owner accepted; false while there is no relay or no
    // key to seal for.
    bool registerInvitedPeer(const std::string& nodeID, const std::optional<std::string>& keyAgreementPublicKeyHex);
    // One paired node to trust: its id lower-cased, its label, its
    // key-agreement key when it has one.
    struct HydrationEntry {
        std::string nodeID;
        std::string label;
        std::optional<std::string> keyAgreementPublicKeyHex;
        bool operator==(const HydrationEntry&) const = default;
    };
    // The paired nodes to trust, in record order: this node's own id is
    // skipped, and the first record of an id wins.
    static std::vector<HydrationEntry> relayHydrationPlan(
        const std::vector<MeshPairingHooks::PairedPeerMetadata>& records, const std::string& myNodeID);
    // Trusts the paired devices' nodes as a start does, so a device bound
    // since is trusted without a restart; nothing while the node is not
    // running.
    void hydratePairedMeshPeers();
    // A paired device's node whose device is gone: untrusted (not forgotten,
    // so pairing again can trust it), its channel closed, its relay
    // registration withdrawn.
    void removePairedPeer(const std::string& nodeID);
    // Sent pings, and received pings from trusted nodes, newest first.
    std::vector<PingLogEntry> pings() const { return m_pings.entries(); }
    std::vector<MeshActivityLog::Event> activity() const { return m_activity.events(); }

    MeshIdentity& identity() { return m_identity; }
    MeshKnownPeersRegistry& knownPeers() { return m_knownPeers; }
    MeshConsumedInvitesRegistry& consumedInvites() { return m_consumedInvites; }
    MeshSameOwnerRegistry& sameOwnerPeers() { return m_sameOwnerPeers; }
    const std::shared_ptr<MeshIO>& io() const { return m_io; }
    Pool& channelPool() { return m_pool; }
    // While the node is started; its discovery streams outlive a stop.
    std::shared_ptr<LANTransport> lanTransport() const;

private:
    // A channel's reads from a node the owner has not trusted: they wait on
    // the event loop and go on on the main thread, so a crowd of strangers
    // holds no thread each. Ends once no read or hand-over is outstanding.
    struct EventLoopReads {
        std::atomic<bool> stopRequested { false };
        std::mutex lock;
        std::condition_variable changed;
        bool ended { false };
        // Set by the one receiver, on the main thread.
        bool refusalLogged { false };

        void finish();
        void waitEnded();
    };
    // One channel's receiver: a thread of its own, or reads on the event loop.
    struct ReceiveTask {
        std::shared_ptr<MeshAuthenticatedChannel> channel;
        std::atomic<bool> ended { false };
        std::jthread thread;
        std::shared_ptr<EventLoopReads> reads;

        ~ReceiveTask();
        void requestStop();
        bool hasEnded() const;
    };
    struct Started;
    struct Teardown;
    // What a waiting call is handed: its end (the answer, or nothing), or
    // a channel to send its request on again.
    using GatewayStep = std::variant<std::optional<GatewayAnswer>, std::shared_ptr<MeshAuthenticatedChannel>>;
    struct PendingGatewayResponse {
        std::string peerID;
        GatewayAnswer gathered;
        std::function<void()> cancelTimeout;
        std::shared_ptr<Channel<GatewayStep>> steps;
        // The channel the request went on, none once that channel's loop ended.
        std::shared_ptr<MeshAuthenticatedChannel> sentOn;
        // A request that is safe to make twice (GET, HEAD) is sent again when
        // its channel ends unanswered.
        bool repeatable { false };
    };

    bool stillStarting(std::uint64_t generation) const;
    void abandon(Started& started);
    void installTransports(Started& started);
    void acceptOnMain(const std::shared_ptr<MeshAuthenticatedChannel>& channel);
    void startReceiveLoop(const std::string& peerID, std::shared_ptr<MeshAuthenticatedChannel> channel, LoopStart start);
    void runReceiveLoop(std::stop_token stop, const std::string& peerID, const std::shared_ptr<MeshAuthenticatedChannel>& channel);
    void answerTakenGatewayRequest(const std::string& peerID, const std::shared_ptr<MeshAuthenticatedChannel>& channel);
    void readOnEventLoop(const std::string& peerID, std::shared_ptr<MeshAuthenticatedChannel> channel, std::shared_ptr<EventLoopReads> reads);
    void takeEventLoopRead(const std::string& peerID, const std::shared_ptr<MeshAuthenticatedChannel>& channel,
        const std::shared_ptr<EventLoopReads>& reads, MeshExpected<std::string> sealed);
    void endReceiveLoop(const std::string& peerID, const std::shared_ptr<MeshAuthenticatedChannel>& channel);
    // A channel that lost its place in the pool to another of its peer.
    void setAside(const Pool::Pointer& loser);
    // True when the payload was taken: from a trusted node, or a link message.
    bool dispatchInbound(const std::string& payload, const std::string& peerID, const Pool::Pointer& channel, bool& refusalLogged);
    bool admitUntrusted(const std::string& nodeID, const std::shared_ptr<MeshAuthenticatedChannel>& channel);
    // A newcomer whose address's places all hold channels that have not
    // spoken yet waits for its own first frame on trial beside them; false
    // when no trial place is free.
    bool admitOnTrial(const std::string& nodeID, const std::shared_ptr<MeshAuthenticatedChannel>& channel);
    // Whether a channel on trial keeps its place (see MeshRuntimeSlots.cpp).
    bool settleTrial(const std::string& nodeID, const std::shared_ptr<MeshAuthenticatedChannel>& channel);
    // Settles the trial at `at`, unless it is settled before.
    void armTrial(const std::string& nodeID, const std::shared_ptr<MeshAuthenticatedChannel>& channel, std::chrono::steady_clock::time_point at);
    // Whether a link request of the node awaits the owner.
    bool awaitsOwner(const std::string& nodeID) const;
    struct UntrustedChannel;
    // Whether the channel's place is its node's own instead of one of its
    // address's (see maxUntrustedChannels).
    bool holdsOwnPlace(const std::string& nodeID, const UntrustedChannel& held) const;
    // What a new untrusted channel from `address` costs: nothing while
    // there is room, else the node whose channel gives way, else (every
    // candidate still fresh or awaiting the owner) the newcomer's own place,
    // which it may keep on trial.
    struct UntrustedSlot {
        enum class Kind { room, dropHeld, refuseNewcomer };
        Kind kind { Kind::room };
        std::string heldNodeID;
    };
    UntrustedSlot untrustedToDrop(const std::string& nodeID, const std::string& address) const;
    // Which of two channels to `peerNodeID` the pool keeps (see keepsOver).
    Pool::Replaces replacesHeld(const std::string& peerNodeID) const;
    void closeIdleUntrustedChannels();
    // True the first time `key` is noted within the interval.
    bool noteDue(const std::string& key);
    void appendConnectionActivity(MeshActivityLog::EventKind kind, const std::string& peerID, const std::string& label, std::string message);
    void takeGatewayPayload(std::string_view kind, const std::string& payload, const std::string& peerID, const Pool::Pointer& channel);
    void handleGatewayRequest(const MeshGatewayRequest& request, const std::string& peerID, const std::shared_ptr<MeshAuthenticatedChannel>& channel);
    void handleGatewayResponseChunk(const MeshGatewayResponseChunk& chunk, const std::string& peerID);
    void resolvePendingGateway(const std::string& requestID, std::optional<GatewayAnswer> value);
    void endPendingGatewayCalls();
    // The calls whose request went on `ended`: no answer can come on it.
    void orphanGatewayCalls(const std::shared_ptr<MeshAuthenticatedChannel>& ended);
    // Hands `channel` to each repeatable orphaned call to `peerID`.
    void resendOrphanedGatewayCalls(const std::string& peerID, const std::shared_ptr<MeshAuthenticatedChannel>& channel);
    // Why the request was not taken, when it was not.
    std::optional<std::string> handleInboundLinkRequest(const MeshLinkRequest& request, const std::string& peerID);
    // Sends the payload (a message with the id) and waits for the peer's
    // receipt, or, from a node that sends none, for `settle` to see whether
    // it closes the channel.
    Delivery deliver(const Pool::Pointer& channel, const std::string& peerID, const std::string& messageID, const std::string& payload,
        std::chrono::milliseconds settle);
    using ReceiptAnswer = std::shared_ptr<Channel<std::optional<MeshReceipt>>>;
    void handleInboundReceipt(const MeshReceipt& receipt, const std::string& peerID);
    // Tells the sender of a message whether it was taken, when it announces receipts.
    void sendReceipt(const Pool::Pointer& channel, const std::string& messageID, std::optional<std::string> refusal);
    // Answers a ping or gateway call of a node the owner has not trusted.
    void refuseUntrusted(std::string_view kind, const std::string& payload, const Pool::Pointer& channel);
    // Queues a payload for a channel, sent off the main thread; with
    // AfterReply::close the channel closes once it went (or was dropped).
    enum class AfterReply { keepOpen, close };
    void reply(const Pool::Pointer& channel, std::string payload, AfterReply after = AfterReply::keepOpen);
    // Closes the channel of an untrusted node whose place another takes;
    // a request of it that awaited the owner is dropped, and the node told.
    void displaceUntrusted(const std::string& nodeID);
    void runReplySender(std::stop_token stop);
    // Nothing once the accept answers a request this node sent to that
    // node, else why it is not taken.
    std::optional<std::string> handleInboundLinkAccept(const MeshLinkAccept& accept, const std::string& peerID);
    void handleInboundLinkReject(const MeshLinkReject& reject, const std::string& peerID);
    void withdrawAccept(const Pool::Pointer& channel, const std::string& nodeID, const std::string& requestID);
    struct TakenLinkAccept;
    void takeBackAccept(const TakenLinkAccept& taken, const std::string& peerID);
    void rearmRelayResponderIfPossible(const std::string& peerID);
    void followInbound(const std::shared_ptr<InboundChannels>& inbound);
    void followDiscovery(const std::shared_ptr<LANTransport::DiscoveryEvents>& events);
    // True when the node should be dialled.
    bool handleDiscoveryEvent(const LANTransport::DiscoveryEvent& event);
    void refreshPeerList();
    void maybeDial(const std::string& nodeID, std::stop_token stop = {});
    void markSameOwner(const std::string& nodeID);
    void removePeer(const std::string& nodeID, MeshKnownPeersRegistry::Forget forget);
    void hydratePairedMeshPeers(const std::shared_ptr<MeshRelayTransport>& relay);
    void runReconnectLoop(std::stop_token stop);
    void reconnectStaleMeshPeers(std::stop_token stopping);
    std::string labelOnMain(const std::string& peerID);
    void appendActivity(MeshActivityLog::EventKind kind, const std::string& peerID, const std::string& label, std::string message);
    void reapEndedLoops();
    std::shared_ptr<ServiceDirectory> serviceDirectory();
    void logLine(MeshIdentityLogLevel level, const std::string& line) const;

    MeshKeychain m_keychain;
    notify::NotificationCenter& m_notifications;
    const Log m_log;
    const Settings m_settings;
    MeshIdentity m_identity;
    MeshKnownPeersRegistry m_knownPeers;
    MeshConsumedInvitesRegistry m_consumedInvites;
    MeshSameOwnerRegistry m_sameOwnerPeers;
    const std::string m_ownerLabel;
    std::shared_ptr<MeshIO> m_io;
    Pool m_pool;
    MeshTransportPreferenceCache m_preferences;
    MeshActivityLog m_activity;
    MeshPingLog m_pings;
    MeshGatewayBridge m_gatewayBridge;

    // From here on, read and written on the main queue only.
    Status m_status;
    std::uint64_t m_generation { 0 };
    std::string m_myNodeID;
    std::string m_myHumanFingerprint;
    std::vector<DiscoveredPeer> m_discovered;
    std::vector<PeerSnapshot> m_peers;
    std::vector<PendingLinkRequest> m_pendingLinkRequests;
    std::set<std::string> m_sameOwnerNodeIDs;
    std::vector<MeshTailnetCandidate> m_tailscaleCandidates;
    std::map<std::string, std::string> m_lanEndpointHints;
    std::map<std::string, PendingGatewayResponse> m_pendingGatewayResponses;
    // A trusted peer's request the receive loop of the channel it came on
    // answers next, on that channel.
    std::map<Pool::Pointer, MeshGatewayRequest> m_gatewayRequestsToAnswer;
    struct SetAsideChannel {
        std::weak_ptr<MeshAuthenticatedChannel> channel;
        std::function<void()> cancelLimit;
    };
    // By peer: the channel that gave way and is still read.
    std::map<std::string, SetAsideChannel> m_setAside;
    // Link requests this node sent, request id to the node asked: only
    // answers to them, from that node, count.
    std::map<std::string, std::string> m_outgoingLinkRequests;
    // Accepts this node took, by request id, with what the link added, so a
    // node that withdraws its accept takes back only that.
    struct TakenLinkAccept {
        std::string nodeID;
        bool addedTrust { false };
        bool addedSameOwner { false };
    };
    std::map<std::string, TakenLinkAccept> m_takenLinkAccepts;
    struct UntrustedChannel {
        std::string address;
        std::chrono::steady_clock::time_point lastActive;
        std::chrono::steady_clock::time_point admittedAt;
        bool heardFrom { false };
        // Let in over its address's cap until it holds a place there: it
        // speaks within the fresh channel's grace, then takes the place of
        // one whose grace is over. The wait's cancel.
        bool onTrial { false };
        // Given one more grace once: it had spoken by the end of its first,
        // but its frame waited behind others' work here.
        bool graceExtended { false };
        std::function<void()> cancelTrial;
        // Its node announced receipts in its handshake.
        bool confirms { false };
    };
    struct AwaitedReceipt {
        std::string peerID;
        Pool::Pointer channel;
        ReceiptAnswer answer;
    };
    // By the id of the message sent.
    std::map<std::string, AwaitedReceipt> m_awaitedReceipts;
    // The open channels untrusted nodes opened, by node id.
    std::map<std::string, UntrustedChannel> m_untrustedChannels;
    std::map<std::string, std::chrono::steady_clock::time_point> m_notedAt;
    // Forgotten paired nodes hydration has said it skips, this start.
    std::set<std::string> m_forgottenPairedNoted;
    std::shared_ptr<LANTransport> m_lan;
    // Shared with the dials under way, which a stop does not wait for.
    std::shared_ptr<MeshTransport> m_tailnet;
    std::shared_ptr<MeshRelayTransport> m_relay;
    // The default one made on first start and kept, so the local-network
    // probe's conclusion is about the directory the node uses.
    std::shared_ptr<ServiceDirectory> m_defaultDirectory;
    notify::ObserverToken m_tailnetObserver;
    std::jthread m_lanIncomingTask;
    std::jthread m_lanDiscoveryTask;
    std::jthread m_relayIncomingTask;
    std::jthread m_reconnectTask;
    std::atomic<bool> m_reconnectRunning { false };
    std::map<std::string, std::unique_ptr<ReceiveTask>> m_receiveTasks;
    // Loops of channels that are no longer their peer's current one, cancelled
    // or reading a set-aside channel to its end; joined at stop.
    std::vector<std::unique_ptr<ReceiveTask>> m_retiredTasks;

    struct QueuedReply {
        Pool::Pointer channel;
        std::string payload;
        AfterReply after { AfterReply::keepOpen };
    };
    Channel<QueuedReply> m_replies { maxQueuedReplies };
    std::jthread m_replySender;

    // Last: it runs the work that touches everything above, and ends first.
    mutable MeshMainQueue m_main;
};

} // namespace kiv::mesh
