// A call's media: the packet header, the jitter buffer, the replay window,
// the Annex-B form, the sealed UDP transport over real sockets on
// 127.0.0.1, and the H.264 coder.

#include "KivMesh/Call/CallTransport.h"
#include "KivMesh/Call/MediaPacket.h"
#ifdef KIV_HAS_CALL_VIDEO_CODEC
#include "KivMesh/Call/CallVideoCodec.h"
#endif

#include "KivBase/Hash.h"
#include "KivTestSupport/MappedLibraries.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace kiv::mesh {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using asio::ip::udp;

// Builds a binary string byte by byte. Zero bytes are kept, which a string literal read as a C
// string would lose, and values above 127 keep their bit pattern in a char.
std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int value : values)
        out.push_back(static_cast<char>(value));
    return out;
}

// Reduces what a buffer released to its sequence numbers, so that order can be compared without
// the payloads.
std::vector<std::uint32_t> numbers(const std::vector<std::pair<std::uint32_t, std::string>>& released)
{
    std::vector<std::uint32_t> out;
    for (const auto& entry : released)
        out.push_back(entry.first);
    return out;
}

TEST(MediaPacketTest, TheHeaderIsTwelveBigEndianBytes)
{
    const MediaPacketHeader header { MediaPacketType::video, 258, 1000, 1, 5 };
    // Read in fields: 02 is the type, 00000102 is 258, 000003e8 is 1000, 01 is one byte and 0005
    // is two, which makes 1 + 4 + 4 + 1 + 2 = 12 bytes.
    EXPECT_EQ(base::hexEncode(header.serialize()), "02000001020000" "03e8010005");
    EXPECT_EQ(MediaPacketHeader::deserialize(header.serialize()), header);
    EXPECT_EQ(MediaPacketHeader::deserialize(header.serialize().substr(0, 11)), std::nullopt);
    // The nearest values outside the accepted types, one on each side.
    for (int type : { 0, 5 }) {
        auto wire = header.serialize();
        wire[0] = static_cast<char>(type);
        EXPECT_EQ(MediaPacketHeader::deserialize(wire), std::nullopt) << type;
    }
}

TEST(MediaPacketTest, TheJitterBufferReleasesInOrderAndGivesUpOnAGap)
{
    // Both lists must have the same length, since the release expected after an arrival is looked
    // up by that arrival's index.
    struct Case {
        std::vector<std::uint32_t> arrivals;
        std::vector<std::vector<std::uint32_t>> releases; // after each arrival
    };
    // In the second case 1 never comes: 2 and 3 wait, and with 4 the third packet is waiting, so
    // the buffer of depth 3 gives up on 1. In the third case 1 arrives before that point and frees
    // all three in order.
    const Case cases[] = {
        { { 0, 1, 2, 3 }, { { 0 }, { 1 }, { 2 }, { 3 } } },
        { { 0, 2, 3, 4 }, { { 0 }, {}, {}, { 2, 3, 4 } } },
        { { 0, 2, 3, 1 }, { { 0 }, {}, {}, { 1, 2, 3 } } },
    };
    for (const auto& c : cases) {
        JitterBuffer buffer(3);
        for (std::size_t i = 0; i < c.arrivals.size(); ++i) {
            buffer.insert(c.arrivals[i], "x", 0);
            EXPECT_EQ(numbers(buffer.drain()), c.releases[i]) << "arrival " << c.arrivals[i];
        }
    }

    JitterBuffer late(3);
    // The first packet sets the starting point, so 99 is released at once and nothing is awaited
    // below it.
    late.insert(99, "x", 0);
    late.drain();
    ASSERT_EQ(late.nextExpectedSeq(), 100u);
    // With 100 expected next, a packet 7 behind is refused and one 6 behind is still taken in.
    late.insert(93, "x", 0);
    EXPECT_EQ(late.count(), 0u);
    late.insert(94, "x", 0);
    EXPECT_EQ(late.count(), 1u);

    // Nothing is drained while ten packets go in. Nine are held, but after the tenth the drain
    // gives only the newest six, so 1 to 4 are gone and do not block the rest.
    JitterBuffer full(3);
    for (std::uint32_t seq = 1; seq <= 10; ++seq) {
        full.insert(seq, std::to_string(seq), 0);
        if (seq == 9) {
            EXPECT_EQ(full.count(), 9u);
        }
    }
    EXPECT_EQ(numbers(full.drain()), (std::vector<std::uint32_t> { 5, 6, 7, 8, 9, 10 }));
}

