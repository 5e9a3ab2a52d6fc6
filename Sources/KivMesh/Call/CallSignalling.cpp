/*
 * Converts call records between C++ structs and ordered JSON. Each struct has a toJSON that writes
 * its field names as keys and a decoder that reads the same keys back, so a key renamed on one
 * side has to be renamed on the other. Decoders first check that the value is an object, then pull
 * fields through a small reader that turns a missing key or wrong type into an error naming the
 * record. They stop at the first error and hand back no half-filled record. Enums travel as text
 * through two lookup tables used in both directions.
 */
#include "KivMesh/Call/CallSignalling.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace kiv::mesh {

using nlohmann::ordered_json;

namespace {

// These texts are what a peer reads, so changing one breaks decoding against a node that still
// uses the old text. The array size is written out: a new enumerator needs a new row and a larger
// count, because a type without a row is written as empty text.
constexpr std::array<std::pair<CallSignalType, std::string_view>, 9> kSignalTypes { {
    { CallSignalType::offer, "offer" },
    { CallSignalType::answer, "answer" },
    { CallSignalType::reject, "reject" },
    { CallSignalType::hangup, "hangup" },
    { CallSignalType::iceCandidate, "iceCandidate" },
    { CallSignalType::mute, "mute" },
    { CallSignalType::videoToggle, "videoToggle" },
    { CallSignalType::screenStart, "screenStart" },
    { CallSignalType::screenStop, "screenStop" },
} };

constexpr std::array<std::pair<CallState, std::string_view>, 6> kStates { {
    { CallState::idle, "idle" },
    { CallState::outgoingRinging, "outgoingRinging" },
    { CallState::incomingRinging, "incomingRinging" },
    { CallState::connecting, "connecting" },
    { CallState::active, "active" },
    { CallState::ended, "ended" },
} };

// Scans the table row by row; the enum and row count are deduced, so one body serves both tables.
// The view returned points at a string literal and stays valid for the whole run.
template <typename Enum, std::size_t N>
std::string_view textOf(const std::array<std::pair<Enum, std::string_view>, N>& table, Enum value)
{
    for (const auto& [entry, text] : table)
        if (entry == value)
            return text;
    // Reached when the value has no row. The empty text is then refused by valueOf on the way back
    // in.
    return {};
}

// The reverse scan over the same rows: "hangup" gives CallSignalType::hangup, while "Hangup"
// matches no row and gives nothing.
template <typename Enum, std::size_t N>
std::optional<Enum> valueOf(const std::array<std::pair<Enum, std::string_view>, N>& table, std::string_view text)
{
    for (const auto& [entry, name] : table)
        if (name == text)
            return entry;
    return std::nullopt;
}

// Reads one key of a record; the decoders below name the record in errors.
class Reader {
public:
    // Keeps a reference to the object and a view of the record name, so both must outlive the
    // reader. The decoders meet this with a local reader over their own argument and a literal
    // name.
    Reader(const ordered_json& object, std::string_view record)
        : m_object(object)
        , m_record(record)
    {
    }

    Expected<std::string> text(const char* key) const { return required<std::string>(key, &ordered_json::is_string); }
    // Tests how the JSON number is stored, not its value: 30 passes, 30.0 is a float and is
    // refused as the wrong type.
    Expected<std::int64_t> integer(const char* key) const { return required<std::int64_t>(key, &ordered_json::is_number_integer); }
    Expected<bool> boolean(const char* key) const { return required<bool>(key, &ordered_json::is_boolean); }
    // Takes integers as well as floats, so a duration written as 5 reads as 5.0.
    Expected<double> number(const char* key) const { return required<double>(key, &ordered_json::is_number); }
    // Seconds since 2001 as the moment they name; a count the clock cannot
    // hold is refused here, before it could wrap.
    Expected<time::TimePoint> referenceDate(const char* key) const
    {
        // The conversion's own error does not name the record, so it is rebuilt below with the
        // record name in front.
        auto moment = time::fromSecondsSinceReferenceDate(KIV_TRY(number(key)), key);
        if (!moment)
            return fail(std::string(m_record) + ": " + moment.error().message);
        return *moment;
    }

    // The caller passes the type test that fits T, such as is_string for std::string. A missing
    // key and an explicit null both give an empty optional; a value of another type is still an
    // error and is not treated as absent.
    template <typename T>
    Expected<std::optional<T>> optional(const char* key, bool (ordered_json::*is)() const noexcept) const
    {
        auto found = m_object.find(key);
        if (found == m_object.end() || found->is_null())
            return std::optional<T> {};
        // Tested before get, which throws on a type mismatch; this way bad input comes back as an
        // Expected error instead of an exception.
        if (!((*found).*is)())
            return wrongType(key);
        return std::optional<T>(found->template get<T>());
    }

