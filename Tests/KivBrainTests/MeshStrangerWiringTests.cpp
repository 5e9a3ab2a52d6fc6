// Strangers on the network against a running brain's mesh port: connections
// that close at once or send noise, silent sockets, and hundreds of fresh
// identities that complete the real handshake, while the owner's own second
// computer still gets through and is still heard.

#include "Eventually.h"
#include "MeshBrains.h"
#include "MeshStrangerNode.h"

#include "KivBase/Hash.h"

#include <gtest/gtest.h>

#include <utility>

#include <boost/asio/write.hpp>

#include <atomic>
#include <thread>

namespace kiv::brain::test::strangers {
namespace {

using namespace std::chrono_literals;

nlohmann::json bodyOf(const HTTPAnswer& answer) { return nlohmann::json::parse(answer.body, nullptr, false); }

std::uint16_t meshPort(RunningBrain& running) { return static_cast<std::uint16_t>(meshStatus(running).value("listenPort", 0)); }

void trust(RunningBrain& running, const std::string& nodeID, const std::string& label)
{
    auto trusted = running.request("POST", "/v1/mesh/peers/" + nodeID + "/trust", nlohmann::json { { "label", label } }.dump());
    ASSERT_EQ(trusted.status, 200) << trusted.raw;
}

std::vector<std::string> onlinePeers(RunningBrain& running)
{
    std::vector<std::string> online;
    auto peersBody = bodyOf(running.get("/v1/mesh/peers"));
    for (const auto& peer : peersBody["peers"])
        if (peer.value("isOnline", false))
            online.push_back(peer.value("id", ""));
    return online;
}

bool linkRequestListed(RunningBrain& running, const std::string& nodeID)
{
    auto pendingBody = bodyOf(running.get("/v1/mesh/links"));
    for (const auto& request : pendingBody["pending"])
        if (request.value("requesterNodeID", "") == nodeID)
            return true;
    return false;
}

// The activity log's events, newest first: id and message.
std::vector<std::pair<std::string, std::string>> activity(RunningBrain& running)
{
    std::vector<std::pair<std::string, std::string>> events;
    auto eventsBody = bodyOf(running.get("/v1/mesh/activity"));
    for (const auto& event : eventsBody["events"])
        events.emplace_back(event.value("id", ""), event.value("message", ""));
    return events;
}

// Bare connections that close at once, and ones that send 64 random bytes
// first, from two addresses: the node neither keeps a worker per
// connection nor stops, and a trusted node's handshake completes meanwhile.
TEST(MeshStrangers, ConnectAndCloseChurnLeavesTheNodeAliveAndItsWorkersBounded)
{
    RunningBrain a(meshOn());
    const auto port = meshPort(a);
    ASSERT_NE(port, 0);
    StrangerNode laptop;
    trust(a, laptop.nodeID(), "Laptop");
    const auto threadsBefore = threadCount();

    constexpr int connectionsPerChurner = 1500;
    std::atomic<int> made { 0 };
    {
        std::vector<std::jthread> churners;
        for (const auto* source : { "127.0.0.2", "127.0.0.3" }) {
            for (const bool noisy : { false, true }) {
                churners.emplace_back([&, source = std::string(source), noisy] {
                    boost::asio::io_context context;
                    for (int i = 0; i < connectionsPerChurner; ++i) {
                        auto socket = connectFrom(context, source, port);
                        if (!socket.is_open())
                            continue;
                        ++made;
                        if (noisy) {
                            const auto noise = base::secureRandomBytes(64);
                            boost::system::error_code ignored;
                            boost::asio::write(socket, boost::asio::buffer(noise.data(), noise.size()), ignored);
                        }
                    }
                });
            }
        }
        ASSERT_TRUE(eventually([&] { return made.load() > 500; }, 60s));
        auto channel = laptop.dial(port, "127.0.0.1", "Laptop");
        ASSERT_TRUE(channel) << channel.error().message;
        EXPECT_EQ(a.get("/v1/health").status, 200);
    }
    EXPECT_GT(made.load(), connectionsPerChurner);
    EXPECT_LE(threadCount(), threadsBefore + 40) << "handshake workers are reaped as they end";
    EXPECT_EQ(meshStatus(a).value("status", ""), "running");
    auto again = laptop.dial(port, "127.0.0.1", "Laptop");
    EXPECT_TRUE(again) << "the node still completes handshakes after the churn";
}

// Sockets that each send only a handshake frame's length prefix, the
// largest a frame may have: the node refuses them from the prefix and
// closes them without making room for the body, and a trusted node's
// handshake completes meanwhile.
TEST(MeshStrangers, LengthPrefixesAloneHoldNoMemory)
{
    RunningBrain a(meshOn());
    const auto port = meshPort(a);
    StrangerNode laptop;
    trust(a, laptop.nodeID(), "Laptop");
    // A first handshake makes what every handshake shares before the count.
    ASSERT_TRUE(laptop.dial(port, "127.0.0.1", "Laptop"));
    const auto before = residentBytes();

    constexpr int addresses = 7;
    constexpr int perAddress = 7;
    const std::string prefix("\x00\x3f\xff\xff", 4);
    boost::asio::io_context context;
    std::vector<boost::asio::ip::tcp::socket> holders;
    for (int address = 0; address < addresses; ++address) {
        for (int i = 0; i < perAddress; ++i) {
            auto socket = connectFrom(context, "127.0.0." + std::to_string(40 + address), port);
            ASSERT_TRUE(socket.is_open());
            boost::asio::write(socket, boost::asio::buffer(prefix));
            holders.push_back(std::move(socket));
        }
    }
    auto channel = laptop.dial(port, "127.0.0.1", "Laptop");
    ASSERT_TRUE(channel) << channel.error().message;
    // The brain's other threads allocate and free as they go, so one reading
    // can catch a passing peak of theirs; what the strangers' frames would
    // take stays taken while their sockets are open.
    constexpr std::size_t slack = 10 * 1024 * 1024;
    std::size_t last = before;
    const auto heldNoMore = [&] { return (last = residentBytes()) <= before + slack; };
    EXPECT_TRUE(eventually(heldNoMore, 20s)) << "grew by " << (last - before) / 1024 << " KiB";
    for (auto& socket : holders) {
        socket.non_blocking(false);
        char byte = 0;
        boost::system::error_code error;
        socket.read_some(boost::asio::buffer(&byte, 1), error);
        EXPECT_TRUE(error) << "the node closes a connection whose prefix is over the handshake's limit";
    }
    EXPECT_TRUE(eventually(heldNoMore, 20s)) << "grew by " << (last - before) / 1024 << " KiB";
    EXPECT_TRUE((*channel)->sendSigned(StrangerNode::ping(1, "still here")));
}

// 400 fresh identities, 16 of them asking for a link, and 50 silent sockets
// from one address: the owner's trusted second computer still completes its
// handshake while the silent ones wait out their deadline, its link request
// is listed, no stranger is online, the owner's own event stays in the
// activity log, and the node's threads stay near their count before.
TEST(MeshStrangers, AFloodOfStrangersLeavesRoomForTheOwnersOwnComputer)
{
    RunningBrain a(meshOn());
    const auto port = meshPort(a);
    StrangerNode studio;
    trust(a, studio.nodeID(), "Studio");
    auto first = studio.dial(port, "127.0.0.1", "Studio");
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(eventually([&] { return onlinePeers(a) == std::vector<std::string> { studio.nodeID() }; }, 20s));
    (*first)->close();
    ASSERT_TRUE(eventually([&] { return onlinePeers(a).empty() && activity(a).at(0).second == "Disconnected from Studio"; }, 20s));
    const auto ownEvent = activity(a).at(0).first;
    // The strangers' side runs in this process too: its event loop is started
    // before the count, and its flooding threads are not the node's.
    const auto loop = mesh::MeshIO::start();
    const auto threadsBefore = threadCount();

    boost::asio::io_context context;
    std::vector<boost::asio::ip::tcp::socket> silent;
    for (int i = 0; i < 50; ++i)
        silent.push_back(connectFrom(context, "127.0.0.9", port));

    constexpr int strangerCount = 400;
    constexpr int flooders = 4;
    std::atomic<int> handshakes { 0 };
    std::atomic<int> healthFailures { 0 };
    // Each stranger keeps its channel open; they share one event loop.
    struct Stranger {
        std::unique_ptr<StrangerNode> node;
        std::unique_ptr<mesh::MeshAuthenticatedChannel> channel;
    };
    std::vector<Stranger> held[flooders];
    {
        std::vector<std::jthread> flood;
        for (int f = 0; f < flooders; ++f) {
            flood.emplace_back([&, f] {
                for (int i = f; i < strangerCount; i += flooders) {
                    auto stranger = std::make_unique<StrangerNode>(loop);
                    auto channel = stranger->dial(port, "127.0.0." + std::to_string(20 + i % 40), "Stranger " + std::to_string(i));
                    if (!channel)
                        continue;
                    ++handshakes;
                    if (i < 16)
                        (void)(*channel)->sendSigned(StrangerNode::linkRequest("Stranger " + std::to_string(i)));
                    held[f].push_back({ std::move(stranger), std::move(*channel) });
                }
            });
        }
        ASSERT_TRUE(eventually([&] { return handshakes.load() > 40; }, 60s));
        auto during = studio.dial(port, "127.0.0.1", "Studio");
        ASSERT_TRUE(during) << during.error().message;
        // The silent sockets the node took still wait: the handshake did not
        // wait out their deadline.
        std::size_t open = 0;
        for (auto& socket : silent)
            open += stillOpen(socket) ? 1 : 0;
        EXPECT_GT(open, 0u);
        ASSERT_TRUE((*during)->sendSigned(StrangerNode::linkRequest("Studio")));
        ASSERT_TRUE(eventually([&] { return linkRequestListed(a, studio.nodeID()); }, 20s));
        for (int i = 0; i < 5; ++i)
            healthFailures += a.get("/v1/health").status == 200 ? 0 : 1;
        EXPECT_LE(threadCount(), threadsBefore + flooders + 40);
        flood.clear();
        EXPECT_EQ(handshakes.load(), strangerCount) << "every stranger completed the handshake";
        EXPECT_LE(threadCount(), threadsBefore + 40);
        EXPECT_EQ(onlinePeers(a), std::vector<std::string> { studio.nodeID() });
        EXPECT_TRUE(linkRequestListed(a, studio.nodeID()));
        const auto pending = bodyOf(a.get("/v1/mesh/links"))["pending"];
        EXPECT_LE(pending.size(), 1 + mesh::MeshRuntime::maxUntrustedChannels);
        const auto events = activity(a);
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const auto& event) { return event.first == ownEvent; }))
            << "the owner's own event is still shown";
    }
    EXPECT_EQ(healthFailures.load(), 0);
}