TEST(MediaPacketTest, TheReplayWindowRefusesRepeatsAndPacketsOlderThanIt)
{
    MediaReplayWindow window;
    EXPECT_TRUE(window.accept(5));
    EXPECT_FALSE(window.accept(5));
    EXPECT_TRUE(window.accept(3));
    EXPECT_FALSE(window.accept(3));
    EXPECT_TRUE(window.accept(2000));
    // The edge of the window: a packet exactly kWidth behind the newest is refused, and one step
    // closer is accepted if it has not been seen.
    EXPECT_FALSE(window.accept(2000 - MediaReplayWindow::kWidth));
    EXPECT_TRUE(window.accept(2000 - MediaReplayWindow::kWidth + 1));
    // Across the counter's wrap.
    MediaReplayWindow wrapping;
    EXPECT_TRUE(wrapping.accept(UINT32_MAX));
    // After the largest 32-bit number, 0 counts as one step newer and not as very old. Without
    // that, media would stop when the counter wraps.
    EXPECT_TRUE(wrapping.accept(0));
    EXPECT_FALSE(wrapping.accept(UINT32_MAX));
}

TEST(MediaPacketTest, AnnexBUnitsAndFrames)
{
    // Both start code lengths are recognised in one stream, four bytes before the first unit and
    // three before the second; neither ends up in a unit.
    EXPECT_EQ(splitAnnexB(bytes({ 0, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xBB })), (std::vector<std::string> { bytes({ 0x67, 0xAA }), bytes({ 0x68, 0xBB }) }));
    EXPECT_TRUE(splitAnnexB(bytes({ 0, 0, 1 })).empty());
    EXPECT_TRUE(splitAnnexB(bytes({ 0x65, 0x11, 0x22, 0x33, 0x44 })).empty());

    const std::string sps(10, '\x67');
    const std::string pps(4, '\x68');
    // The first four bytes are a big-endian length, here 3, in place of a start code.
    const auto units = unitsOfLengthPrefixedSample(bytes({ 0, 0, 0, 3, 0xAA, 0xBB, 0xCC }));
    const auto start = bytes({ 0, 0, 0, 1 });
    // A keyframe carries both parameter sets ahead of its units so that a decoder can start from
    // it; a plain frame has the units alone.
    EXPECT_EQ(annexBFrame(true, sps, pps, units), start + sps + start + pps + start + bytes({ 0xAA, 0xBB, 0xCC }));
    EXPECT_EQ(annexBFrame(false, sps, pps, units), start + bytes({ 0xAA, 0xBB, 0xCC }));
    // The prefix promises 9 bytes but only 3 follow, so no unit is made from the partial data.
    EXPECT_TRUE(unitsOfLengthPrefixedSample(bytes({ 0, 0, 0, 9, 0xAA, 0xBB, 0xCC })).empty());
}

// What a transport told its logger and handed its callbacks, waited for
// without sleeping.
struct Inbox {
    // Guards the lists below, which callbacks may fill from another thread. The callbacks hold a
    // pointer to this object, so it is declared ahead of the transport that uses them.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
    std::vector<std::string> audio;

    CallLogger logger()
    {
        return [this](CallLogLevel, const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
            changed.notify_all();
        };
    }
    CallTransport::AudioCallback audioSink()
    {
        return [this](const std::string& payload) {
            std::lock_guard lock(mutex);
            audio.push_back(payload);
            changed.notify_all();
        };
    }
    template <typename Predicate>
    bool waitFor(Predicate predicate)
    {
        std::unique_lock lock(mutex);
        // The predicate runs with the mutex held and must not lock it again. It is tested before
        // the first wait, so something that has already happened is found at once, and after ten
        // seconds the result is false.
        return changed.wait_for(lock, 10s, [&] { return predicate(*this); });
    }
    bool logged(const std::string& line)
    {
        // Compares whole lines, so the wording of a log message is part of what the tests fix.
        return waitFor([&](Inbox& inbox) { return std::find(inbox.lines.begin(), inbox.lines.end(), line) != inbox.lines.end(); });
    }
};

