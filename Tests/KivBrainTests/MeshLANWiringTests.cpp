// Two running brains on one machine as neighbours on the network: through
// one directory each finds the other and the status route counts it, and one
// dials the other over the LAN transport through its channel pool. What
// travels is watched by a relay between them that can play a frame again or
// alter one; a dial that reaches a third node is refused.

#include "MeshBrains.h"

#include "KivMesh/Transport/LANTransport.h"
#include "KivMesh/Transport/MeshAuthenticatedChannel.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <thread>

namespace kiv::brain::test {
namespace {

using mesh::MeshTransportError;
using mesh::PeerEndpoint;

bool writeAll(int socket, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto wrote = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (wrote <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

bool readExactly(int socket, std::string& into, std::size_t count)
{
    into.resize(count);
    for (std::size_t got = 0; got < count;) {
        auto read = ::recv(socket, into.data() + got, count - got, 0);
        if (read <= 0)
            return false;
        got += static_cast<std::size_t>(read);
    }
    return true;
}

int listeningSocket(std::uint16_t& port)
{
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(socket, 4);
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return socket;
}

int dialLoopback(std::uint16_t port)
{
    int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// Passes one connection at a time from the dialler to `target`, frame by
// frame towards the target (each kept), bytes as they come back.
class FrameRelay {
public:
    explicit FrameRelay(std::uint16_t target)
        : m_target(target)
        , m_listener(listeningSocket(m_port))
        , m_acceptor([this](std::stop_token stop) { acceptLoop(stop); })
    {
    }
    ~FrameRelay()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_acceptor.request_stop();
        m_acceptor.join();
        closeConnection();
        ::close(m_listener);
    }

    std::uint16_t port() const { return m_port; }
    // The frames sent towards the target on the current connection; the
    // handshake's hello is 0.
    std::string frame(std::size_t index)
    {
        std::lock_guard lock(m_mutex);
        return m_frames.at(index);
    }
    bool replay(std::size_t index)
    {
        const auto again = frame(index);
        std::lock_guard lock(m_mutex);
        return writeAll(m_toTarget, again);
    }
    void flipByteOfNextFrame(std::size_t offset)
    {
        std::lock_guard lock(m_mutex);
        m_flipAt = offset;
    }

private:
    void acceptLoop(std::stop_token stop)
    {
        while (!stop.stop_requested()) {
            int dialer = ::accept(m_listener, nullptr, nullptr);
            if (dialer < 0)
                return;
            closeConnection();
            int target = dialLoopback(m_target);
            {
                std::lock_guard lock(m_mutex);
                m_frames.clear();
                m_fromDialer = dialer;
                m_toTarget = target;
            }
            m_forward = std::jthread([this, dialer, target] { forwardFrames(dialer, target); });
            m_back = std::jthread([dialer, target] {
                char chunk[4096];
                for (ssize_t got = 0; (got = ::recv(target, chunk, sizeof chunk, 0)) > 0;) {
                    if (!writeAll(dialer, std::string_view(chunk, static_cast<std::size_t>(got))))
                        break;
                }
                ::shutdown(dialer, SHUT_RDWR);
            });
        }
    }

    void forwardFrames(int dialer, int target)
    {
        std::string header;
        std::string body;
        while (readExactly(dialer, header, 4)) {
            std::uint32_t length = 0;
            for (char byte : header)
                length = (length << 8) | static_cast<unsigned char>(byte);
            if (!readExactly(dialer, body, length))
                break;
            std::lock_guard lock(m_mutex);
            m_frames.push_back(header + body);
            auto frame = m_frames.back();
            if (m_flipAt && 4 + *m_flipAt < frame.size())
                frame[4 + *m_flipAt] ^= 0x01;
            m_flipAt.reset();
            if (!writeAll(target, frame))
                break;
        }
        ::shutdown(target, SHUT_RDWR);
    }

    void closeConnection()
    {
        int dialer = -1;
        int target = -1;
        {
            std::lock_guard lock(m_mutex);
            dialer = std::exchange(m_fromDialer, -1);
            target = std::exchange(m_toTarget, -1);
        }
        if (dialer >= 0)
            ::shutdown(dialer, SHUT_RDWR);
        if (target >= 0)
            ::shutdown(target, SHUT_RDWR);
        if (m_forward.joinable())
            m_forward.join();
        if (m_back.joinable())
            m_back.join();
        if (dialer >= 0)
            ::close(dialer);
        if (target >= 0)
            ::close(target);
    }

    const std::uint16_t m_target;
    std::uint16_t m_port { 0 };
    int m_listener;
    std::mutex m_mutex;
    std::vector<std::string> m_frames;
    std::optional<std::size_t> m_flipAt;
    int m_fromDialer { -1 };
    int m_toTarget { -1 };
    std::jthread m_forward;
    std::jthread m_back;
    std::jthread m_acceptor;
};

// Waits for the node to have browsed `nodeID`.
bool sees(mesh::MeshNode& node, const std::string& nodeID)
{
    auto events = node.lanTransport()->discoveryEvents();
    while (events->waitFor(std::stop_token {}, std::chrono::seconds(20))) {
        auto event = events->tryPop();
        if (event && event->serviceName == nodeID && event->kind == mesh::LANTransport::DiscoveryEvent::Kind::appeared)
            return true;
    }
    return false;
}

PeerEndpoint peer(const std::string& nodeID, std::optional<std::string> lanHostPort = std::nullopt)
{
    return PeerEndpoint::make(nodeID, std::nullopt, std::move(lanHostPort), std::nullopt, {}, std::nullopt);
}

const std::string ping = R"({"kind":"ping","body":"hello from the studio"})";

TEST(MeshLANWiring, NeighbourBrainsSeeEachOtherAndOneDialsTheOtherThroughItsPool)
{
    TwoNeighbourBrains brains;
    auto& nodeA = nodeOf(brains.a);
    auto& nodeB = nodeOf(brains.b);
    const auto idA = meshStatus(brains.a).value("nodeID", "");
    const auto idB = meshStatus(brains.b).value("nodeID", "");
    ASSERT_TRUE(sees(nodeA, idB));
    ASSERT_TRUE(sees(nodeB, idA));
    EXPECT_EQ(meshStatus(brains.a).value("discoveredCount", -1), 1);
    EXPECT_EQ(meshStatus(brains.b).value("discoveredCount", -1), 1);
    EXPECT_EQ(meshStatus(brains.a).value("peerCount", -1), 0);

    // Only the node id: browsing tells A where B is.
    auto channel = nodeA.connect(peer(idB));
    ASSERT_TRUE(channel) << channel.error().description();
    EXPECT_EQ((*channel)->peerNodeID(), idB);
    EXPECT_EQ(nodeA.channelPool().current(idB), *channel);
    EXPECT_EQ(nodeA.connect(peer(idB)).value(), *channel) << "a live channel is reused";
    ASSERT_TRUE((*channel)->sendSigned(ping));
    EXPECT_TRUE(brains.b.waitForLog("[Mesh] received ping from " + idA + " (" + std::to_string(ping.size()) + " bytes)"));
    EXPECT_NE(nodeB.channelPool().current(idA), nullptr);
    EXPECT_EQ(meshStatus(brains.a).value("peerCount", -1), 1);

    // B's address answered by a third node, which is not who was asked for.
    RunningBrain c(meshOn());
    const auto portC = meshStatus(c).value("listenPort", 0);
    const auto strangerAt = "127.0.0.1:" + std::to_string(portC);
    auto stranger = nodeA.lanTransport()->connect(peer(std::string(32, 'e'), strangerAt), nodeA.identity(), nodeA.ownerLabel());
    EXPECT_EQ(stranger.error(), MeshTransportError::identityDocumentInvalid);
    auto raced = nodeA.connect(peer(std::string(32, 'e'), strangerAt));
    ASSERT_FALSE(raced);
    EXPECT_EQ(raced.error().description(), "All transports failed for peer " + std::string(32, 'e') + ": lan");
    EXPECT_EQ(nodeA.connect(peer(std::string(32, 'f'))).error().description(), "No mesh transport available for peer " + std::string(32, 'f'));
}

TEST(MeshLANWiring, AReplayedOrAlteredFrameEndsTheChannelAndTheReceiverDropsItFromItsPool)
{
    // Each on its own directory: A reaches B only by the relay's address.
    RunningBrain a(meshOn({}, std::make_shared<mesh::InProcessServiceDirectory>()));
    RunningBrain b(meshOn({}, std::make_shared<mesh::InProcessServiceDirectory>()));
    auto& nodeA = nodeOf(a);
    auto& nodeB = nodeOf(b);
    const auto idA = meshStatus(a).value("nodeID", "");
    const auto statusB = meshStatus(b);
    const auto idB = statusB.value("nodeID", "");
    FrameRelay relay(static_cast<std::uint16_t>(statusB.value("listenPort", 0)));
    const auto viaRelay = peer(idB, "127.0.0.1:" + std::to_string(relay.port()));
    const auto received = "[Mesh] received ping from " + idA + " (" + std::to_string(ping.size()) + " bytes)";
    const auto inbound = "[Mesh] inbound channel from " + idA;
    const auto refusedByB = "[Mesh] channel from " + idA + " ended: ";
    const auto endedOnA = "[Mesh] channel from " + idB + " ended: ";

    auto first = nodeA.connect(viaRelay);
    ASSERT_TRUE(first) << first.error().description();
    ASSERT_TRUE((*first)->sendSigned(ping));
    ASSERT_TRUE(b.waitForLog(received));
    ASSERT_TRUE(b.waitForLog(inbound));
    EXPECT_NE(nodeB.channelPool().current(idA), nullptr);
    // Frames 0 and 1 were the handshake; the ping was frame 2.
    ASSERT_TRUE(relay.replay(2));
    EXPECT_TRUE(b.waitForLog(refusedByB));
    EXPECT_EQ(nodeB.channelPool().current(idA), nullptr);
    // B hung up, so A's side ends too and leaves A's pool.
    EXPECT_TRUE(a.waitForLog(endedOnA));
    EXPECT_EQ(nodeA.channelPool().current(idB), nullptr);

    auto second = nodeA.connect(viaRelay);
    ASSERT_TRUE(second) << second.error().description();
    EXPECT_NE(*second, *first);
    ASSERT_TRUE(b.waitForLogCount(inbound, 2));
    relay.flipByteOfNextFrame(40);
    ASSERT_TRUE((*second)->sendSigned(ping));
    EXPECT_TRUE(b.waitForLogCount(refusedByB, 2));
    EXPECT_EQ(b.log.occurrences(received), 1u);
    EXPECT_EQ(nodeB.channelPool().current(idA), nullptr);
}

} // namespace
} // namespace kiv::brain::test
