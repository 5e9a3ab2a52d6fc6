// A call's signal between two running brains: the offer travels signed over
// their mesh channel and the receiver, which has no call controller yet,
// says so and drops it; the port and key it carried set up a call's media
// transport between the two, which takes nothing replayed, changed or
// reflected.

#include "MeshBrains.h"

#include "KivBase/Hash.h"
#include "KivMesh/Call/CallSignalling.h"
#include "KivMesh/Call/CallTransport.h"
#include "KivMesh/Transport/MeshAuthenticatedChannel.h"
#include "KivMesh/Transport/NWFrameTransport.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace kiv::brain::test {
namespace {

namespace asio = boost::asio;
using asio::ip::udp;
using namespace std::chrono_literals;

// What reached the call's listening end, waited for without sleeping.
struct Received {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> audio;

    void add(const std::string& payload)
    {
        std::lock_guard lock(mutex);
        audio.push_back(payload);
        arrived.notify_all();
    }
    bool waitForCount(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, 10s, [&] { return audio.size() >= count; });
    }
};

TEST(MeshCallWiring, AnOfferCrossesTheMeshAndItsKeyCarriesTheCallsMediaOnly)
{
    TwoMeshBrains brains;
    auto& a = brains.a;
    auto& b = brains.b;
    const auto statusA = meshStatus(a);
    const auto portA = static_cast<std::uint16_t>(statusA.value("listenPort", 0));
    const auto idA = statusA.value("nodeID", "");
    const auto idB = meshStatus(b).value("nodeID", "");
    ASSERT_NE(portA, 0);

    // A's side of the call listens for media; B dials A's mesh listener and offers.
    Received atA;
    mesh::CallTransport mediaA;
    mediaA.setOnAudioReceived([&](const std::string& payload) { atA.add(payload); });
    const int mediaPort = mediaA.startListener("127.0.0.1");
    ASSERT_GT(mediaPort, 0);
    const std::string key = base::hexDecode("8f1e2d3c4b5a69788796a5b4c3d2e1f00112233445566778899aabbccddeeff0").value();
    mediaA.setEncryptionKey(key, mesh::CallRole::callee);

    auto& nodeB = nodeOf(b);
    // A trusts B, so B's signal is read.
    nodeOf(a).knownPeers().add(idB, "Studio");
    auto channel = mesh::MeshAuthenticatedChannel::connectOver(
        mesh::NWFrameTransport::connect(nodeB.io(), "127.0.0.1", portA).value(), nodeB.identity(), nodeB.ownerLabel(), {});
    ASSERT_TRUE(channel) << channel.error().message;
    mesh::CallSignalPayload offer;
    offer.callID = "call-7";
    offer.signalType = mesh::CallSignalType::offer;
    offer.callerNodeID = idB;
    offer.calleeNodeID = idA;
    offer.displayName = "Studio";
    offer.codec = mesh::CallCodecInfo::audioOnly;
    offer.mediaUDPPort = mediaPort;
    offer.mediaKeyHex = base::hexEncode(key);
    const auto envelope = nlohmann::ordered_json { { "kind", "call-signal" }, { "signal", mesh::toJSON(offer) } }.dump();
    ASSERT_TRUE((*channel)->sendSigned(envelope));
    EXPECT_TRUE(a.waitForLog("[Mesh] dropped call signal offer for call call-7 from " + idB + ": no call controller is running"));

    // What the signal carried, decoded as the receiver read it, starts B's media.
    auto decoded = mesh::decodeCallSignalPayload(nlohmann::ordered_json::parse(envelope)["signal"]).value();
    mesh::CallTransport mediaB;
    mediaB.setEncryptionKey(base::hexDecode(*decoded.mediaKeyHex).value(), mesh::CallRole::caller);
    // B's packets cross a tap on 127.0.0.1 on their way, so the test holds copies.
    asio::io_context io;
    udp::socket tap(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    udp::socket toA(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const udp::endpoint listenerA(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(*decoded.mediaUDPPort));
    mediaB.connect("127.0.0.1", tap.local_endpoint().port());
    auto relay = [&] {
        std::string datagram(70000, '\0');
        udp::endpoint from;
        datagram.resize(tap.receive_from(asio::buffer(datagram), from));
        toA.send_to(asio::buffer(datagram), listenerA);
        return datagram;
    };
    std::vector<std::string> captured;
    for (int i = 0; i < 50; ++i) {
        mediaB.sendAudio("audio " + std::to_string(i));
        captured.push_back(relay());
    }
    ASSERT_TRUE(atA.waitForCount(50));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(atA.audio[static_cast<std::size_t>(i)], "audio " + std::to_string(i));

    // Sent again, one byte flipped, and A's own packet sent back to it: none is taken.
    toA.send_to(asio::buffer(captured[10]), listenerA);
    auto flipped = captured[49];
    flipped[30] ^= 0x40;
    toA.send_to(asio::buffer(flipped), listenerA);
    mediaA.sendAudio("from a");
    std::string own(70000, '\0');
    udp::endpoint from;
    own.resize(toA.receive_from(asio::buffer(own), from));
    toA.send_to(asio::buffer(own), listenerA);
    mediaB.sendAudio("audio 50");
    relay();
    ASSERT_TRUE(atA.waitForCount(51));
    EXPECT_EQ(atA.audio.size(), 51u);
    EXPECT_EQ(atA.audio.back(), "audio 50");
    EXPECT_EQ(a.log.occurrences("[Mesh] dropped call signal offer for call call-7 from " + idB + ": no call controller is running"), 1u);
}

} // namespace
} // namespace kiv::brain::test
