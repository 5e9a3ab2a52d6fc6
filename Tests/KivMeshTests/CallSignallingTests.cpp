// The call records and their JSON forms.

#include "KivMesh/Call/CallSignalling.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace kiv::mesh {
namespace {

using nlohmann::ordered_json;

// Only the four required fields are set and the optional ones stay unset, so each test starts from
// the smallest signal and changes just what it checks.
CallSignalPayload bareOffer()
{
    CallSignalPayload signal;
    signal.callID = "c1";
    signal.signalType = CallSignalType::offer;
    signal.callerNodeID = "node-a";
    signal.calleeNodeID = "node-b";
    return signal;
}

TEST(CallSignallingTest, ABareSignalWritesOnlyItsFourRequiredKeysInOrder)
{
    // ordered_json keeps insertion order and dump() adds no spaces, so comparing the whole string
    // pins the key order and proves that unset optionals are left out, not written as null.
    EXPECT_EQ(toJSON(bareOffer()).dump(), R"({"callID":"c1","signalType":"offer","callerNodeID":"node-a","calleeNodeID":"node-b"})");
}

TEST(CallSignallingTest, AFullSignalRoundTripsAndOptionalFieldsCount)
{
    auto signal = bareOffer();
    signal.displayName = "Desk";
    signal.codec = CallCodecInfo::defaultOffer;
    signal.mediaUDPPort = 50000;
    signal.mediaKeyHex = "00ff";
    // An explicit false must survive the round trip as a present value, distinct from a field that
    // was never set; the isMuted.reset() below checks the other half.
    signal.isMuted = false;
    auto decoded = decodeCallSignalPayload(toJSON(signal));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, signal);
    EXPECT_EQ(toJSON(signal)["codec"]["videoFPS"], 30);

    auto absent = signal;
    absent.isMuted.reset();
    EXPECT_NE(absent, signal);
    // Null reads as absent; keys nobody names are ignored.
    auto json = toJSON(absent);
    json["isMuted"] = nullptr;
    json["extra"] = 1;
    EXPECT_EQ(decodeCallSignalPayload(json).value(), absent);
}

TEST(CallSignallingTest, DecodingRefusesWhatNoSignalIs)
{
    // Each case copies this object and replaces or adds one key, so a refusal can only come from
    // that key.
    const auto good = toJSON(bareOffer());
    struct Case {
        const char* key;
        ordered_json value;
        bool decodes;
    };
    // Text is matched by case, so "Offer" fails where "offer" passes. Types are not coerced: the
    // string "50000" is no port and the number 1 is no boolean.
    const Case cases[] = {
        { "signalType", "Offer", false },
        { "signalType", "ringing", false },
        { "signalType", "iceCandidate", true },
        { "signalType", "screenStop", true },
        { "mediaUDPPort", "50000", false },
        { "isVideoEnabled", 1, false },
        { "codec", ordered_json::object({ { "videoCodec", "h264" } }), false },
    };
    for (const auto& c : cases) {
        auto json = good;
        json[c.key] = c.value;
        EXPECT_EQ(decodeCallSignalPayload(json).has_value(), c.decodes) << c.key << " = " << c.value;
    }
    auto noCallee = good;
    noCallee.erase("calleeNodeID");
    auto refused = decodeCallSignalPayload(noCallee);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message.find("calleeNodeID"), std::string::npos);

    auto codec = toJSON(CallCodecInfo::audioOnly);
    EXPECT_EQ(decodeCallCodecInfo(codec).value(), CallCodecInfo::audioOnly);
    codec.erase("audioBitrate");
    EXPECT_FALSE(decodeCallCodecInfo(codec));
}

TEST(CallSignallingTest, StatesAndHistoryEntries)
{
    EXPECT_EQ(callStateFromText("outgoingRinging"), CallState::outgoingRinging);
    EXPECT_EQ(callStateFromText("ringing"), std::nullopt);
    EXPECT_EQ(rawText(CallState::incomingRinging), "incomingRinging");

    // The start carries a quarter second to show that fractions are kept. Reading it back allows
    // 1e-3, as the value passes through a clock type on its way to a double.
    const auto start = time::fromSecondsSinceReferenceDate(788000000.25, "start").value();
    const CallHistoryEntry entry { "c1", "node-b", "Desk", true, false, start, start + std::chrono::seconds(90), 90, "completed" };
    auto json = toJSON(entry);
    EXPECT_NEAR(json["startTime"].get<double>(), 788000000.25, 1e-3);
    EXPECT_EQ(decodeCallHistoryEntry(json).value(), entry);
    json.erase("outcome");
    EXPECT_FALSE(decodeCallHistoryEntry(json));

    // A peer's entry dated past 2262 is refused with the field named, not wrapped round.
    auto late = toJSON(entry);
    // Nine billion seconds is about 285 years, which counted from 2001 lands near 2286, beyond the
    // 2262 limit.
    late["endTime"] = 9'000'000'000.0;
    auto refused = decodeCallHistoryEntry(late);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("call history entry: Field \"endTime\" holds 9000000000 seconds since 2001-01-01, outside"))
        << refused.error().message;
}

} // namespace
} // namespace kiv::mesh
