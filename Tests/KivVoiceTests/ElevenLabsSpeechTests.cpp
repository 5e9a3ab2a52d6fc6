#include "AudioEngineTestSupport.h"

#include "KivBase/Files.h"
#include "KivBase/NlohmannJson.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"
#include "KivVoice/ElevenLabsSpeech.h"
#include "KivVoice/MP3Decoder.h"

#include <gtest/gtest.h>

#include <filesystem>

using kiv::test::TestHttpServer;
using kiv::test::Transport;
namespace fs = std::filesystem;

namespace kiv::voice {
namespace {

constexpr const char* stockVoicePath = "/v1/text-to-speech/21m00Tcm4TlvDq8ikWAM/stream";

// Silent MPEG-1 layer III frames (128 kbit/s, 44.1 kHz, mono, no padding):
// a header and zero side information decode to silence.
std::string silentMP3(int frames = 8)
{
    std::string frame(417, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xFB';
    frame[2] = '\x90';
    frame[3] = '\xC0';
    std::string audio;
    for (int n = 0; n < frames; ++n)
        audio += frame;
    return audio;
}

// g++ 12 at -O3 warns that the fetch session's screen function, which the
// options leave at its default, may be destroyed uninitialised when the
// fixture's constructor drops the temporary options: a false positive in the
// inlined copy of std::function, reported at the fixture itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
struct CloudFixture {
    TestHttpServer server { Transport::tls };
    kiv::test::TempDir data;
    std::map<std::string, std::string> keys { { "ELEVENLABS_API_KEY", "xi-secret" } };
    kiv::voice::testing::LogLines log;
    ElevenLabsSpeech speech { { [this] { return keys; }, server.baseUrl(), { .caFile = server.caFile() }, data.file("tts_cache") } };

    std::optional<DecodedAudio> say(const std::string& text, const std::string& voice = "21m00Tcm4TlvDq8ikWAM")
    {
        return speech.synthesize(text, voice, [] { return false; });
    }
    std::size_t cachedFiles() const
    {
        std::error_code failure;
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(data.file("tts_cache"), failure)) {
            (void)entry;
            ++count;
        }
        return count;
    }
};
#pragma GCC diagnostic pop

TEST(ElevenLabsSpeechTest, HashesAndVoiceIDs)
{
    EXPECT_EQ(ElevenLabsSpeech::djb2Hash(""), "1505");
    EXPECT_EQ(ElevenLabsSpeech::djb2Hash("abc"), "b885c8b");
    // The cache key keeps text and voice apart: no two pairs share a file.
    EXPECT_NE(ElevenLabsSpeech::cacheKey("bc", "a"), ElevenLabsSpeech::cacheKey("c", "ab"));
    EXPECT_NE(ElevenLabsSpeech::cacheKey("hi", "v1"), ElevenLabsSpeech::cacheKey("hi", "v2"));
    EXPECT_EQ(ElevenLabsSpeech::usableVoiceID("abcXYZ019"), "abcXYZ019");
    for (const auto* refused : { "../x", "", "a/b", "a b", "v%2F", "\xC3\xA9t\xC3\xA9" })
        EXPECT_EQ(ElevenLabsSpeech::usableVoiceID(refused), "21m00Tcm4TlvDq8ikWAM") << refused;
    EXPECT_EQ(ElevenLabsSpeech::usableVoiceID(std::string(65, 'a')), "21m00Tcm4TlvDq8ikWAM");
}

TEST(ElevenLabsSpeechTest, DecodesMP3FromMemory)
{
    auto audio = decodeMP3(silentMP3());
    ASSERT_TRUE(audio) << audio.error().message;
    EXPECT_EQ(audio->format.sampleRate, 44100);
    EXPECT_GT(audio->samples.size(), 1000u);
    EXPECT_FALSE(decodeMP3("not audio at all"));
}

TEST(ElevenLabsSpeechTest, RequestsOnceThenPlaysFromTheCache)
{
    CloudFixture fixture;
    fixture.server.reply("POST", stockVoicePath, { 200, {}, silentMP3() });
    ASSERT_TRUE(fixture.say("Hello there"));
    auto requests = fixture.server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("xi-api-key"), "xi-secret");
    auto body = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(body["text"], "Hello there");
    EXPECT_EQ(body["model_id"], "eleven_turbo_v2_5");
    EXPECT_EQ(body["voice_settings"]["similarity_boost"], 0.75);
    EXPECT_EQ(fixture.log.count("ElevenLabs request starting..."), 1);
    EXPECT_EQ(fixture.cachedFiles(), 1u);

    ASSERT_TRUE(fixture.say("Hello there"));
    EXPECT_EQ(fixture.server.requests().size(), 1u);
    EXPECT_EQ(fixture.log.count("ElevenLabs request starting..."), 1);

    // A file past its 30 days is fetched again; one just inside is used.
    auto file = fixture.data.file("tts_cache") + "/" + ElevenLabsSpeech::cacheKey("Hello there", "21m00Tcm4TlvDq8ikWAM") + ".mp3";
    fs::last_write_time(file, fs::file_time_type::clock::now() - ElevenLabsSpeech::cacheLifetime + std::chrono::seconds(5));
    ASSERT_TRUE(fixture.say("Hello there"));
    EXPECT_EQ(fixture.server.requests().size(), 1u);
    fs::last_write_time(file, fs::file_time_type::clock::now() - ElevenLabsSpeech::cacheLifetime - std::chrono::seconds(1));
    ASSERT_TRUE(fixture.say("Hello there"));
    EXPECT_EQ(fixture.server.requests().size(), 2u);
}

TEST(ElevenLabsSpeechTest, FailuresAreLoggedAndNothingIsCached)
{
    CloudFixture fixture;
    fixture.keys.clear();
    EXPECT_FALSE(fixture.say("Hello"));
    EXPECT_EQ(fixture.log.count("[WARN] [TTS] ElevenLabs API key not configured"), 1);
    EXPECT_TRUE(fixture.server.requests().empty());

    fixture.keys = { { "ELEVENLABS_API_KEY", "xi-secret" } };
    for (int status : { 401, 429 }) {
        fixture.server.reply("POST", stockVoicePath, { status, {}, "denied" });
        EXPECT_FALSE(fixture.say("Hello"));
        EXPECT_EQ(fixture.log.count(std::string("[ERROR] [TTS] ElevenLabs error ").append(std::to_string(status))), 1);
    }
    // An answer that does not decode is not kept either.
    fixture.server.reply("POST", stockVoicePath, { 200, {}, "<html>oops</html>" });
    EXPECT_FALSE(fixture.say("Hello"));
    EXPECT_EQ(fixture.cachedFiles(), 0u);

    // A voice id that would change the path is not sent.
    fixture.server.reply("POST", stockVoicePath, { 200, {}, silentMP3() });
    EXPECT_TRUE(fixture.say("Hello", "../x"));
    EXPECT_EQ(fixture.server.requests().back().target, stockVoicePath);
    for (const auto& line : fixture.log.lines())
        EXPECT_EQ(line.find("xi-secret"), std::string::npos) << line;

    // An answer that arrives after a stop is dropped.
    EXPECT_FALSE(fixture.speech.synthesize("Stopped", "21m00Tcm4TlvDq8ikWAM", [] { return true; }));
    EXPECT_EQ(fixture.cachedFiles(), 1u);
}

} // namespace
} // namespace kiv::voice