    // For "callID" in a call signal this reads: call signal has no "callID"; each call signal
    // names it.
    std::unexpected<Error> missing(const char* key) const
    {
        return fail(std::string(m_record) + " has no \"" + key + "\"; each " + std::string(m_record) + " names it");
    }
    std::unexpected<Error> wrongType(const char* key) const
    {
        return fail(std::string(m_record) + "'s \"" + key + "\" has the wrong JSON type");
    }

    const ordered_json& object() const { return m_object; }

private:
    // Differs from optional in one point: a missing key or a null is an error here.
    template <typename T>
    Expected<T> required(const char* key, bool (ordered_json::*is)() const noexcept) const
    {
        auto found = m_object.find(key);
        if (found == m_object.end() || found->is_null())
            return missing(key);
        if (!((*found).*is)())
            return wrongType(key);
        return found->template get<T>();
    }

    const ordered_json& m_object;
    std::string_view m_record;
};

// Run before a Reader is used. On an array or a number, find would just report no match, and the
// error would blame a missing first key instead of the wrong shape.
Expected<void> mustBeObject(const ordered_json& object, std::string_view record)
{
    if (!object.is_object())
        return fail(std::string(record) + " is not a JSON object");
    return {};
}

// Tests whether the optional is set, not the value inside, so isMuted set to false is written as
// false while an unset one writes no key.
template <typename T>
void putOptional(ordered_json& object, const char* key, const std::optional<T>& value)
{
    if (value)
        object[key] = *value;
}

} // namespace

// Values are matched to fields by position: 1280 by 720 at 30 frames. Most neighbours are
// integers, so reordering the struct's fields would shift them without a compile error. Both
// constants hold strings and are built at startup, so another file's static initialiser must not
// count on them being ready.
const CallCodecInfo CallCodecInfo::defaultOffer { "h264", "baseline", 1500, 1280, 720, 30, "pcm", 48000, 1, 64 };
// The video fields are filled with "none" and 0 because decodeCallCodecInfo requires every key,
// even for a call without video.
const CallCodecInfo CallCodecInfo::audioOnly { "none", "none", 0, 0, 0, 0, "pcm", 48000, 1, 64 };

std::string_view rawText(CallSignalType type) { return textOf(kSignalTypes, type); }
std::optional<CallSignalType> callSignalTypeFromText(std::string_view text) { return valueOf(kSignalTypes, text); }
std::string_view rawText(CallState state) { return textOf(kStates, state); }
std::optional<CallState> callStateFromText(std::string_view text) { return valueOf(kStates, text); }

ordered_json toJSON(const CallCodecInfo& codec)
{
    ordered_json object = ordered_json::object();
    object["videoCodec"] = codec.videoCodec;
    object["videoProfile"] = codec.videoProfile;
    object["videoBitrate"] = codec.videoBitrate;
    object["videoWidth"] = codec.videoWidth;
    object["videoHeight"] = codec.videoHeight;
    object["videoFPS"] = codec.videoFPS;
    object["audioCodec"] = codec.audioCodec;
    object["audioSampleRate"] = codec.audioSampleRate;
    object["audioChannels"] = codec.audioChannels;
    object["audioBitrate"] = codec.audioBitrate;
    return object;
}

// The identifying fields and the type are written unconditionally; the rest appear when set, so a
// receiver can tell "not said" from false or zero.
ordered_json toJSON(const CallSignalPayload& signal)
{
    ordered_json object = ordered_json::object();
    object["callID"] = signal.callID;
    object["signalType"] = std::string(rawText(signal.signalType));
    object["callerNodeID"] = signal.callerNodeID;
    object["calleeNodeID"] = signal.calleeNodeID;
    putOptional(object, "displayName", signal.displayName);
    if (signal.codec)
        object["codec"] = toJSON(*signal.codec);
    putOptional(object, "mediaUDPPort", signal.mediaUDPPort);
    putOptional(object, "mediaKeyHex", signal.mediaKeyHex);
    putOptional(object, "iceEndpoint", signal.iceEndpoint);
    putOptional(object, "isMuted", signal.isMuted);
    putOptional(object, "isVideoEnabled", signal.isVideoEnabled);
    putOptional(object, "reason", signal.reason);
    return object;
}

ordered_json toJSON(const CallHistoryEntry& entry)
{
    ordered_json object = ordered_json::object();
    object["id"] = entry.id;
    object["peerNodeID"] = entry.peerNodeID;
    object["peerDisplayName"] = entry.peerDisplayName;
    object["isVideo"] = entry.isVideo;
    object["isOutgoing"] = entry.isOutgoing;
    object["startTime"] = time::secondsSinceReferenceDate(entry.startTime);
    object["endTime"] = time::secondsSinceReferenceDate(entry.endTime);
    // Stored as given, not worked out from the two times; the decoder does not compare them
    // either.
    object["duration"] = entry.duration;
    object["outcome"] = entry.outcome;
    return object;
}

