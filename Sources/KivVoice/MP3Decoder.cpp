/*
 * Decodes a complete MP3 held in memory to interleaved float samples with mpg123. `openFeed`
 * prepares a handle that may output nothing but 32-bit floats, and `decodeMP3` feeds it the whole
 * input once, then reads blocks until the decoder runs dry. The handle is owned by a smart
 * pointer, so the early returns on errors release it too.
 */
#include "KivVoice/MP3Decoder.h"

#include <mpg123.h>

#include <fmt/format.h>

#include <memory>
#include <vector>

namespace kiv::voice {

namespace {

struct HandleDeleter {
    void operator()(mpg123_handle* handle) const { mpg123_delete(handle); }
};
using Handle = std::unique_ptr<mpg123_handle, HandleDeleter>;

Expected<Handle> openFeed()
{
    // Runs once per process, and a failed start is remembered for later calls.
    static const int initialized = mpg123_init();
    if (initialized != MPG123_OK)
        return fail("the MP3 decoder library could not start");
    int status = MPG123_OK;
    Handle handle(mpg123_new(nullptr, &status));
    if (!handle)
        return fail(fmt::format("the MP3 decoder could not be made: {}", mpg123_plain_strerror(status)));
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Clears the default output formats first. With only float encodings allowed afterwards,
    // reading the output bytes as `float` in `decodeMP3` is valid.
    mpg123_format_none(handle.get());
    for (long rate : { 8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L })
        mpg123_format(handle.get(), rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open_feed(handle.get()) != MPG123_OK)
        return fail(fmt::format("the MP3 decoder could not open its feed: {}", mpg123_strerror(handle.get())));
    return handle;
}

} // namespace

Expected<DecodedAudio> decodeMP3(std::string_view bytes)
{
    auto handle = KIV_TRY(openFeed());
    if (mpg123_feed(handle.get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != MPG123_OK)
        return fail(fmt::format("the MP3 audio could not be read: {}", mpg123_strerror(handle.get())));
    DecodedAudio audio;
    std::vector<unsigned char> block(65536);
    for (;;) {
        std::size_t done = 0;
        int status = mpg123_read(handle.get(), block.data(), block.size(), &done);
        // Announces rate and channels before the first samples; it is not an error, and the loop
        // goes on.
        if (status == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(handle.get(), &rate, &channels, &encoding);
            audio.format = { static_cast<double>(rate), channels };
        }
        const auto* samples = reinterpret_cast<const float*>(block.data());
        // `done` counts bytes, so a full block of 65536 adds 16384 floats. Appending comes before
        // the status tests because the last read can carry audio along with its end status.
        audio.samples.insert(audio.samples.end(), samples, samples + done / sizeof(float));
        // All input was fed beforehand, so a request for more means the end of the data, not a
        // wait.
        if (status == MPG123_NEED_MORE || status == MPG123_DONE)
            break;
        if (status != MPG123_OK && status != MPG123_NEW_FORMAT)
            return fail(fmt::format("the MP3 audio could not be decoded: {}", mpg123_strerror(handle.get())));
    }
    // Input without a frame also ends in a request for more, so it is recognised here by the unset
    // format or the lack of samples.
    if (!audio.format.isValid() || audio.samples.empty())
        return fail("the audio holds no MP3 frame");
    return audio;
}

} // namespace kiv::voice
