// Whom the runtime lists, dials and trusts: real nodes on 127.0.0.1 that
// find each other through one directory of this process.

#include "RuntimeNode.h"

#include "KivMesh/Transport/MeshTransportError.h"
#include "KivMesh/Transport/NWFrameTransport.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace kiv::mesh {
namespace {

// A way of reaching peers that this machine does not have: it is held by
// the runtime, and every dial through it fails.
class UnreachableTransport : public MeshRelayTransport {
public:
    explicit UnreachableTransport(std::string id)
        : m_id(std::move(id))
    {
    }
    std::string_view transportID() const override { return m_id; }
    // Starting succeeds, so only a dial shows that the way is closed.
    MeshExpected<void> start() override { return {}; }
    void stop() override { m_incoming->close(); }
    MeshExpected<std::shared_ptr<MeshAuthenticatedChannel>> connect(const PeerEndpoint&, MeshIdentity&, const std::string&) override
    {
        return meshFail(MeshTransportError::connectionLost);
    }
    std::shared_ptr<InboundChannels> incoming() override { return m_incoming; }
    std::vector<std::string> ensureInboundRegistration(const std::vector<std::string>&) override { return {}; }
    void registerPairedPeer(const std::string&, const std::string&) override {}
    void ensurePeerRelayRegistration(const std::vector<std::string>&) override {}
    void unregisterPairedPeer(const std::string&) override {}
    std::string signInState() const override { return "notSignedIn"; }

private:
    std::string m_id;
    // Made with the object, so incoming() has a queue to hand out before start() and stop() has
    // one to close.
    std::shared_ptr<InboundChannels> m_incoming = std::make_shared<InboundChannels>();
};

// Polls on the calling thread until the condition holds or runtimePatience runs out. The condition
// is tried at least once and may run many times, so it must bear repeating; the deadline is looked
// at only after it has failed.
bool eventually(const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + runtimePatience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Keeps the order of the attempts, so a comparison checks the order of the ways as well as which
// ones are there.
std::vector<std::string> idsOf(const std::vector<MeshTransportAttempt<std::shared_ptr<MeshAuthenticatedChannel>>>& attempts)
{
    std::vector<std::string> ids;
    for (const auto& attempt : attempts)
        ids.push_back(attempt.transportID);
    return ids;
}

// Gives a copy of the row as it is now, or nothing when the id is not listed; call it again to see
// a later change.
std::optional<MeshRuntime::PeerSnapshot> rowOf(MeshRuntime& runtime, const std::string& id)
{
    for (const auto& peer : runtime.peers())
        if (peer.id == id)
            return peer;
    return std::nullopt;
}

// The pool may have no channel for the id or hold one that is closed already, so both are checked.
bool isOnline(MeshRuntime& runtime, const std::string& id)
{
    auto channel = runtime.channelPool().current(id);
    return channel && !channel->isClosed();
}

// Holds whoever passes it while it is shut.
class Gate {
public:
    void shut()
    {
        std::lock_guard lock(m_mutex);
        m_shut = true;
    }
    // The lock is dropped before the notify, so a woken thread does not run straight into a mutex
    // still held here.
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_shut = false;
        }
        m_changed.notify_all();
    }
    // Returns at once while the gate is open. While it is shut, the caller first makes its arrival
    // known to waitHolding() and then sleeps until open().
    void pass()
    {
        std::unique_lock lock(m_mutex);
        if (!m_shut)
            return;
        m_holding = true;
        // One condition variable serves both directions: this wakes the test in waitHolding(), and
        // open() wakes the thread held here. Each side waits with its own predicate, so a wake
        // meant for the other does no harm.
        m_changed.notify_all();
        // The wait gives up the mutex while it sleeps; otherwise open() could never take it to
        // clear m_shut.
        m_changed.wait(lock, [this] { return !m_shut; });
        m_holding = false;
    }
    // True once a thread is stopped in pass(), false if none came within runtimePatience. A test
    // that needs the hold must check the result.
    bool waitHolding()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, runtimePatience, [this] { return m_holding; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_shut { false };
    bool m_holding { false };
};

// Opens the gate as the test ends, however it ends.
struct Reopens {
    Gate& gate;
    ~Reopens() { gate.open(); }
};

// The id comes from the sequence and the date is fixed, so two pings differ only by what the
// caller passes in.
std::string pingOf(std::uint64_t sequence, const std::string& body)
{
    MeshPingMessage ping;
    ping.id = "PING-" + std::to_string(sequence);
    ping.sequence = sequence;
    ping.sentAt = MeshDate { 60 };
    ping.body = body;
    return ping.encode().value();
}

// Two nodes seeing each other on one directory.
struct Neighbours {
    // Declared ahead of both nodes because members are built in this order, and the nodes'
    // settings take the directory while they are being built.
    std::shared_ptr<InProcessServiceDirectory> directory = std::make_shared<InProcessServiceDirectory>();
    // Sets the shared directory first and then runs the extra adjustment, if there is one, which
    // therefore has the last word. The result captures this, so the Neighbours object must stay
    // where it was built.
    RuntimeNode::Adjust onDirectory(RuntimeNode::Adjust more = {})
    {
        return [this, more](MeshRuntime::Settings& settings) {
            settings.listening.discovery = directory;
            if (more)
                more(settings);
        };
    }
    // Read by a's pairing hook at each call, so a test can change what a knows of a peer between
    // two calls. It stands before a, so it is built earlier and destroyed later.
    std::map<std::string, MeshPairingHooks::PairingMetadata> metadata;
    RuntimeNode a { 0, onDirectory([this](MeshRuntime::Settings& settings) {
        settings.seams.tailnet = [](std::shared_ptr<MeshIO>) { return std::make_unique<UnreachableTransport>("tailscale"); };
        settings.seams.relay = [](std::shared_ptr<MeshIO>, MeshIdentity&, const std::string&) { return std::make_unique<UnreachableTransport>("relay"); };
        settings.pairing.pairingMetadata = [this](const std::string& id) -> std::optional<MeshPairingHooks::PairingMetadata> {
            auto found = metadata.find(id);
            return found == metadata.end() ? std::nullopt : std::optional(found->second);
        };
    }) };
    RuntimeNode b { 0, onDirectory() };