// Every field is required, so adding one here makes codecs from a peer that does not send it fail
// to decode.
Expected<CallCodecInfo> decodeCallCodecInfo(const ordered_json& object)
{
    KIV_TRY(mustBeObject(object, "call codec"));
    const Reader read(object, "call codec");
    CallCodecInfo codec;
    codec.videoCodec = KIV_TRY(read.text("videoCodec"));
    codec.videoProfile = KIV_TRY(read.text("videoProfile"));
    codec.videoBitrate = KIV_TRY(read.integer("videoBitrate"));
    codec.videoWidth = KIV_TRY(read.integer("videoWidth"));
    codec.videoHeight = KIV_TRY(read.integer("videoHeight"));
    codec.videoFPS = KIV_TRY(read.integer("videoFPS"));
    codec.audioCodec = KIV_TRY(read.text("audioCodec"));
    codec.audioSampleRate = KIV_TRY(read.integer("audioSampleRate"));
    codec.audioChannels = KIV_TRY(read.integer("audioChannels"));
    codec.audioBitrate = KIV_TRY(read.integer("audioBitrate"));
    return codec;
}

// Checks the shape of each field, not whether the optional fields suit the signal type: an offer
// without a codec or a port decodes fine. Code that acts on a signal has to test the optionals it
// needs.
Expected<CallSignalPayload> decodeCallSignalPayload(const ordered_json& object)
{
    KIV_TRY(mustBeObject(object, "call signal"));
    const Reader read(object, "call signal");
    CallSignalPayload signal;
    signal.callID = KIV_TRY(read.text("callID"));
    auto typeText = KIV_TRY(read.text("signalType"));
    auto type = callSignalTypeFromText(typeText);
    // An unknown type fails the whole signal. The names in the message are typed by hand, so a
    // type added to kSignalTypes must be added here too.
    if (!type)
        return fail("call signal's \"signalType\" \"" + typeText + "\" is not a signal type (offer, answer, reject, hangup, iceCandidate, mute, videoToggle, screenStart, screenStop)");
    signal.signalType = *type;
    signal.callerNodeID = KIV_TRY(read.text("callerNodeID"));
    signal.calleeNodeID = KIV_TRY(read.text("calleeNodeID"));
    signal.displayName = KIV_TRY(read.optional<std::string>("displayName", &ordered_json::is_string));
    // A nested record needs its own decoder, so the absent-or-null rule of Reader::optional is
    // repeated here. An error inside it is reported as a "call codec" error.
    if (auto codec = object.find("codec"); codec != object.end() && !codec->is_null()) {
        auto decoded = KIV_TRY(decodeCallCodecInfo(*codec));
        signal.codec = std::move(decoded);
    }
    // Any integer is accepted; the port range is not checked at this point.
    signal.mediaUDPPort = KIV_TRY(read.optional<std::int64_t>("mediaUDPPort", &ordered_json::is_number_integer));
    signal.mediaKeyHex = KIV_TRY(read.optional<std::string>("mediaKeyHex", &ordered_json::is_string));
    signal.iceEndpoint = KIV_TRY(read.optional<std::string>("iceEndpoint", &ordered_json::is_string));
    signal.isMuted = KIV_TRY(read.optional<bool>("isMuted", &ordered_json::is_boolean));
    signal.isVideoEnabled = KIV_TRY(read.optional<bool>("isVideoEnabled", &ordered_json::is_boolean));
    signal.reason = KIV_TRY(read.optional<std::string>("reason", &ordered_json::is_string));
    return signal;
}

// All nine fields are required, and an end time before the start time is not refused.
Expected<CallHistoryEntry> decodeCallHistoryEntry(const ordered_json& object)
{
    KIV_TRY(mustBeObject(object, "call history entry"));
    const Reader read(object, "call history entry");
    CallHistoryEntry entry;
    entry.id = KIV_TRY(read.text("id"));
    entry.peerNodeID = KIV_TRY(read.text("peerNodeID"));
    entry.peerDisplayName = KIV_TRY(read.text("peerDisplayName"));
    entry.isVideo = KIV_TRY(read.boolean("isVideo"));
    entry.isOutgoing = KIV_TRY(read.boolean("isOutgoing"));
    entry.startTime = KIV_TRY(read.referenceDate("startTime"));
    entry.endTime = KIV_TRY(read.referenceDate("endTime"));
    entry.duration = KIV_TRY(read.number("duration"));
    entry.outcome = KIV_TRY(read.text("outcome"));
    return entry;
}

} // namespace kiv::mesh