// Ten strangers from five addresses, each asking for a link, more than the
// node keeps channels for; then a new computer's owner asks for a link
// through its own brain. The node closes the longest idle stranger of a
// crowded address to take the new channel, so the request arrives.
TEST(MeshStrangers, StrangersHoldingEverySlotCannotKeepANewComputersLinkRequestOut)
{
    TwoNeighbourBrains brains;
    auto& a = brains.a;
    auto& b = brains.b;
    const auto port = meshPort(a);
    const auto idA = meshStatus(a).value("nodeID", "");
    const auto idB = meshStatus(b).value("nodeID", "");
    ASSERT_TRUE(eventually(
        [&] {
            const auto peers = bodyOf(b.get("/v1/mesh/peers"));
            for (const auto& peer : peers["peers"])
                if (peer.value("id", "") == idA)
                    return true;
            return false;
        },
        20s));

    const auto loop = mesh::MeshIO::start();
    constexpr std::size_t strangerCount = 10;
    std::vector<std::unique_ptr<StrangerNode>> strangers;
    std::vector<std::unique_ptr<mesh::MeshAuthenticatedChannel>> held;
    for (std::size_t i = 0; i < strangerCount; ++i) {
        strangers.push_back(std::make_unique<StrangerNode>(loop));
        auto channel = strangers.back()->dial(port, "127.0.0." + std::to_string(60 + i / 2), "Stranger " + std::to_string(i));
        ASSERT_TRUE(channel) << channel.error().message;
        ASSERT_TRUE((*channel)->sendSigned(StrangerNode::linkRequest("Stranger " + std::to_string(i))));
        held.push_back(std::move(*channel));
    }
    // One request per address awaits the owner; the rest were read and dropped.
    ASSERT_TRUE(eventually([&] { return bodyOf(a.get("/v1/mesh/links"))["pending"].size() == 5; }, 20s));

    auto asked = b.request("POST", "/v1/mesh/links", nlohmann::json { { "node_id", idA } }.dump());
    ASSERT_EQ(asked.status, 200) << asked.raw;
    EXPECT_EQ(bodyOf(asked), (nlohmann::json { { "node_id", idA }, { "sent", true } }));
    EXPECT_TRUE(eventually([&] { return linkRequestListed(a, idB); }, 20s)) << "the new computer's request reaches the node";
    EXPECT_GE(a.log.occurrences("closing the longest idle channel of an untrusted node at 127.0.0."), 1u) << "room was made, not the cap lifted";
    EXPECT_LE(bodyOf(a.get("/v1/mesh/links"))["pending"].size(), 6u);
}

