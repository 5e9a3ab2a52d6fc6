/*
 * Exercises length-prefixed messages over a connected pair of Unix sockets: the size cap, the ways
 * a stream can end, concurrent senders and closing. Frame::encode produces the prefix and body
 * together, FramedFile::send writes those bytes, and recv strips the prefix and returns the body
 * for Frame::decode. A recv result has two layers: an error, or an optional that is empty when the
 * peer closed between frames. Tests that send more than the socket buffer holds need a reader
 * running at the same time.
 */
#include "KivModXPC/FramedFile.h"
#include "KivModXPC/Frame.h"
#include "KivModXPC/Kit.h"
#include "KivTestSupport/GccFalsePositives.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <thread>
#include <vector>

using namespace kiv;
using namespace kiv::modxpc;

namespace {

struct SocketPair {
    base::FileDescriptor a;
    base::FileDescriptor b;
};

SocketPair socketPair()
{
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    // Each descriptor gets an owner at once, so an end closes when its owner is reset or
    // destroyed, and that is how the tests make a peer leave.
    return { base::FileDescriptor(fds[0]), base::FileDescriptor(fds[1]) };
}

std::string prefix(std::uint32_t length)
{
    std::string bytes(4, '\0');
    // A length of 10 becomes the bytes 0a 00 00 00.
    std::memcpy(bytes.data(), &length, 4); // the machines we build for are little-endian
    return bytes;
}

void writeRaw(const base::FileDescriptor& fd, std::string_view bytes)
{
    // There may be no reader yet, so the bytes must fit in the socket buffer or the write would
    // block. A failed assertion leaves this helper but not the test that called it.
    ASSERT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// A peer that writes `bytes` and then closes its end.
std::expected<std::optional<std::string>, WireError> receiveAfter(std::string_view bytes)
{
    auto [ours, theirs] = socketPair();
    writeRaw(theirs, bytes);
    // Bytes already written stay readable after the close, so the reader gets all of them first
    // and then the end of the stream.
    theirs.reset();
    FramedFile file(std::move(ours));
    return file.recv();
}

} // namespace

TEST(FramedFileTest, TheFrameCapHoldsInBothDirections)
{
    auto [left, right] = socketPair();
    FramedFile sender(std::move(left));
    FramedFile receiver(std::move(right));

    // A body of exactly the cap goes through whole.
    std::string atCap = prefix(KivModXPCKit::maxMessageBytes) + std::string(KivModXPCKit::maxMessageBytes, 'x');
    // The frame of 8 MiB is larger than the socket buffer, so send() has to run beside recv(); on
    // a single thread it would wait for a reader that never comes.
    std::jthread writer([&] { EXPECT_TRUE(sender.send(atCap)); });
    auto body = receiver.recv();
    ASSERT_TRUE(body && *body);
    EXPECT_EQ((*body)->size(), KivModXPCKit::maxMessageBytes);
    writer.join();

    // One byte more is refused by the encoder before anything is written.
    std::string payload(KivModXPCKit::maxMessageBytes, 'y');
    auto tooLarge = Frame::encode(ChildToParent { ChildToParent::Log { "info", payload } });
    ASSERT_FALSE(tooLarge);
    EXPECT_EQ(tooLarge.error().kind, WireError::Kind::messageTooLarge);
    EXPECT_GT(tooLarge.error().byteCount, KivModXPCKit::maxMessageBytes);
    // The largest log that fits: {"log":{"level":"","message":"…"}} is 33 bytes around the text.
    std::string fits(KivModXPCKit::maxMessageBytes - 33, 'z');
    // With 8388608 - 33 = 8388575 characters of text the body is exactly at the cap. The cap
    // covers the body alone, so the encoded frame may be 4 bytes longer.
    auto exact = Frame::encode(ChildToParent { ChildToParent::Log { "", fits } });
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), KivModXPCKit::maxMessageBytes + 4u);
    auto over = Frame::encode(ChildToParent { ChildToParent::Log { "", fits + "z" } });
    ASSERT_FALSE(over);
    // One more character makes a body of 8388609 bytes; the reported count leaves out the prefix.
    EXPECT_EQ(over.error().byteCount, KivModXPCKit::maxMessageBytes + 1u);
    EXPECT_EQ(over.error().description(), "Inbound frame too large: 8388609 bytes (cap is 8388608).");

    // A peer announcing one byte more is refused without reading the body.
    auto announced = receiveAfter(prefix(KivModXPCKit::maxMessageBytes + 1));
    // The peer sent four bytes and closed. Had recv() gone on to the body, it would have reported
    // a closed connection, so this text shows that the length is checked first.
    ASSERT_FALSE(announced);
    EXPECT_EQ(announced.error().description(), "Inbound frame too large: 8388609 bytes (cap is 8388608).");
}