// A plain UDP socket on 127.0.0.1: the wire between two transports, so a
// test can capture, change and send datagrams again.
struct Wire {
    asio::io_context io;
    // Port 0 lets the system pick a free port, so tests do not collide; port() tells which one it
    // was.
    udp::socket socket { io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0) };

    int port() const { return socket.local_endpoint().port(); }
    std::pair<std::string, udp::endpoint> receive()
    {
        // Larger than the biggest possible UDP datagram, so nothing is cut off. The receive below
        // blocks without a time limit until one arrives.
        std::string buffer(70000, '\0');
        udp::endpoint from;
        const auto size = socket.receive_from(asio::buffer(buffer), from);
        buffer.resize(size);
        return { buffer, from };
    }
    void sendTo(const std::string& datagram, int port)
    {
        socket.send_to(asio::buffer(datagram), udp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    }
};

TEST(CallTransportTest, NothingGoesOutWithoutAKeyAndConnectChecksThePort)
{
    Inbox inbox;
    Wire wire;
    CallTransport transport(inbox.logger());
    // Port numbers end at 65535.
    transport.connect("127.0.0.1", 70000);
    EXPECT_TRUE(inbox.logged("connect failed — invalid port 70000"));
    transport.connect("127.0.0.1", wire.port());
    ASSERT_TRUE(inbox.logged("connected to 127.0.0.1:" + std::to_string(wire.port())));
    transport.sendAudio("cleartext");
    EXPECT_TRUE(inbox.logged("no encryption key — refusing to send cleartext media"));
    // The refused packet must not be counted as sent.
    EXPECT_EQ(transport.bytesSent(), 0u);

    transport.setEncryptionKey(std::string(32, 'k'), CallRole::caller);
    transport.sendAudio(std::string(100, 'a'));
    // The one datagram on the wire is the keyed one: sealed, no clear text in it.
    auto [datagram, from] = wire.receive();
    EXPECT_EQ(datagram.size(), MediaPacketHeader::size + 100 + CallTransport::kSealOverhead);
    EXPECT_EQ(datagram.find(std::string(100, 'a')), std::string::npos);
    // The sent count covers header and payload but not the seal, so it is smaller than the
    // datagram by kSealOverhead.
    EXPECT_EQ(transport.bytesSent(), MediaPacketHeader::size + 100);
    transport.stop();
    EXPECT_TRUE(inbox.logged("stopped"));
}