    void startBoth()
    {
        a.runtime.start();
        b.runtime.start();
        // Each side learns of the other on its own, so seeing b listed at a does not mean that a
        // is listed at b.
        ASSERT_TRUE(eventually([&] { return rowOf(a.runtime, b.runtime.myNodeID()) && rowOf(b.runtime, a.runtime.myNodeID()); }));
    }
};

TEST(MeshRuntimePeers, AttemptsFollowWhatIsKnownOfThePeerAndRelayURLsAreScreened)
{
    Neighbours nodes;
    nodes.startBoth();
    const auto b = nodes.b.runtime.myNodeID();
    struct Case {
        std::optional<MeshPairingHooks::PairingMetadata> metadata;
        std::vector<std::string> expected;
    };
    // Knowing nothing leaves the lan alone. With a key, a relay URL and a tailnet address, all
    // three ways appear, lan first. The relay way needs both a key that is not empty and at least
    // one URL that passes the screening: the third and fourth cases lack the key, the fifth has no
    // usable URL.
    const std::vector<Case> cases {
        { std::nullopt, { "lan" } },
        { MeshPairingHooks::PairingMetadata { "AB12", { "wss://93.184.216.34/relay" }, "100.64.0.7:4100" }, { "lan", "tailscale", "relay" } },
        { MeshPairingHooks::PairingMetadata { std::nullopt, { "wss://93.184.216.34/relay" }, std::nullopt }, { "lan" } },
        { MeshPairingHooks::PairingMetadata { "", { "wss://93.184.216.34/relay" }, std::nullopt }, { "lan" } },
        { MeshPairingHooks::PairingMetadata { "AB12", { "ftp://x", "ws://10.0.0.1", "" }, std::nullopt }, { "lan" } },
    };
    for (const auto& testCase : cases) {
        // Drops the previous case's entry, so that the case without metadata really has none.
        nodes.metadata.clear();
        if (testCase.metadata)
            nodes.metadata[b] = *testCase.metadata;
        auto endpoint = nodes.a.runtime.buildPeerEndpoint(b);
        EXPECT_EQ(idsOf(nodes.a.runtime.buildAttempts(endpoint)), testCase.expected) << testCase.expected.size();
    }
    // Only the last case carries these URLs and its endpoint was built once, so each rejection is
    // said exactly once. The summary line below counts the same three.
    EXPECT_EQ(nodes.a.said.count("scheme ftp not in {ws,wss}: ftp://x"), 1u);
    EXPECT_EQ(nodes.a.said.count("SSRF guard: ws://10.0.0.1"), 1u);
    EXPECT_EQ(nodes.a.said.count("malformed URL: "), 1u);
    EXPECT_EQ(nodes.a.said.count("invite for " + b + " had 3 relayEndpoints, all rejected — relay leg disabled"), 1u);
    // Builds the endpoint anew from the last case's metadata, hence after the counts. The key was
    // given as "AB12" and comes out in lower case.
    EXPECT_EQ(nodes.a.runtime.buildPeerEndpoint(b).keyAgreementPublicKeyHex, "ab12");
}

TEST(MeshRuntimePeers, TheListHoldsTrustedAndSeenNodesOnceSortedByIDAndUnknownLabelsAreShortened)
{
    Neighbours nodes;
    nodes.a.runtime.start();
    EXPECT_TRUE(nodes.a.runtime.peers().empty());
    const std::string low(32, '0');
    const std::string high(32, 'e');
    // The labels run against the ids: "Alpha" has the high id and "Zed" the low one. Finding "Zed"
    // in front below shows that the order goes by id and not by label.
    nodes.a.runtime.trust(high, "Alpha");
    nodes.a.runtime.trust(low, "Zed");
    nodes.b.runtime.start();
    const auto b = nodes.b.runtime.myNodeID();
    ASSERT_TRUE(eventually([&] { return rowOf(nodes.a.runtime, b).has_value(); }));
    auto seen = rowOf(nodes.a.runtime, b);
    EXPECT_EQ(seen->label, "Mesh node");
    EXPECT_FALSE(seen->trusted);
    EXPECT_TRUE(seen->endpointDescription);
    EXPECT_FALSE(isOnline(nodes.a.runtime, b)) << "a node only seen is not dialled";

    // From here b is both trusted and seen on the directory, the case in which a list joined from
    // two sources could show it twice.
    nodes.a.runtime.knownPeers().add(b, "Desk");
    nodes.a.runtime.relabel(b, "Desk B");
    auto peers = nodes.a.runtime.peers();
    std::vector<std::string> ids;
    for (const auto& peer : peers)
        ids.push_back(peer.id);
    // The place of b's id relative to the high one is not known beforehand, so the list is
    // compared with a sorted copy of itself.
    auto sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(ids, sorted);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), b), 1);
    EXPECT_EQ(peers.front().label, "Zed");
    EXPECT_EQ(rowOf(nodes.a.runtime, b)->label, "Desk B");

    EXPECT_EQ(nodes.a.runtime.peerLabel("abc"), "abc\u2026");
    // An unknown id is cut to its first 12 characters and given an ellipsis; the three-character
    // id above is kept whole but gets the ellipsis as well.
    EXPECT_EQ(nodes.a.runtime.peerLabel(std::string(32, '9')), "999999999999\u2026");
    EXPECT_EQ(nodes.a.runtime.peerLabel(low), "Zed");
}

