/*
 * Scales BGRA pictures to the encoder's size, codes them as H.264 and hands out Annex-B bytes, and
 * turns such bytes back into BGRA pictures. Both directions go through one process-wide table of
 * FFmpeg functions loaded at run time, so start() and createSessionIfReady() check that it opened
 * before anything reaches av(). Each coder keeps its FFmpeg objects in a Codec that is stored in
 * m_codec only once fully opened, so a null m_codec means not running. Encoding needs start()
 * first; decoding opens itself when both parameter sets have arrived. Results leave through
 * callbacks made inside the calls that feed or flush the codec.
 */
#include "KivMesh/Call/CallVideoCodec.h"

#include "KivBase/SharedLibrary.h"
#include "KivMesh/Call/MediaPacket.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <vector>

namespace kiv::mesh {

namespace {

constexpr int kSequenceParameterSet = 7;
constexpr int kPictureParameterSet = 8;
constexpr int kSlice = 1;
constexpr int kIdrSlice = 5;

// The type is the low five bits of a unit's first byte: 0x67 & 0x1F is 7, a sequence parameter
// set, and 0x65 & 0x1F is 5, an IDR slice. An empty unit gives 0, which matches none of the
// constants above.
int unitType(std::string_view unit) { return unit.empty() ? 0 : static_cast<unsigned char>(unit[0]) & 0x1F; }

// FFmpeg's libraries, opened the first time a call codes video: linked,
// they and the dozens of libraries they bring (the codecs' own, VA-API,
// VDPAU, OpenCL) were loaded and relocated at every launch. The sonames
// and Debian's package names follow the major versions of the headers
// built against.
struct LibraryName {
    std::string soname;
    std::string package;
};

// For "avcodec" and major version N this gives the soname "libavcodec.so.N" and the package
// "libavcodecN".
LibraryName libraryName(const char* name, int major)
{
    const std::string version = std::to_string(major);
    return { std::string("lib") + name + ".so." + version, std::string("lib") + name + version };
}

// The calls the coder makes, found once and kept for the process.
struct LibAV {
    // The function pointers below point into these libraries, so they are usable only while the
    // libraries stay open. openLibAV() fills the three by position, so their order here must match
    // its initializer.
    base::SharedLibrary util;
    base::SharedLibrary codec;
    base::SharedLibrary scale;
    // decltype takes each signature from the FFmpeg headers without calling the function, so the
    // compiler still checks the arguments while no link-time reference arises.
    decltype(avcodec_find_encoder_by_name)* findEncoderByName {};
    decltype(avcodec_find_encoder)* findEncoder {};
    decltype(avcodec_find_decoder)* findDecoder {};
    decltype(avcodec_alloc_context3)* allocContext {};
    decltype(avcodec_free_context)* freeContext {};
    decltype(avcodec_open2)* openCodec {};
    decltype(avcodec_send_frame)* sendFrame {};
    decltype(avcodec_receive_packet)* receivePacket {};
    decltype(avcodec_send_packet)* sendPacket {};
    decltype(avcodec_receive_frame)* receiveFrame {};
    decltype(av_packet_alloc)* packetAlloc {};
    decltype(av_packet_free)* packetFree {};
    decltype(av_packet_unref)* packetUnref {};
    decltype(av_new_packet)* newPacket {};
    decltype(av_frame_alloc)* frameAlloc {};
    decltype(av_frame_free)* frameFree {};
    decltype(av_frame_unref)* frameUnref {};
    decltype(av_frame_get_buffer)* frameGetBuffer {};
    decltype(av_frame_make_writable)* frameMakeWritable {};
    decltype(av_opt_set)* optSet {};
    decltype(av_opt_set_int)* optSetInt {};
    decltype(av_mallocz)* mallocz {};
    decltype(av_log_set_level)* logSetLevel {};
    decltype(sws_getCachedContext)* scalerContext {};
    decltype(sws_scale)* scaleSlice {};
    decltype(sws_freeContext)* freeScaler {};
};

// Function is deduced from the slot, so the looked-up symbol gets the type declared in LibAV. A
// missing symbol leaves the slot null and returns false.
template <typename Function>
bool resolve(const base::SharedLibrary& library, const char* name, Function*& slot)
{
    slot = library.function<Function>(name);
    return slot != nullptr;
}

// The chain stops at the first missing name and leaves later slots null; openLibAV() then gives up
// the whole table, so a partly filled one is not used. A function added to LibAV needs its line
// here or in resolveUtilityCalls().
bool resolveCodecCalls(LibAV& av)
{
    return resolve(av.codec, "avcodec_find_encoder_by_name", av.findEncoderByName) && resolve(av.codec, "avcodec_find_encoder", av.findEncoder)
        && resolve(av.codec, "avcodec_find_decoder", av.findDecoder) && resolve(av.codec, "avcodec_alloc_context3", av.allocContext)
        && resolve(av.codec, "avcodec_free_context", av.freeContext) && resolve(av.codec, "avcodec_open2", av.openCodec)
        && resolve(av.codec, "avcodec_send_frame", av.sendFrame) && resolve(av.codec, "avcodec_receive_packet", av.receivePacket)
        && resolve(av.codec, "avcodec_send_packet", av.sendPacket) && resolve(av.codec, "avcodec_receive_frame", av.receiveFrame)
        && resolve(av.codec, "av_packet_alloc", av.packetAlloc) && resolve(av.codec, "av_packet_free", av.packetFree)
        && resolve(av.codec, "av_packet_unref", av.packetUnref) && resolve(av.codec, "av_new_packet", av.newPacket);
}

bool resolveUtilityCalls(LibAV& av)
{
    return resolve(av.util, "av_frame_alloc", av.frameAlloc) && resolve(av.util, "av_frame_free", av.frameFree)
        && resolve(av.util, "av_frame_unref", av.frameUnref) && resolve(av.util, "av_frame_get_buffer", av.frameGetBuffer)
        && resolve(av.util, "av_frame_make_writable", av.frameMakeWritable) && resolve(av.util, "av_opt_set", av.optSet)
        && resolve(av.util, "av_opt_set_int", av.optSetInt) && resolve(av.util, "av_mallocz", av.mallocz)
        && resolve(av.util, "av_log_set_level", av.logSetLevel) && resolve(av.scale, "sws_getCachedContext", av.scalerContext)
        && resolve(av.scale, "sws_scale", av.scaleSlice) && resolve(av.scale, "sws_freeContext", av.freeScaler);
}

// The error names the package to install and keeps the loader's own message, since this text ends
// up in the call's log.
Expected<base::SharedLibrary> openLibrary(const LibraryName& name)
{
    auto library = base::SharedLibrary::open(name.soname);
    if (!library)
        return fail("H.264 video needs " + name.package + ": install it (" + library.error().message + ")");
    return library;
}

Expected<LibAV> openLibAV()
{
    const LibraryName codec = libraryName("avcodec", LIBAVCODEC_VERSION_MAJOR);
    const LibraryName util = libraryName("avutil", LIBAVUTIL_VERSION_MAJOR);
    const LibraryName scale = libraryName("swscale", LIBSWSCALE_VERSION_MAJOR);
    auto utilLibrary = KIV_TRY(openLibrary(util));
    auto codecLibrary = KIV_TRY(openLibrary(codec));
    auto scaleLibrary = KIV_TRY(openLibrary(scale));
    LibAV av { std::move(utilLibrary), std::move(codecLibrary), std::move(scaleLibrary) };
    if (!resolveCodecCalls(av) || !resolveUtilityCalls(av))
        return fail(codec.soname + ", " + util.soname + " or " + scale.soname + " lacks a function the call's video coder calls; install Debian's "
            + codec.package + ", " + util.package + " and " + scale.package);
    // The codec library writes its own notes to standard error; only its errors matter here.
    av.logSetLevel(AV_LOG_ERROR);
    return av;
}

// The libraries, or why they cannot be used; opened on the first call.
const Expected<LibAV>& openedLibAV()
{
    // A function-local static is initialized once, even when two threads arrive together. A
    // failure is kept as well: installing a missing package takes effect only after the process
    // restarts.
    static const Expected<LibAV> opened = openLibAV();
    return opened;
}

// Only for a codec that exists, which needs the libraries open.
const LibAV& av() { return *openedLibAV(); }

// unique_ptr runs a deleter only for a non-null pointer, so an empty holder does not touch av().
// FFmpeg's free functions take the address of a pointer and null it; here that is the deleter's
// own copy.
struct CodecContextDeleter {
    void operator()(AVCodecContext* context) const { av().freeContext(&context); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av().frameFree(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av().packetFree(&packet); }
};
struct ScalerDeleter {
    void operator()(SwsContext* scaler) const { av().freeScaler(scaler); }
};

using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Scaler = std::unique_ptr<SwsContext, ScalerDeleter>;

// Reuses the scaler while the sizes and formats stay the same.
void rescaler(Scaler& scaler, int width, int height, AVPixelFormat from, int outWidth, int outHeight, AVPixelFormat to)
{
    // sws_getCachedContext either returns the context it was given or frees it and builds another,
    // so ownership must be released first; otherwise reset() would free the old one a second time.
    // On failure the scaler ends up empty, which callers check before scaling.
    scaler.reset(av().scalerContext(scaler.release(), width, height, from, outWidth, outHeight, to, SWS_BILINEAR, nullptr, nullptr, nullptr));
}

} // namespace

// The picture is the encoder's input, one buffer reused for every frame; the packet receives its
// output.
struct CallVideoEncoder::Codec {
    CodecContext context;
    Frame picture;
    Packet packet;
    Scaler scaler;
};

// Here the roles are swapped: the packet carries slices in and the picture receives what was
// decoded.
struct CallVideoDecoder::Codec {
    CodecContext context;
    Frame picture;
    Packet packet;
    Scaler scaler;
};

// The frame rate is raised to at least 1 because it becomes the denominator of the time base.
CallVideoEncoder::CallVideoEncoder(int width, int height, int fps, int bitrate, CallLogger logger)
    : m_width(width)
    , m_height(height)
    , m_fps(std::max(fps, 1))
    , m_targetBitrate(bitrate)
    , m_logger(std::move(logger))
{
}

// Defined here because the unique_ptr must see the complete Codec to delete it. Destruction does
// not flush: frames still inside the codec are lost unless stop() ran first.
CallVideoEncoder::~CallVideoEncoder() = default;

// The logger is optional, and calling an empty std::function throws, hence the test.
void CallVideoEncoder::log(CallLogLevel level, const std::string& text) const
{
    if (m_logger)
        m_logger(level, text);
}

// Builds everything in a local Codec and moves it into m_codec as the last step, so a failure part
// way frees the pieces and leaves isRunning() false.
bool CallVideoEncoder::start()
{
    if (const auto& opened = openedLibAV(); !opened) {
        log(CallLogLevel::error, "Failed to create H.264 encoder: " + opened.error().message);
        return false;
    }
    // libx264 is preferred because the private options set below are its own. Results of setting
    // them are ignored, so another H.264 encoder that lacks one can still open.
    const AVCodec* encoder = av().findEncoderByName("libx264");
    if (!encoder)
        encoder = av().findEncoder(AV_CODEC_ID_H264);
    auto failed = [&](int status) {
        log(CallLogLevel::error, "Failed to create H.264 encoder: " + std::to_string(status));
        m_codec.reset();
        return false;
    };
    if (!encoder)
        return failed(AVERROR_ENCODER_NOT_FOUND);
    auto codec = std::make_unique<Codec>();
    codec->context.reset(av().allocContext(encoder));
    codec->picture.reset(av().frameAlloc());
    codec->packet.reset(av().packetAlloc());
    if (!codec->context || !codec->picture || !codec->packet)
        return failed(AVERROR(ENOMEM));
    auto* context = codec->context.get();
    context->width = m_width;
    context->height = m_height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, so the timestamp is simply the frame number: at 30 fps, frame 45 lies
    // at 1.5 seconds.
    context->time_base = AVRational { 1, m_fps };
    context->framerate = AVRational { m_fps, 1 };
    context->bit_rate = m_targetBitrate;
    // At most twice the average in any one second.
    context->rc_max_rate = static_cast<std::int64_t>(m_targetBitrate / 8 * 2) * 8;
    // The buffer holds one second at the peak rate. For a target of 1,000,000 bits per second,
    // 125,000 × 2 × 8 makes both values 2,000,000.
    context->rc_buffer_size = static_cast<int>(context->rc_max_rate);
    // Counted in frames: at 30 fps a keyframe comes at least every 60 frames, which is two
    // seconds.
    context->gop_size = 2 * m_fps;
    context->max_b_frames = 0;
    context->thread_count = 1; // one slice per frame
    context->profile = FF_PROFILE_H264_BASELINE;
    context->level = 31;
    av().optSet(context->priv_data, "profile", "baseline", 0);
    av().optSet(context->priv_data, "preset", "veryfast", 0);
    av().optSet(context->priv_data, "tune", "zerolatency", 0);
    av().optSetInt(context->priv_data, "forced-idr", 1, 0);
    if (const int status = av().openCodec(context, encoder, nullptr); status < 0)
        return failed(status);
    // Format and size must be set before the buffer is requested, since they determine its planes.
    // Rows may be padded, so later code uses linesize rather than the width.
    codec->picture->format = AV_PIX_FMT_YUV420P;
    codec->picture->width = m_width;
    codec->picture->height = m_height;
    if (const int status = av().frameGetBuffer(codec->picture.get(), 0); status < 0)
        return failed(status);
    m_codec = std::move(codec);
    log(CallLogLevel::info,
        "H.264 encoder started: " + std::to_string(m_width) + "x" + std::to_string(m_height) + " @ " + std::to_string(m_fps) + "fps, "
            + std::to_string(m_targetBitrate / 1000) + "kbps");
    return true;
}

// Returns without a word when the encoder is not running or the picture is unusable. A 640×360
// frame needs at least 921,600 bytes; the factors are widened before multiplying so that a large
// size cannot overflow int.
void CallVideoEncoder::encode(const CallVideoFrame& frame)
{
    if (!m_codec || frame.width <= 0 || frame.height <= 0
        || frame.bgra.size() < static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 4)
        return;
    auto& codec = *m_codec;
    // The encoder may still hold a reference to the buffer sent last time. This gives the picture
    // a buffer of its own in that case, so writing the new image does not alter the earlier one.
    if (av().frameMakeWritable(codec.picture.get()) < 0)
        return;
    // The source may have any size and may change between frames; it is stretched to the encoder's
    // fixed size without keeping its proportions.
    rescaler(codec.scaler, frame.width, frame.height, AV_PIX_FMT_BGRA, m_width, m_height, AV_PIX_FMT_YUV420P);
    if (!codec.scaler)
        return;
    const auto* source = reinterpret_cast<const std::uint8_t*>(frame.bgra.data());
    const int sourceStride = frame.width * 4;
    av().scaleSlice(codec.scaler.get(), &source, &sourceStride, 0, frame.height, codec.picture->data, codec.picture->linesize);
    codec.picture->pts = m_frameCount++;
    // The picture is reused, so its type is set every time; otherwise one forced keyframe would
    // make all later frames keyframes. The early returns above leave the request pending for the
    // next usable frame.
    codec.picture->pict_type = m_pendingKeyframe ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    m_pendingKeyframe = false;
    if (av().sendFrame(codec.context.get(), codec.picture.get()) < 0)
        return;
    drainPackets();
}

// Takes packets until the codec reports that it needs more input, has ended or has failed, so one
// call may deliver none or several. Requires m_codec, and `codec` refers into it throughout, so
// the callback must not call stop() or start().
void CallVideoEncoder::drainPackets()
{
    auto& codec = *m_codec;
    while (av().receivePacket(codec.context.get(), codec.packet.get()) == 0) {
        const bool keyframe = (codec.packet->flags & AV_PKT_FLAG_KEY) != 0;
        std::vector<std::string> units;
        for (auto& unit : splitAnnexB({ reinterpret_cast<const char*>(codec.packet->data), static_cast<std::size_t>(codec.packet->size) })) {
            // Parameter sets are taken out of the packet and remembered, so a later keyframe can
            // carry them even if its own packet has none. Other units keep their order.
            if (unitType(unit) == kSequenceParameterSet)
                m_sps = std::move(unit);
            else if (unitType(unit) == kPictureParameterSet)
                m_pps = std::move(unit);
            else
                units.push_back(std::move(unit));
        }
        // The units own copies of their bytes by now, so the packet can be released before the
        // callback runs.
        av().packetUnref(codec.packet.get());
        if (m_onEncodedFrame)
            m_onEncodedFrame(annexBFrame(keyframe, m_sps, m_pps, units), keyframe);
    }
}

// The value is stored even when no codec is open, and the next start() uses it.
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
    // A null frame tells the encoder that no more input follows, which makes it give up what it
    // holds. It accepts no frames after that, so the codec is dropped and start() has to build a
    // new one, with timestamps counted from 0 again.
    if (av().sendFrame(m_codec->context.get(), nullptr) == 0)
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

// Gathers the slices of one call into a single packet, so a picture cut into several slices must
// arrive whole in one call. With a first keyframe of sequence set, picture set and IDR slice, the
// second unit opens the session and the third is already decoded. Other unit types are dropped.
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

// Runs after each parameter set, so the two may come in either order. A failure leaves m_codec
// null but keeps the sets, so the next set to arrive tries again.
void CallVideoDecoder::createSessionIfReady()
{
    if (!m_sps || !m_pps || m_codec)
        return;
    if (const auto& opened = openedLibAV(); !opened) {
        log(CallLogLevel::error, "Failed to create H.264 decoder: " + opened.error().message);
        return;
    }
    const AVCodec* decoder = av().findDecoder(AV_CODEC_ID_H264);
    auto failed = [&](int status) {
        log(CallLogLevel::error, "Failed to create H.264 decoder: " + std::to_string(status));
        m_codec.reset();
    };
    if (!decoder)
        return failed(AVERROR_DECODER_NOT_FOUND);
    auto codec = std::make_unique<Codec>();
    codec->context.reset(av().allocContext(decoder));
    codec->picture.reset(av().frameAlloc());
    codec->packet.reset(av().packetAlloc());
    if (!codec->context || !codec->picture || !codec->packet)
        return failed(AVERROR(ENOMEM));
    std::string extradata;
    // The sequence set goes first whatever the order of arrival, because the picture set refers to
    // it.
    for (const auto* set : { &*m_sps, &*m_pps }) {
        extradata.append(kAnnexBStartCode);
        extradata.append(*set);
    }
    auto* context = codec->context.get();
    // The context frees extradata with FFmpeg's allocator, so it must come from there too. The
    // zeroed padding lets the bit reader run past the end; extradata_size leaves it out.
    context->extradata = static_cast<std::uint8_t*>(av().mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context->extradata)
        return failed(AVERROR(ENOMEM));
    std::memcpy(context->extradata, extradata.data(), extradata.size());
    context->extradata_size = static_cast<int>(extradata.size());
    // The codec refuses any picture larger than this instead of allocating for it.
    context->max_pixels = static_cast<std::int64_t>(kMaxCallVideoWidth) * kMaxCallVideoHeight;
    // Frame threading would hold pictures back, one for each extra thread.
    context->thread_count = 1;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (const int status = av().openCodec(context, decoder, nullptr); status < 0)
        return failed(status);
    m_codec = std::move(codec);
    log(CallLogLevel::info, "H.264 decoder session created");
}

// Reached only with a session open, since decode() collects slices only then. The bytes are copied
// because av_new_packet adds the padding the decoder reads into.
void CallVideoDecoder::decodeSlices(const std::string& annexB)
{
    auto& codec = *m_codec;
    if (av().newPacket(codec.packet.get(), static_cast<int>(annexB.size())) < 0)
        return;
    std::memcpy(codec.packet->data, annexB.data(), annexB.size());
    const int sent = av().sendPacket(codec.context.get(), codec.packet.get());
    // The decoder keeps its own reference to what it accepted, so the packet is released here
    // whether or not sending succeeded.
    av().packetUnref(codec.packet.get());
    if (sent < 0)
        return;
    while (av().receiveFrame(codec.context.get(), codec.picture.get()) == 0) {
        auto* picture = codec.picture.get();
        // max_pixels bounds only the area: 8000×1000 is 8,000,000 pixels, below the limit of
        // 8,294,400, yet too wide. This checks each side, and such a picture is skipped while the
        // loop goes on.
        if (picture->width > kMaxCallVideoWidth || picture->height > kMaxCallVideoHeight) {
            av().frameUnref(picture);
            continue;
        }
        CallVideoFrame frame { picture->width, picture->height, {} };
        frame.bgra.resize(static_cast<std::size_t>(picture->width) * static_cast<std::size_t>(picture->height) * 4);
        // The size stays the same and only the format changes to BGRA. Using the picture's own
        // values lets the stream change size or format midway.
        rescaler(codec.scaler, picture->width, picture->height, static_cast<AVPixelFormat>(picture->format), picture->width, picture->height,
            AV_PIX_FMT_BGRA);
        if (codec.scaler) {
            auto* target = reinterpret_cast<std::uint8_t*>(frame.bgra.data());
            const int targetStride = picture->width * 4;
            av().scaleSlice(codec.scaler.get(), picture->data, picture->linesize, 0, picture->height, &target, &targetStride);
            // The frame is a local passed by reference, so a callback that wants the pixels later
            // must copy them.
            if (m_onDecodedFrame)
                m_onDecodedFrame(frame);
        }
        av().frameUnref(picture);
    }
}

// Unlike the encoder's stop(), this discards pictures still in the codec. The parameter sets go
// too, so decoding resumes only after both have arrived anew.
void CallVideoDecoder::stop()
{
    m_codec.reset();
    m_sps.reset();
    m_pps.reset();
}

} // namespace kiv::mesh
