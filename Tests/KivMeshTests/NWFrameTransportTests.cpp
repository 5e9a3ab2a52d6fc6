// The framed connection over a real socket on 127.0.0.1, with the far end a
// plain socket the test reads and writes byte by byte.

#include "KivMesh/Transport/NWFrameTransport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

namespace kiv::mesh {
namespace {

// A listening socket on a free port of 127.0.0.1, and the one connection it accepts.
class RawPeer {
public:
    RawPeer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        // The port stays zero from the initialisation above, which makes the system choose a free
        // one when the socket is bound.
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 4);
        // The chosen port is known only after binding, so the address is read back from the
        // socket. Without this `port` would stay zero.
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~RawPeer()
    {
        closeConnection();
        ::close(m_listener);
    }

    void accept() { m_connection = ::accept(m_listener, nullptr, nullptr); }
    // The assertion needs a function returning void, and when it fails it leaves only this helper,
    // not the test that called it.
    void write(std::string_view bytes) { ASSERT_EQ(::write(m_connection, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    // A stream may deliver fewer bytes than asked for, so reading goes on until the count is
    // reached. If the far end closes or an error occurs, the result is shorter than `count`.
    std::string read(std::size_t count)
    {
        std::string bytes(count, '\0');
        std::size_t done = 0;
        while (done < count) {
            auto got = ::read(m_connection, bytes.data() + done, count - done);
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        bytes.resize(done);
        return bytes;
    }
    void closeConnection()
    {
        if (m_connection >= 0)
            ::close(m_connection);
        // Marks the connection as closed, so the destructor's call does not close the same
        // descriptor number twice.
        m_connection = -1;
    }

    std::uint16_t port { 0 };

private:
    int m_listener { -1 };
    int m_connection { -1 };
};

class NWFrameTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto connected = NWFrameTransport::connect(io, "127.0.0.1", peer.port);
        ASSERT_TRUE(connected);
        transport = std::move(*connected);
        // Accepting after `connect` has returned works because the system completes connections to
        // a listening socket in its queue.
        peer.accept();
    }

    // Declared before the transport that uses it. The transport is destroyed first, then the
    // peer's sockets, then this handle.
    std::shared_ptr<MeshIO> io = MeshIO::start();
    RawPeer peer;
    std::unique_ptr<NWFrameTransport> transport;
};

TEST_F(NWFrameTransportTest, AFrameOfTheLargestSizeRoundTripsAndOneByteMoreIsRefused)
{
    std::string payload(MeshFrameTransport::maxFrameSize, '\0');
    // The values run 0, 31, 62 and so on, wrapping at 256: index 9 gives 279, stored as 23.
    // Neighbouring bytes differ, so a shifted or lost piece changes the payload.
    for (std::size_t index = 0; index < payload.size(); ++index)
        payload[index] = static_cast<char>(index * 31);
    std::string echoed;
    // The far end must read while the frame is being sent. A frame this large may not fit into the
    // socket buffers, and `sendFrame` could then wait forever. The thread is joined before the
    // strings it refers to are destroyed.
    std::jthread echo([&] {
        auto header = peer.read(4);
        echoed = peer.read(payload.size());
        peer.write(header + echoed);
    });
    ASSERT_TRUE(transport->sendFrame(payload));
    auto received = transport->receiveFrame();
    ASSERT_TRUE(received);
    EXPECT_TRUE(*received == payload);
    EXPECT_EQ(transport->sendFrame(payload + "x").error(), MeshTransportError::payloadTooLarge);
}

TEST_F(NWFrameTransportTest, AnEmptyFrameIsFourZeroBytesAndAHeaderSplitAcrossWritesIsJoined)
{
    ASSERT_TRUE(transport->sendFrame(""));
    EXPECT_EQ(peer.read(4), std::string(4, '\0'));
    // The length 3 arrives as two halves. The explicit sizes are needed because a plain literal
    // would end at its first zero byte. The last write may arrive together with "bc", so the first
    // receive must leave the next frame's bytes alone.
    std::jthread pieces([&] {
        peer.write(std::string("\x00\x00", 2));
        std::this_thread::yield();
        peer.write(std::string("\x00\x03", 2) + "a");
        peer.write("bc");
        peer.write(std::string("\x00\x00\x00\x01", 4) + "z");
    });
    EXPECT_EQ(transport->receiveFrame().value(), "abc");
    EXPECT_EQ(transport->receiveFrame().value(), "z");
}

TEST_F(NWFrameTransportTest, AnOversizedOrEmptyHeaderIsMalformedBeforeAnyPayloadIsRead)
{
    peer.write(std::string("\x00\x00\x00\x00", 4));
    EXPECT_EQ(transport->receiveFrame().error(), MeshTransportError::malformedFrame);
    // The header announces 0x00400001, or 4194305 bytes. The four letters after it are then read
    // as a header of their own: "payl" is 0x7061796c, or 1885436268, which is refused as well.
    peer.write(std::string("\x00\x40\x00\x01", 4) + "payl");
    EXPECT_EQ(transport->receiveFrame().error(), MeshTransportError::malformedFrame);
    // The payload's bytes were left unread: the next call takes them as a header.
    EXPECT_EQ(transport->receiveFrame().error(), MeshTransportError::malformedFrame);
}

TEST_F(NWFrameTransportTest, APrefixOverTheCallersLimitIsRefusedWithoutWaitingForItsBody)
{
    // 0x003fffff is 4194303, far over the caller's 16385. No body follows, so a receive that
    // waited for one would hang. The next frame therefore starts right after this header and is
    // read normally.
    peer.write(std::string("\x00\x3f\xff\xff", 4));
    EXPECT_EQ(transport->receiveFrameWithin(16385).error(), MeshTransportError::payloadTooLarge);
    peer.write(std::string("\x00\x00\x00\x02", 4) + "ok");
    // The limit is inclusive: two bytes pass a limit of 2.
    EXPECT_EQ(transport->receiveFrameWithin(2).value(), "ok");
}

TEST_F(NWFrameTransportTest, APeerClosingMidPayloadIsALostConnectionAndAClosedTransportRefusesCalls)
{
    // Ten bytes are announced and four sent, so the end of the stream comes in the middle of the
    // payload. The partial data is not handed out.
    peer.write(std::string("\x00\x00\x00\x0a", 4) + "half");
    peer.closeConnection();
    EXPECT_EQ(transport->receiveFrame().error(), MeshTransportError::connectionLost);
    transport->close();
    // Closing twice is allowed. From here on calls report `closed`, not the `connectionLost` seen
    // before, so a caller can tell its own closing from the peer's.
    transport->close();
    EXPECT_EQ(transport->sendFrame("late").error(), MeshTransportError::closed);
    EXPECT_EQ(transport->receiveFrame().error(), MeshTransportError::closed);
}

TEST_F(NWFrameTransportTest, CloseEndsAReceiveThatIsWaiting)
{
    std::jthread closer([&] {
        // Whatever the order, the receive below ends: before it starts it sees
        // `closed`, once waiting it sees the socket go.
        transport->close();
    });
    auto result = transport->receiveFrame();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error() == MeshTransportError::closed || result.error() == MeshTransportError::connectionLost);
}

TEST(NWFrameTransportConnect, ARefusedConnectionIsLost)
{
    auto io = MeshIO::start();
    std::uint16_t port = 0;
    {
        RawPeer gone;
        // The port was in use a moment ago and its listener is closed at the end of this scope, so
        // a connection to it is refused at once instead of timing out.
        port = gone.port;
    }
    EXPECT_EQ(NWFrameTransport::connect(io, "127.0.0.1", port).error(), MeshTransportError::connectionLost);
}

} // namespace
} // namespace kiv::mesh