TEST(MeshRuntimePeers, TrustBothWaysConnectsAndUntrustSticksUntilTheOwnerTrustsAgain)
{
    Neighbours nodes;
    nodes.startBoth();
    auto& a = nodes.a.runtime;
    auto& b = nodes.b.runtime;
    const auto aID = a.myNodeID();
    const auto bID = b.myNodeID();
    // Both nodes are listed at each other by now, so a pass that dialled nodes merely seen would
    // open a channel here.
    a.reconnectStaleMeshPeers();
    EXPECT_EQ(a.channelPool().count() + b.channelPool().count(), 0u) << "nobody is trusted: no channel forms";

    // B's dial reaches A, which holds it untrusted; A, trusting B next,
    // takes that channel and dials nothing, so every dial of this setup has
    // been counted before the passes below (crossed dials would leave one
    // side's "inbound" line to come at any moment).
    b.trust(aID, "Desk A");
    ASSERT_TRUE(eventually([&] { return a.channelPool().current(bID) != nullptr; }));
    a.trust(bID, "Desk B");
    ASSERT_TRUE(eventually([&] { return isOnline(a, bID) && isOnline(b, aID); }));
    // Taken after both sides are online. Any dial made by the two passes would add an inbound line
    // on the side it reached, so the sum must stay the same.
    const auto inboundOnA = nodes.a.said.count("inbound channel from");
    const auto inboundOnB = nodes.b.said.count("inbound channel from");
    a.reconnectStaleMeshPeers();
    b.reconnectStaleMeshPeers();
    EXPECT_EQ(nodes.a.said.count("inbound channel from") + nodes.b.said.count("inbound channel from"), inboundOnA + inboundOnB)
        << "a pass with every trusted node connected dials nothing";

    a.untrust(bID);
    EXPECT_FALSE(rowOf(a, bID)->trusted);
    // Untrusting does more than remove the entry: the id is remembered as forgotten, while its row
    // stays in the list as untrusted.
    EXPECT_TRUE(a.knownPeers().isForgotten(bID));
    a.reconnectStaleMeshPeers();
    // B still trusts A and may dial it again; whatever arrives, A takes no
    // ping of B's and dials nothing.
    b.reconnectStaleMeshPeers();
    // The ping B sends either reaches A, which refuses it and says so, or
    // meets the channel A closed: it is never answered as taken.
    auto refused = b.sendPing(aID, "still there?");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message, "") << "a refusal says why";
    EXPECT_TRUE(std::none_of(a.pings().begin(), a.pings().end(), [](const PingLogEntry& entry) { return entry.body == "still there?"; }));
    EXPECT_EQ(nodes.a.said.count("maybeDial failed"), 0u);
    EXPECT_FALSE(rowOf(a, bID)->trusted);

    a.trust(bID, "Desk B");
    EXPECT_TRUE(rowOf(a, bID)->trusted);
    // Waits on b's side because b is the one about to send.
    ASSERT_TRUE(eventually([&] { return isOnline(b, aID); }));
    ASSERT_TRUE(b.sendPing(aID, "back again"));
    ASSERT_TRUE(eventually([&] {
        auto pings = a.pings();
        return std::any_of(pings.begin(), pings.end(), [](const PingLogEntry& entry) { return entry.body == "back again"; });
    }));
}