// Whether the node's receipt for what the channel just sent says it took it.
bool takenByReceipt(mesh::MeshAuthenticatedChannel& channel)
{
    auto heard = channel.receiveSigned();
    if (!heard)
        return false;
    auto receipt = nlohmann::json::parse(*heard, nullptr, false);
    return receipt.is_object() && receipt.value("kind", "") == "receipt" && receipt.value("taken", false);
}

// Twelve strangers behind one address that announce receipts, as computers
// behind one router do: each one's request is taken on its own, past the
// address's two places, but together they hold no more than the strangers'
// places; the owner's trusted computer and a new computer asking through its
// own brain are still taken, and told so.
TEST(MeshStrangers, StrangersBehindOneAddressEachKeepTheirOwnRequestButCannotFillTheList)
{
    TwoNeighbourBrains brains;
    auto& a = brains.a;
    auto& b = brains.b;
    const auto port = meshPort(a);
    const auto idA = meshStatus(a).value("nodeID", "");
    const auto idB = meshStatus(b).value("nodeID", "");
    ASSERT_TRUE(eventually(
        [&] {
            const auto peers = bodyOf(b.get("/v1/mesh/peers"));
            for (const auto& peer : peers["peers"])
                if (peer.value("id", "") == idA)
                    return true;
            return false;
        },
        20s));

    const auto loop = mesh::MeshIO::start();
    constexpr std::size_t strangerCount = 12;
    std::vector<std::unique_ptr<StrangerNode>> strangers;
    std::vector<std::unique_ptr<mesh::MeshAuthenticatedChannel>> held;
    for (std::size_t i = 0; i < strangerCount; ++i) {
        strangers.push_back(std::make_unique<StrangerNode>(loop));
        auto channel = strangers.back()->dial(port, "127.0.0.70", "Laptop " + std::to_string(i), mesh::ownMeshCapabilities());
        ASSERT_TRUE(channel) << channel.error().message;
        ASSERT_TRUE((*channel)->sendSigned(StrangerNode::linkRequest("Laptop " + std::to_string(i))));
        EXPECT_TRUE(takenByReceipt(**channel)) << "stranger " << i;
        held.push_back(std::move(*channel));
    }
    const auto pendingAre = [&](std::size_t count) { return bodyOf(a.get("/v1/mesh/links"))["pending"].size() == count; };
    // A stranger whose place was taken loses its request with its channel.
    EXPECT_TRUE(eventually([&] { return pendingAre(mesh::MeshRuntime::maxUntrustedChannels); }, 20s));

    StrangerNode studio(loop);
    trust(a, studio.nodeID(), "Studio");
    auto own = studio.dial(port, "127.0.0.1", "Studio", mesh::ownMeshCapabilities());
    ASSERT_TRUE(own) << own.error().message;
    ASSERT_TRUE((*own)->sendSigned(StrangerNode::linkRequest("Studio")));
    EXPECT_TRUE(takenByReceipt(**own)) << "the owner's own computer finds room";

    auto asked = b.request("POST", "/v1/mesh/links", nlohmann::json { { "node_id", idA } }.dump());
    ASSERT_EQ(asked.status, 200) << asked.raw;
    EXPECT_EQ(bodyOf(asked), (nlohmann::json { { "node_id", idA }, { "sent", true } }));
    EXPECT_TRUE(linkRequestListed(a, idB)) << "\"sent\" means A already holds it";
    EXPECT_TRUE(linkRequestListed(a, studio.nodeID()));
    EXPECT_TRUE(eventually([&] { return pendingAre(1 + mesh::MeshRuntime::maxUntrustedChannels); }, 20s));
    EXPECT_GE(a.log.occurrences("closing the longest idle channel of an untrusted node at 127.0.0.70"), 1u) << "room was made, not the cap lifted";
}