TEST(FramedFileTest, TheEndOfTheStreamIsReadAsThePeerLeftIt)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::optional<std::string> error; // nothing: a clean end
    };
    // The expected count belongs to the part being read: 4 inside the prefix, the announced length
    // inside the body. An end right after the prefix has read nothing of the body and is reported
    // as a closed connection, which is an error, unlike an end between frames.
    const Case cases[] = {
        { "between frames", "", std::nullopt },
        { "inside the prefix", std::string(2, '\x0a'), "Short read: expected 4 bytes, got 2." },
        { "right after a prefix", prefix(10), "Peer closed the connection." },
        { "inside the body", prefix(10) + "abc", "Short read: expected 10 bytes, got 3." },
    };
    for (const auto& c : cases) {
        auto received = receiveAfter(c.bytes);
        if (!c.error) {
            ASSERT_TRUE(received) << c.name;
            EXPECT_FALSE(received->has_value()) << c.name;
            continue;
        }
        ASSERT_FALSE(received) << c.name;
        EXPECT_EQ(received.error().description(), *c.error) << c.name;
    }

    // A zero-length frame is an empty body, which is no message; the next
    // frame still reads.
    auto [ours, theirs] = socketPair();
    auto farewell = *Frame::encode(ChildToParent { ChildToParent::Farewell {} });
    // The encoded farewell already carries its own prefix, so the stream holds two complete
    // frames.
    writeRaw(theirs, prefix(0) + farewell);
    FramedFile file(std::move(ours));
    auto empty = file.recv();
    // The optional is filled with an empty string here, which keeps a zero-length frame distinct
    // from the end of the stream. Rejecting it is left to the decoder.
    ASSERT_TRUE(empty && *empty);
    EXPECT_EQ(**empty, "");
    auto decoded = Frame::decode<ChildToParent>(**empty);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().kind, WireError::Kind::codecFailure);
    auto next = file.recv();
    ASSERT_TRUE(next && *next);
    EXPECT_TRUE(Frame::decode<ChildToParent>(**next));
}

TEST(FramedFileTest, ConcurrentWritersNeverInterleaveAndKeepTheirOrder)
{
    constexpr std::uint64_t framesPerWriter = 1000;
    auto [left, right] = socketPair();
    FramedFile sender(std::move(left));
    FramedFile receiver(std::move(right));

    // Ids start at 1, so 0 stands for nothing seen yet.
    std::vector<std::uint64_t> lastSeen(2, 0);
    std::uint64_t received = 0;
    // The reader starts before the writers so that the buffer keeps draining while they send.
    std::jthread reader([&] {
        while (true) {
            auto body = receiver.recv();
            ASSERT_TRUE(body) << body.error().description();
            if (!*body)
                return;
            auto message = Frame::decode<ChildToParent>(**body);
            ASSERT_TRUE(message) << message.error().description();
            const auto& request = std::get<ChildToParent::Request>(message->value);
            auto writer = request.channel == "w0" ? 0 : 1;
            // Payloads of different sizes so a torn frame would not decode.
            EXPECT_EQ(request.payload, std::string(request.reqId % 97, static_cast<char>('a' + writer)));
            // Order is checked per writer: w0 and w1 may alternate in any way, but a lost,
            // repeated or overtaken frame breaks the run of ids.
            EXPECT_EQ(request.reqId, lastSeen[writer] + 1);
            lastSeen[writer] = request.reqId;
            ++received;
        }
    });
    {
        // The array's destructor joins both writers, so the sender is closed after the last send.
        std::array<std::jthread, 2> writers;
        for (int w = 0; w < 2; ++w) {
            writers[w] = std::jthread([&sender, w] {
                for (std::uint64_t id = 1; id <= framesPerWriter; ++id) {
                    // The payload length follows from the id, so the reader can rebuild it: id 96
                    // carries 96 characters, id 97 none and id 98 one.
                    auto frame = Frame::encode(ChildToParent { ChildToParent::Request {
                        id, w == 0 ? "w0" : "w1", std::string(id % 97, static_cast<char>('a' + w)) } });
                    ASSERT_TRUE(frame);
                    ASSERT_TRUE(sender.send(*frame));
                }
            });
        }
    }
    // Closing ends the reader's loop once the queued frames have been read. The join that follows
    // must come before the count is looked at.
    sender.close();
    reader.join();
    EXPECT_EQ(received, 2 * framesPerWriter);
}

TEST(FramedFileTest, APeerThatLeavesIsAnErrorNotASignal)
{
    auto [left, right] = socketPair();
    FramedFile sender(std::move(left));
    // The peer is gone before the first byte is sent. The frame's 4 MiB are below the cap, so its
    // size is no reason to refuse it.
    right.reset();
    // Larger than the socket buffer, so the write meets the closed peer.
    KIV_GCC_STRING_CONCAT_BEGIN
    std::string frame = prefix(4 << 20) + std::string(4 << 20, 'x');
    KIV_GCC_STRING_CONCAT_END
    auto sent = sender.send(frame);
    // Writing to a closed socket raises SIGPIPE by default, which would end the whole test
    // program; reaching this line shows that the failure came back as a value.
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().kind, WireError::Kind::handle);
    EXPECT_NE(sent.error().description().find("send"), std::string::npos);
}

TEST(FramedFileTest, ClosingWakesABlockedReader)
{
    auto [left, right] = socketPair();
    FramedFile file(std::move(left));
    // The reader may already be blocked in recv() or may not have reached it when close() runs.
    // Both orders have to give a clean end and no error.
    std::jthread reader([&] {
        auto body = file.recv();
        ASSERT_TRUE(body);
        EXPECT_FALSE(body->has_value());
    });
    file.close();
    reader.join();
    // A second close on the same object must be accepted as well.
    file.close();
}