TEST(CallTransportTest, MediaArrivesInOrderAndNoReplayedChangedOrReflectedPacketIsTaken)
{
    const std::string sharedKey = *base::hexDecode("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    Inbox atA;
    Inbox atB;
    CallTransport a(atA.logger()); // the caller, listening
    CallTransport b(atB.logger()); // the callee, connecting
    a.setOnAudioReceived(atA.audioSink());
    const int port = a.startListener("127.0.0.1");
    ASSERT_GT(port, 0);
    EXPECT_EQ(a.localPort(), port);
    EXPECT_TRUE(atA.logged("listening on UDP port " + std::to_string(port)));

    // B sends to tap, and the test passes each datagram on to A through toA. This lets it keep
    // copies and decide what A receives.
    Wire tap;
    Wire toA;
    // A datagram before A has a key is dropped and said so.
    toA.sendTo("0123456789", port);
    EXPECT_TRUE(atA.logged("received packet with no encryption key set — dropping 10 bytes of cleartext"));

    // Both ends get the same key but opposite roles; a packet that A sealed itself must not be
    // accepted when it comes back.
    a.setEncryptionKey(sharedKey, CallRole::caller);
    b.setEncryptionKey(sharedKey, CallRole::callee);
    b.connect("127.0.0.1", tap.port());
    ASSERT_TRUE(atB.logged("connected to 127.0.0.1:" + std::to_string(tap.port())));
    std::vector<std::string> captured;
    for (int i = 0; i < 50; ++i) {
        b.sendAudio("frame " + std::to_string(i));
        // Each datagram is taken off the wire before the next is sent, so the index in captured
        // matches the order of sending.
        captured.push_back(tap.receive().first);
        toA.sendTo(captured.back(), port);
    }
    ASSERT_TRUE(atA.waitFor([](Inbox& inbox) { return inbox.audio.size() == 50; }));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(atA.audio[static_cast<std::size_t>(i)], "frame " + std::to_string(i));
    // Noted before the refused packets go in, so the sum at the end shows that they added nothing.
    const auto received = a.bytesReceived();
    EXPECT_EQ(a.packetLossRatio(), 0.0);

    // Sent again, one byte flipped, and A's own packet sent back to A.
    toA.sendTo(captured[20], port);
    auto flipped = captured[49];
    // A single changed bit must be enough for the packet to be refused.
    flipped[20] ^= 0x01;
    toA.sendTo(flipped, port);
    a.sendAudio("from a");
    // A has only listened and never connected. Its packet arrives here because toA is where its
    // datagrams have come from.
    auto [own, from] = toA.receive();
    toA.sendTo(own, port);
    // Then one fresh packet: once it is in, everything before it has been looked at.
    b.sendAudio("frame 50");
    const auto fresh = tap.receive().first;
    toA.sendTo(fresh, port);
    // Waits for at least 51, so a wrongly accepted packet also ends the wait and is then caught by
    // the exact count.
    ASSERT_TRUE(atA.waitFor([](Inbox& inbox) { return inbox.audio.size() >= 51; }));
    EXPECT_EQ(atA.audio.size(), 51u);
    EXPECT_EQ(atA.audio.back(), "frame 50");
    // The received count takes in the whole datagram, seal included, unlike the sent count.
    EXPECT_EQ(a.bytesReceived(), received + fresh.size());
}

TEST(CallTransportTest, AudioLossIsCountedFromGapsOnly)
{
    Inbox atA;
    CallTransport a(atA.logger());
    CallTransport b;
    a.setOnAudioReceived(atA.audioSink());
    const int port = a.startListener();
    // A short key is accepted here, so the key need not be 32 bytes long.
    a.setEncryptionKey("shared", CallRole::caller);
    b.setEncryptionKey("shared", CallRole::callee);
    Wire tap;
    Wire toA;
    b.connect("127.0.0.1", tap.port());
    // Sequence numbers 0 to 13; only 10, 13 and then 12 reach A.
    std::vector<std::string> sent;
    for (int i = 0; i <= 13; ++i) {
        b.sendAudio("p" + std::to_string(i));
        sent.push_back(tap.receive().first);
    }
    for (int seq : { 10, 13, 12 })
        toA.sendTo(sent[static_cast<std::size_t>(seq)], port);
    // A screen frame is handed on at once: when it is in, the three before it are too.
    bool screenSeen = false;
    a.setOnScreenReceived([&](const std::string&, bool) {
        // The flag is read inside waitFor under this mutex, so it has to be set under the same
        // one.
        std::lock_guard lock(atA.mutex);
        screenSeen = true;
        atA.changed.notify_all();
    });
    b.sendScreen("sentinel", true);
    toA.sendTo(tap.receive().first, port);
    ASSERT_TRUE(atA.waitFor([&](Inbox&) { return screenSeen; }));
    // 12 and 13 are still held back, because 11 is missing and too few packets wait for the buffer
    // to give up on it.
    EXPECT_EQ(atA.audio, (std::vector<std::string> { "p10" }));
    // Counting begins at 10, so the ten packets before it are not losses. The jump from 10 to 13
    // counts 2, the late 12 does not take one back, and with 3 received the ratio is 2 / 5 = 0.4.
    EXPECT_DOUBLE_EQ(a.packetLossRatio(), 2.0 / (2.0 + 3.0));
}

#ifdef KIV_HAS_CALL_VIDEO_CODEC
CallVideoFrame testPattern(int width, int height, int step)
{
    // Four bytes per pixel in the order blue, green, red, alpha.
    CallVideoFrame frame { width, height, std::string(static_cast<std::size_t>(width * height * 4), '\0') };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* pixel = &frame.bgra[static_cast<std::size_t>((y * width + x) * 4)];
            // Broad bands that move, so each frame differs and stays easy to code.
            pixel[0] = static_cast<char>(((x + step * 4) / 40 % 2) * 200 + 20);
            pixel[1] = static_cast<char>(((y + step * 2) / 30 % 2) * 180 + 40);
            // Red rises from left to right and does not move, while the blue bands shift by 4
            // pixels per step and the green ones by 2.
            pixel[2] = static_cast<char>(x * 255 / width);
            pixel[3] = static_cast<char>(255);
        }
    }
    return frame;
}

// Averages the difference over the colour bytes. Both frames must have the same size, since one
// index walks both.
double meanAbsoluteError(const CallVideoFrame& a, const CallVideoFrame& b)
{
    double sum = 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i < a.bgra.size(); ++i) {
        // Every fourth byte is alpha, which says nothing about picture quality and would pull the
        // average down.
        if (i % 4 == 3)
            continue;
        // Without the casts, bytes above 127 could be negative where char is signed, and the
        // difference would be wrong.
        sum += std::abs(static_cast<unsigned char>(a.bgra[i]) - static_cast<unsigned char>(b.bgra[i]));
        ++count;
    }
    return sum / static_cast<double>(count);
}