// As many strangers' channels as the node takes, each held open and read:
// they wait on the node's event loop, not on a thread each.
TEST(MeshStrangers, ChannelsFromStrangersHoldNoThreadEach)
{
    RunningBrain a(meshOn());
    const auto port = meshPort(a);
    const auto loop = mesh::MeshIO::start();
    std::vector<std::unique_ptr<StrangerNode>> strangers;
    for (std::size_t i = 0; i < mesh::MeshRuntime::maxUntrustedChannels; ++i)
        strangers.push_back(std::make_unique<StrangerNode>(loop));
    const auto threadsBefore = threadCount();

    std::vector<std::unique_ptr<mesh::MeshAuthenticatedChannel>> held;
    for (std::size_t i = 0; i < strangers.size(); ++i) {
        auto channel = strangers[i]->dial(port, "127.0.0." + std::to_string(30 + i / mesh::MeshRuntime::maxUntrustedChannelsPerAddress));
        ASSERT_TRUE(channel) << channel.error().message;
        ASSERT_TRUE((*channel)->sendSigned(StrangerNode::ping(1, "hello")));
        held.push_back(std::move(*channel));
    }
    for (const auto& stranger : strangers)
        ASSERT_TRUE(a.waitForLog("dropping messages from untrusted node " + stranger->nodeID())) << "every channel is read";
    for (const auto& channel : held)
        EXPECT_FALSE(channel->isClosed());
    // The handshakes' workers end with their handshakes; no reader stays.
    EXPECT_TRUE(eventually([&] { return threadCount() <= threadsBefore + 2; }, 20s))
        << threadCount() << " threads, " << threadsBefore << " before " << held.size() << " channels";
    EXPECT_EQ(a.get("/v1/health").status, 200);
}