// The node dials a peer as the peer dials it. The peer's channel comes
// after the node's dial was kept and before that dial's loop began (the
// node's main thread is held between the two), and takes its place, the
// peer's id sorting first. What the peer sent on either channel arrives;
// the one set aside ends once both sides let it go, and no departure is
// recorded.
TEST(MeshRuntimePeers, DialsThatCrossLoseNothingTheSenderWasToldWentOut)
{
    Gate gate;
    RuntimeNode node(0, [&gate](MeshRuntime::Settings& settings) {
        // start() asks this hook whether the runtime is enabled, which lets the test stop a start
        // at that point by shutting the gate. The first start below passes freely, as the gate
        // begins open.
        settings.runtimeEnabled = [&gate] {
            gate.pass();
            return true;
        };
    });
    node.runtime.start();
    const auto port = node.port();
    auto peer = std::make_unique<DialingPeer>();
    // Makes new peers until one has an id that sorts before the node's; in a crossing, that peer's
    // own dial is then the one to stay.
    while (peer->id() > node.runtime.myNodeID())
        peer = std::make_unique<DialingPeer>();
    const auto id = peer->id();
    node.runtime.knownPeers().add(id, "Studio");

    namespace asio = boost::asio;
    auto io = peer->node.io();
    // Port 0 lets the system choose a free port, which the endpoint below reads back from the
    // listener.
    asio::ip::tcp::acceptor listener(io->context(), { asio::ip::make_address("127.0.0.1"), 0 });
    const auto at = PeerEndpoint::make(id, std::nullopt, "127.0.0.1:" + std::to_string(listener.local_endpoint().port()), std::nullopt, {}, std::nullopt);
    // Runs on its own thread because the dial cannot finish until this thread answers its
    // handshake further down.
    auto dialled = std::async(std::launch::async, [&] { return node.runtime.connect(at); });
    asio::ip::tcp::socket socket(io->context());
    // Only the TCP connection is taken here. The handshake stays unanswered, so the node's dial
    // hangs until the peer's own channel has come in.
    listener.accept(socket);

    gate.shut();
    std::jthread holder([&] { node.runtime.start(); });
    // Declared after the holder so that it is destroyed first: on an early return the gate opens
    // before the jthread joins, and the join would otherwise wait for a thread still held in the
    // gate.
    Reopens reopens { gate };
    ASSERT_TRUE(gate.waitHolding());
    auto theirs = peer->dial(port);
    ASSERT_TRUE(theirs);
    ASSERT_TRUE(node.said.waitFor("inbound channel from " + id));
    // Answers the node's dial in the peer's name. From here "ours" is the peer's end of the
    // channel the node dialled, and "theirs" the peer's end of the one it dialled itself.
    auto ours = MeshAuthenticatedChannel::wrapInboundOver(std::make_unique<NWFrameTransport>(io, std::move(socket)), peer->node.identity(), "Studio", {});
    ASSERT_TRUE(ours) << ours.error().message;
    ASSERT_TRUE(eventually([&] { return node.runtime.channelPool().current(id) != nullptr; }));
    // Sent while the gate is still shut, so this ping is on its way before the node begins to read
    // its own dial. It must not be lost when that channel is set aside.
    ASSERT_TRUE((*ours)->sendSigned(pingOf(1, "on the node's dial")));
    gate.open();

    ASSERT_TRUE(dialled.get());
    ASSERT_TRUE(theirs->sendSigned(pingOf(2, "first on the peer's")));
    ASSERT_TRUE(theirs->sendSigned(pingOf(3, "second on the peer's")));
    // Pings from two channels may be logged in either order, so order is left out of the
    // comparison, while a multiset still shows a ping taken twice.
    std::multiset<std::string> bodies;
    EXPECT_TRUE(eventually([&] {
        bodies.clear();
        for (const auto& ping : node.runtime.pings())
            bodies.insert(ping.body);
        return bodies.size() >= 3;
    }));
    EXPECT_EQ(bodies, (std::multiset<std::string> { "on the node's dial", "first on the peer's", "second on the peer's" }));
    auto kept = node.runtime.channelPool().current(id);
    ASSERT_TRUE(kept);
    // The node is the responder on a channel that was dialled to it, so the one kept is the
    // peer's.
    EXPECT_EQ(kept->role(), MeshAuthenticatedChannel::Role::responder);

    // The node sends nothing more on its own dial: the peer reads that
    // channel's end and lets it go too.
    auto end = std::async(std::launch::async, [&] { return (*ours)->receiveSigned(); });
    // receiveSigned() blocks. If the end does not come in time, closing the channel from here
    // releases it, so get() below cannot hang the test.
    if (end.wait_for(runtimePatience) != std::future_status::ready)
        (*ours)->close();
    EXPECT_EQ(end.get().error(), MeshTransportError::connectionLost);
    (*ours)->close();
    ASSERT_TRUE(node.said.waitFor("channel from " + id + " ended: "));
    // The very same channel object as before: the end of the channel set aside did not remove or
    // replace the kept one.
    EXPECT_EQ(node.runtime.channelPool().current(id), kept);
    EXPECT_TRUE(unconfirmedByOlderNode(node.runtime.sendPing(id, "still here")));
    auto heard = theirs->receiveSigned();
    ASSERT_TRUE(heard);
    EXPECT_EQ(MeshPingMessage::decode(*heard).value().body, "still here");
    for (const auto& event : node.runtime.activity())
        EXPECT_NE(event.kind, MeshActivityLog::EventKind::disconnection) << event.message;
}

