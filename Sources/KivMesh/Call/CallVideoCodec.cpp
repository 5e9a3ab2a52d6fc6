#include "KivMesh/Call/CallVideoCodec.h"

#include "KivMesh/Call/MediaPacket.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <mutex>
#include <vector>

namespace kiv::mesh {

namespace {

constexpr int kSequenceParameterSet = 7;
constexpr int kPictureParameterSet = 8;
constexpr int kSlice = 1;
constexpr int kIdrSlice = 5;

// The codec library writes its own notes to standard error; only its errors matter here.
void quietCodecLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_ERROR); });
}

int unitType(std::string_view unit) { return unit.empty() ? 0 : static_cast<unsigned char>(unit[0]) & 0x1F; }

struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScalerDeleter {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Scaler = std::unique_ptr<SwsContext, ScalerDeleter>;

// Reuses the scaler while the sizes and formats stay the same.
void rescaler(Scaler& scaler, int width, int height, AVPixelFormat from, int outWidth, int outHeight, AVPixelFormat to)
{
    scaler.reset(sws_getCachedContext(scaler.release(), width, height, from, outWidth, outHeight, to, SWS_BILINEAR, nullptr, nullptr, nullptr));
}

} // namespace

struct CallVideoEncoder::Codec {
    CodecContext context;
    Frame picture;
    Packet packet;
    Scaler scaler;
};

struct CallVideoDecoder::Codec {
    CodecContext context;
    Frame picture;
    Packet packet;
    Scaler scaler;
};

CallVideoEncoder::CallVideoEncoder(int width, int height, int fps, int bitrate, CallLogger logger)
    : m_width(width)
    , m_height(height)
    , m_fps(std::max(fps, 1))
    , m_targetBitrate(bitrate)
    , m_logger(std::move(logger))
{
}

CallVideoEncoder::~CallVideoEncoder() = default;

void CallVideoEncoder::log(CallLogLevel level, const std::string& text) const
{
    if (m_logger)
        m_logger(level, text);
}

bool CallVideoEncoder::start()
{
    quietCodecLibrary();
    const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
    if (!encoder)
        encoder = avcodec_find_encoder(AV_CODEC_ID_H264);
    auto failed = [&](int status) {
        log(CallLogLevel::error, "Failed to create H.264 encoder: " + std::to_string(status));
        m_codec.reset();
        return false;
    };
    if (!encoder)
        return failed(AVERROR_ENCODER_NOT_FOUND);
    auto codec = std::make_unique<Codec>();
    codec->context.reset(avcodec_alloc_context3(encoder));
    codec->picture.reset(av_frame_alloc());
    codec->packet.reset(av_packet_alloc());
    if (!codec->context || !codec->picture || !codec->packet)
        return failed(AVERROR(ENOMEM));
    auto* context = codec->context.get();
    context->width = m_width;
    context->height = m_height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = AVRational { 1, m_fps };
    context->framerate = AVRational { m_fps, 1 };
    context->bit_rate = m_targetBitrate;
    // At most twice the average in any one second.
    context->rc_max_rate = static_cast<std::int64_t>(m_targetBitrate / 8 * 2) * 8;
    context->rc_buffer_size = static_cast<int>(context->rc_max_rate);
    context->gop_size = 2 * m_fps;
    context->max_b_frames = 0;
    context->thread_count = 1; // one slice per frame
    context->profile = FF_PROFILE_H264_BASELINE;
    context->level = 31;
    av_opt_set(context->priv_data, "profile", "baseline", 0);
    av_opt_set(context->priv_data, "preset", "veryfast", 0);
    av_opt_set(context->priv_data, "tune", "zerolatency", 0);
    av_opt_set_int(context->priv_data, "forced-idr", 1, 0);
    if (const int status = avcodec_open2(context, encoder, nullptr); status < 0)
        return failed(status);
    codec->picture->format = AV_PIX_FMT_YUV420P;
    codec->picture->width = m_width;
    codec->picture->height = m_height;
    if (const int status = av_frame_get_buffer(codec->picture.get(), 0); status < 0)
        return failed(status);
    m_codec = std::move(codec);
    log(CallLogLevel::info,
        "H.264 encoder started: " + std::to_string(m_width) + "x" + std::to_string(m_height) + " @ " + std::to_string(m_fps) + "fps, "
            + std::to_string(m_targetBitrate / 1000) + "kbps");
    return true;
}

void CallVideoEncoder::encode(const CallVideoFrame& frame)
{
    if (!m_codec || frame.width <= 0 || frame.height <= 0
        || frame.bgra.size() < static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 4)
        return;
    auto& codec = *m_codec;
    if (av_frame_make_writable(codec.picture.get()) < 0)
        return;
    rescaler(codec.scaler, frame.width, frame.height, AV_PIX_FMT_BGRA, m_width, m_height, AV_PIX_FMT_YUV420P);
    if (!codec.scaler)
        return;
    const auto* source = reinterpret_cast<const std::uint8_t*>(frame.bgra.data());
    const int sourceStride = frame.width * 4;
    sws_scale(codec.scaler.get(), &source, &sourceStride, 0, frame.height, codec.picture->data, codec.picture->linesize);
    codec.picture->pts = m_frameCount++;
    codec.picture->pict_type = m_pendingKeyframe ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    m_pendingKeyframe = false;
    if (avcodec_send_frame(codec.context.get(), codec.picture.get()) < 0)
        return;
    drainPackets();
}

