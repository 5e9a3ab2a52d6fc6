#pragma once

#include "KivMesh/Call/CallTransport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::mesh {

// A picture as the call's video sees it: 32-bit BGRA rows, `width` × 4
// bytes each, no padding.
struct CallVideoFrame {
    int width = 0;
    int height = 0;
    std::string bgra;
};

// The largest picture a decoder accepts; a stream that claims more is refused.
inline constexpr int kMaxCallVideoWidth = 3840;
inline constexpr int kMaxCallVideoHeight = 2160;

// H.264 baseline for a call, through libavcodec, for real time: no frame
// reordering, a keyframe at least every two seconds, the rate capped at
// twice the average over any second. Each encoded frame comes out as Annex-B
// bytes; a keyframe carries the sequence and picture parameter sets in
// front, so a decoder can start at any keyframe. Frames come out on the
// caller's thread, during encode() and stop().
class CallVideoEncoder {
public:
    using EncodedFrameCallback = std::function<void(const std::string& annexB, bool isKeyframe)>;

    CallVideoEncoder(int width, int height, int fps, int bitrate, CallLogger logger = {});
    ~CallVideoEncoder();
    CallVideoEncoder(const CallVideoEncoder&) = delete;
    CallVideoEncoder& operator=(const CallVideoEncoder&) = delete;

    bool start();
    void encode(const CallVideoFrame& frame);
    // The next frame submitted is encoded as a keyframe.
    void forceKeyframe() { m_pendingKeyframe = true; }
    void updateBitrate(int bitsPerSecond);
    // Emits every frame still inside the codec, then closes it.
    void stop();

    void setOnEncodedFrame(EncodedFrameCallback callback) { m_onEncodedFrame = std::move(callback); }
    bool isRunning() const { return m_codec != nullptr; }

private:
    struct Codec;

    void drainPackets();
    void log(CallLogLevel level, const std::string& text) const;

    int m_width;
    int m_height;
    int m_fps;
    int m_targetBitrate;
    std::int64_t m_frameCount = 0;
    bool m_pendingKeyframe = false;
    std::string m_sps;
    std::string m_pps;
    EncodedFrameCallback m_onEncodedFrame;
    CallLogger m_logger;
    std::unique_ptr<Codec> m_codec;
};

// Turns Annex-B bytes back into BGRA pictures: it opens its codec from the
// first sequence and picture parameter sets it sees and drops slices that
// come before them. Pictures come out on the caller's thread, during decode().
class CallVideoDecoder {
public:
    using DecodedFrameCallback = std::function<void(const CallVideoFrame& frame)>;

    explicit CallVideoDecoder(CallLogger logger = {});
    ~CallVideoDecoder();
    CallVideoDecoder(const CallVideoDecoder&) = delete;
    CallVideoDecoder& operator=(const CallVideoDecoder&) = delete;

    void decode(std::string_view nalData);
    void stop();

    void setOnDecodedFrame(DecodedFrameCallback callback) { m_onDecodedFrame = std::move(callback); }
    bool hasSession() const { return m_codec != nullptr; }

private:
    struct Codec;

    void createSessionIfReady();
    void decodeSlices(const std::string& annexB);
    void log(CallLogLevel level, const std::string& text) const;

    std::optional<std::string> m_sps;
    std::optional<std::string> m_pps;
    DecodedFrameCallback m_onDecodedFrame;
    CallLogger m_logger;
    std::unique_ptr<Codec> m_codec;
};

} // namespace kiv::mesh