TEST(MeshRuntimePeers, APassOverManySilentPeersDialsAFewAtOnceUnderTheDialDeadline)
{
    auto directory = std::make_shared<InProcessServiceDirectory>();
    RuntimeNode node { 0, [&](MeshRuntime::Settings& settings) {
                          settings.listening.discovery = directory;
                          settings.listening.dialDeadline = std::chrono::seconds(1);
                      } };
    node.runtime.start();
    // Declared before the acceptors that use it, so it outlives them. It is never run, as the
    // acceptors only need to listen.
    boost::asio::io_context io;
    std::vector<boost::asio::ip::tcp::acceptor> silent;
    std::vector<std::shared_ptr<MeshServiceAdvertiser>> adverts;
    std::vector<std::string> ids;
    for (int i = 0; i < 20; ++i) {
        // Ids above any node id of ours, so no dial yields to the peer first.
        auto id = fmt::format("ffffffff{:024x}", i);
        // The port listens, but nothing ever accepts or answers. A dial therefore gets its TCP
        // connection from the system's backlog and then waits in silence, ending by the deadline
        // and not by a refusal.
        auto& acceptor = silent.emplace_back(io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
        auto advert = directory->advertiser("127.0.0.1", LANTransport::serviceType);
        advert->advertise(acceptor.local_endpoint().port(), id, {});
        adverts.push_back(advert);
        node.runtime.knownPeers().add(id, "Silent");
        ids.push_back(id);
    }
    // The pass can dial only what has been discovered, so all 20 must be in before the clock
    // starts.
    ASSERT_TRUE(eventually([&] { return node.runtime.discovered().size() == 20; }));
    const auto started = std::chrono::steady_clock::now();
    node.runtime.reconnectStaleMeshPeers();
    const auto took = std::chrono::steady_clock::now() - started;
    // One after another, 20 dials of 1 second each would take about 20 seconds. Four at once need
    // five rounds, about 5 seconds, and stay under the limit; three at once need seven rounds and
    // do not.
    EXPECT_LT(took, std::chrono::seconds(6));
    EXPECT_GE(node.said.count("maybeDial failed"), 20u) << "every silent peer was tried";
}

} // namespace
} // namespace kiv::mesh