void CallVideoEncoder::drainPackets()
{
    auto& codec = *m_codec;
    while (avcodec_receive_packet(codec.context.get(), codec.packet.get()) == 0) {
        const bool keyframe = (codec.packet->flags & AV_PKT_FLAG_KEY) != 0;
        std::vector<std::string> units;
        for (auto& unit : splitAnnexB({ reinterpret_cast<const char*>(codec.packet->data), static_cast<std::size_t>(codec.packet->size) })) {
            if (unitType(unit) == kSequenceParameterSet)
                m_sps = std::move(unit);
            else if (unitType(unit) == kPictureParameterSet)
                m_pps = std::move(unit);
            else
                units.push_back(std::move(unit));
        }
        av_packet_unref(codec.packet.get());
        if (m_onEncodedFrame)
            m_onEncodedFrame(annexBFrame(keyframe, m_sps, m_pps, units), keyframe);
    }
}

void CallVideoEncoder::updateBitrate(int bitsPerSecond)
{
    m_targetBitrate = bitsPerSecond;
    if (!m_codec)
        return;
    m_codec->context->bit_rate = bitsPerSecond;
    log(CallLogLevel::info, "Encoder bitrate updated to " + std::to_string(bitsPerSecond / 1000) + "kbps");
}

void CallVideoEncoder::stop()
{
    if (!m_codec)
        return;
    if (avcodec_send_frame(m_codec->context.get(), nullptr) == 0)
        drainPackets();
    m_codec.reset();
    m_frameCount = 0;
}

CallVideoDecoder::CallVideoDecoder(CallLogger logger)
    : m_logger(std::move(logger))
{
}

CallVideoDecoder::~CallVideoDecoder() = default;

void CallVideoDecoder::log(CallLogLevel level, const std::string& text) const
{
    if (m_logger)
        m_logger(level, text);
}

void CallVideoDecoder::decode(std::string_view nalData)
{
    std::string slices;
    for (auto& unit : splitAnnexB(nalData)) {
        switch (unitType(unit)) {
        case kSequenceParameterSet:
            m_sps = std::move(unit);
            createSessionIfReady();
            break;
        case kPictureParameterSet:
            m_pps = std::move(unit);
            createSessionIfReady();
            break;
        case kSlice:
        case kIdrSlice:
            // A slice before the session has nothing to be decoded against.
            if (m_codec) {
                slices.append(kAnnexBStartCode);
                slices.append(unit);
            }
            break;
        default:
            break;
        }
    }
    if (!slices.empty())
        decodeSlices(slices);
}

void CallVideoDecoder::createSessionIfReady()
{
    if (!m_sps || !m_pps || m_codec)
        return;
    quietCodecLibrary();
    const AVCodec* decoder = avcodec_find_decoder(AV_CODEC_ID_H264);
    auto failed = [&](int status) {
        log(CallLogLevel::error, "Failed to create H.264 decoder: " + std::to_string(status));
        m_codec.reset();
    };
    if (!decoder)
        return failed(AVERROR_DECODER_NOT_FOUND);
    auto codec = std::make_unique<Codec>();
    codec->context.reset(avcodec_alloc_context3(decoder));
    codec->picture.reset(av_frame_alloc());
    codec->packet.reset(av_packet_alloc());
    if (!codec->context || !codec->picture || !codec->packet)
        return failed(AVERROR(ENOMEM));
    std::string extradata;
    for (const auto* set : { &*m_sps, &*m_pps }) {
        extradata.append(kAnnexBStartCode);
        extradata.append(*set);
    }
    auto* context = codec->context.get();
    context->extradata = static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context->extradata)
        return failed(AVERROR(ENOMEM));
    std::memcpy(context->extradata, extradata.data(), extradata.size());
    context->extradata_size = static_cast<int>(extradata.size());
    // The codec refuses any picture larger than this instead of allocating for it.
    context->max_pixels = static_cast<std::int64_t>(kMaxCallVideoWidth) * kMaxCallVideoHeight;
    context->thread_count = 1;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (const int status = avcodec_open2(context, decoder, nullptr); status < 0)
        return failed(status);
    m_codec = std::move(codec);
    log(CallLogLevel::info, "H.264 decoder session created");
}

void CallVideoDecoder::decodeSlices(const std::string& annexB)
{
    auto& codec = *m_codec;
    if (av_new_packet(codec.packet.get(), static_cast<int>(annexB.size())) < 0)
        return;
    std::memcpy(codec.packet->data, annexB.data(), annexB.size());
    const int sent = avcodec_send_packet(codec.context.get(), codec.packet.get());
    av_packet_unref(codec.packet.get());
    if (sent < 0)
        return;
    while (avcodec_receive_frame(codec.context.get(), codec.picture.get()) == 0) {
        auto* picture = codec.picture.get();
        if (picture->width > kMaxCallVideoWidth || picture->height > kMaxCallVideoHeight) {
            av_frame_unref(picture);
            continue;
        }
        CallVideoFrame frame { picture->width, picture->height, {} };
        frame.bgra.resize(static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height) * 4);
        rescaler(codec.scaler, picture->width, picture->height, static_cast<AVPixelFormat>(picture->format), picture->width, picture->height,
            AV_PIX_FMT_BGRA);
        if (codec.scaler) {
            auto* target = reinterpret_cast<std::uint8_t*>(frame.bgra.data());
            const int targetStride = picture->width * 4;
            sws_scale(codec.scaler.get(), picture->data, picture->linesize, 0, picture->height, &target, &targetStride);
            if (m_onDecodedFrame)
                m_onDecodedFrame(frame);
        }
        av_frame_unref(picture);
    }
}

void CallVideoDecoder::stop()
{
    m_codec.reset();
    m_sps.reset();
    m_pps.reset();
}

} // namespace kiv::mesh