// An untrusted node's pings are dropped with one line for its channel, and
// none is listed; the link request that follows them on the channel is.
TEST(MeshStrangers, PingsFromAnUntrustedNodeAreDroppedWithOneLine)
{
    RunningBrain a(meshOn());
    StrangerNode stranger;
    auto channel = stranger.dial(meshPort(a), "127.0.0.5");
    ASSERT_TRUE(channel) << channel.error().message;
    for (std::uint64_t i = 1; i <= 500; ++i)
        ASSERT_TRUE((*channel)->sendSigned(StrangerNode::ping(i, "hello " + std::to_string(i))));
    ASSERT_TRUE((*channel)->sendSigned(StrangerNode::linkRequest("Stranger")));
    ASSERT_TRUE(eventually([&] { return linkRequestListed(a, stranger.nodeID()); }, 20s));
    EXPECT_EQ(a.log.occurrences("dropping messages from untrusted node " + stranger.nodeID()), 1u);
    EXPECT_EQ(a.log.occurrences("received ping from " + stranger.nodeID()), 0u);
    EXPECT_TRUE(bodyOf(a.get("/v1/mesh/pings"))["pings"].empty());
    EXPECT_TRUE(onlinePeers(a).empty());
}

// Names and texts that other machines choose: an announced service whose
// name is not a node id is no node, and a label's bidirectional override is
// dropped before it is kept.
TEST(MeshStrangers, NamesFromTheNetworkAreReadAsNodeIDsAndLabelsLoseBidiControls)
{
    auto directory = std::make_shared<mesh::InProcessServiceDirectory>();
    RunningBrain a(meshOn({}, directory));
    auto hostile = directory->advertiser("127.0.0.1", mesh::MeshServiceAdvertiser::defaultServiceType);
    hostile->advertise(9, "e\n\u202eHACK", {});
    // Announced after the hostile entry: once B is listed, that one was read.
    RunningBrain b(meshOn({}, directory));
    const auto idB = meshStatus(b).value("nodeID", "");
    ASSERT_TRUE(eventually(
        [&] {
            auto peersBody = bodyOf(a.get("/v1/mesh/peers"));
            for (const auto& peer : peersBody["peers"])
                if (peer.value("id", "") == idB)
                    return true;
            return false;
        },
        20s));
    auto peersBody = bodyOf(a.get("/v1/mesh/peers"));
    for (const auto& peer : peersBody["peers"])
        EXPECT_EQ(peer.value("id", "").size(), 32u) << peer.dump();
    EXPECT_EQ(a.log.occurrences("HACK"), 0u);

    trust(a, idB, "Studio \u202eevil");
    auto relabelled = bodyOf(a.get("/v1/mesh/peers"));
    for (const auto& peer : relabelled["peers"]) {
        if (peer.value("id", "") == idB) {
            EXPECT_EQ(peer.value("label", ""), "Studio evil");
        }
    }
}

} // namespace
} // namespace kiv::brain::test::strangers