TEST(CallVideoCodecTest, FramesComeBackCloseToWhatWentIn)
{
    Inbox log;
    CallVideoEncoder encoder(320, 240, 30, 800000, log.logger());
    std::vector<std::pair<std::string, bool>> encoded;
    encoder.setOnEncodedFrame([&](const std::string& annexB, bool keyframe) { encoded.emplace_back(annexB, keyframe); });
    ASSERT_TRUE(encoder.start());
    EXPECT_TRUE(log.logged("H.264 encoder started: 320x240 @ 30fps, 800kbps"));
    std::vector<CallVideoFrame> sent;
    for (int i = 0; i < 30; ++i) {
        sent.push_back(testPattern(320, 240, i));
        if (i == 15) {
            // Asked twice before one frame, it still gives a single keyframe: 15 is one and 16 is
            // not.
            encoder.forceKeyframe();
            encoder.forceKeyframe();
        }
        encoder.encode(sent.back());
    }
    encoder.updateBitrate(600000);
    EXPECT_TRUE(log.logged("Encoder bitrate updated to 600kbps"));
    encoder.stop();
    ASSERT_EQ(encoded.size(), 30u);
    ASSERT_TRUE(encoded[0].second);
    const auto units = splitAnnexB(encoded[0].first);
    ASSERT_GE(units.size(), 3u);
    // The low five bits of a unit's first byte are its H.264 type: 7 and 8 are the two parameter
    // sets, and 1 is a slice of a frame that is not a keyframe.
    EXPECT_EQ(units[0][0] & 0x1F, 7);
    EXPECT_EQ(units[1][0] & 0x1F, 8);
    EXPECT_TRUE(encoded[15].second);
    EXPECT_FALSE(encoded[16].second);
    EXPECT_EQ(splitAnnexB(encoded[1].first)[0][0] & 0x1F, 1) << "no parameter sets in front of a plain frame";

    CallVideoDecoder decoder(log.logger());
    std::vector<CallVideoFrame> decoded;
    decoder.setOnDecodedFrame([&](const CallVideoFrame& frame) { decoded.push_back(frame); });
    // A slice before any parameter set is dropped.
    decoder.decode(encoded[1].first);
    EXPECT_FALSE(decoder.hasSession());
    for (const auto& [annexB, keyframe] : encoded)
        decoder.decode(annexB);
    EXPECT_TRUE(log.logged("H.264 decoder session created"));
    // The slice dropped above produced no picture, so decoded and sent frames still line up by
    // index.
    ASSERT_EQ(decoded.size(), 30u);
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        ASSERT_EQ(decoded[i].width, 320);
        ASSERT_EQ(decoded[i].height, 240);
        // The coding is lossy, so the colours may differ by up to 8 of 255 on average.
        EXPECT_LT(meanAbsoluteError(decoded[i], sent[i]), 8.0) << "frame " << i;
    }
}

TEST(CallVideoCodecTest, StartingACoderOpensFFmpegsLibraries)
{
    CallVideoEncoder encoder(64, 48, 30, 200000);
    ASSERT_TRUE(encoder.start());
    // The names stop before the version number, so any installed version matches.
    for (const char* library : { "libavcodec.so.", "libavutil.so.", "libswscale.so." })
        EXPECT_FALSE(kiv::test::mappedLibrary(library).empty()) << library;
}

TEST(CallVideoCodecTest, ADecoderRefusesPicturesWiderThanItsLimit)
{
    // The encoder accepts a picture 16 pixels past the limit, so the refusal tested below is the
    // decoder's own.
    CallVideoEncoder encoder(kMaxCallVideoWidth + 16, 16, 30, 800000);
    std::string keyframe;
    encoder.setOnEncodedFrame([&](const std::string& annexB, bool) { keyframe = annexB; });
    ASSERT_TRUE(encoder.start());
    encoder.encode(testPattern(kMaxCallVideoWidth + 16, 16, 0));
    encoder.stop();
    // Without a real keyframe the decoder would give no pictures anyway, and the final check would
    // prove nothing.
    ASSERT_FALSE(keyframe.empty());
    CallVideoDecoder decoder;
    int pictures = 0;
    decoder.setOnDecodedFrame([&](const CallVideoFrame&) { ++pictures; });
    decoder.decode(keyframe);
    EXPECT_EQ(pictures, 0);
}
#endif

} // namespace
} // namespace kiv::mesh
