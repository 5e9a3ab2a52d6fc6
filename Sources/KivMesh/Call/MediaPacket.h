#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The pieces of a call's media stream: the header in front of every packet,
// the jitter buffer that puts inbound packets back in order, the replay
// window that drops a packet seen before, and the Annex-B form of video.
namespace kiv::mesh {

enum class MediaPacketType : std::uint8_t { audio = 1, video = 2, screen = 3, keyframe = 4 };

struct MediaPacketHeader {
    static constexpr std::size_t size = 12;
    static constexpr std::uint8_t keyframeFlag = 0x01;

    MediaPacketType packetType = MediaPacketType::audio;
    std::uint32_t sequenceNumber = 0;
    std::uint32_t timestamp = 0; // milliseconds since the call began
    std::uint8_t flags = 0;
    std::uint16_t payloadLength = 0;

    // 12 bytes, the multi-byte fields big-endian.
    std::string serialize() const;
    // Nothing for fewer than 12 bytes or a first byte that is no packet type.
    static std::optional<MediaPacketHeader> deserialize(std::string_view bytes);

    bool isKeyframe() const { return (flags & keyframeFlag) != 0; }
    bool operator==(const MediaPacketHeader&) const = default;
};

// Holds one inbound stream's packets until they can be handed on in
// sequence order; a missing packet holds back those behind it only until
// `maxDelay` of them have arrived.
class JitterBuffer {
public:
    struct Entry {
        std::uint32_t sequenceNumber = 0;
        std::string payload;
        std::uint32_t timestamp = 0;
    };

    explicit JitterBuffer(int maxDelayPackets);

    void insert(std::uint32_t seq, std::string data, std::uint32_t timestamp);
    std::vector<std::pair<std::uint32_t, std::string>> drain();
    void reset();

    std::size_t count() const { return m_buffer.size(); }
    std::uint32_t nextExpectedSeq() const { return m_nextExpectedSeq; }
    int maxDelay() const { return m_maxDelay; }

private:
    std::vector<Entry> m_buffer;
    std::uint32_t m_nextExpectedSeq = 0; // 0: nothing released yet
    int m_maxDelay;
};

// Remembers the last 1,024 sequence numbers of one stream, so a packet that
// was captured and sent again, or arrives later than the window, is refused.
class MediaReplayWindow {
public:
    static constexpr std::uint32_t kWidth = 1024;

    // Whether `seq` is new; a new one is recorded.
    bool accept(std::uint32_t seq);

private:
    bool m_any = false;
    std::uint32_t m_highest = 0;
    std::bitset<kWidth> m_seen; // bit i: m_highest - i was seen
};

// What puts each NAL unit of an Annex-B stream in front of its bytes.
inline constexpr std::string_view kAnnexBStartCode { "\0\0\0\1", 4 };

// The NAL units of Annex-B bytes (each behind 00 00 01 or 00 00 00 01);
// bytes before the first start code are skipped.
std::vector<std::string> splitAnnexB(std::string_view bytes);

// The units of a sample whose units each follow a 4-byte big-endian length;
// a length that runs past the end stops the walk.
std::vector<std::string> unitsOfLengthPrefixedSample(std::string_view sample);

// One encoded frame as the call sends it: for a keyframe the sequence and
// picture parameter sets first (each left out when empty or over 1,024
// bytes), then the units, each behind 00 00 00 01.
std::string annexBFrame(bool keyframe, std::string_view sps, std::string_view pps, const std::vector<std::string>& units);

} // namespace kiv::mesh
