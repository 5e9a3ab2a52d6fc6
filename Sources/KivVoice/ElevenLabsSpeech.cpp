/*
 * Turns text into decoded audio, from a folder of MP3 files when it can and otherwise through an
 * HTTP request that the caller waits for. synthesize finds the key, settles the voice, tries the
 * cache, then fetches, decodes and stores, and it answers with nothing when a step it needs fails.
 * Files are named by a hash of voice and text and expire by their modification time. The first
 * save of each object also sweeps the folder.
 */
#include "KivVoice/ElevenLabsSpeech.h"

#include "KivBase/Files.h"
#include "KivBase/Hash.h"
#include "KivBase/NlohmannJson.h"
#include "KivVoice/MP3Decoder.h"
#include "KivVoice/TTSManager.h"
#include "KivVoice/VoiceLog.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <vector>

namespace kiv::voice {

namespace fs = std::filesystem;

namespace {

// Cloud speech files its lines with the rest of text-to-speech.
constexpr VoiceLog elevenLabsLog { TTSManager::logSubsystem };

bool isExpired(const fs::path& file)
{
    std::error_code failure;
    auto modified = fs::last_write_time(file, failure);
    // A file whose time cannot be read counts as current and is kept.
    if (failure)
        return false;
    return modified < fs::file_time_type::clock::now() - ElevenLabsSpeech::cacheLifetime;
}

// The JSON library throws when it dumps a string that is not valid UTF-8, so the text has to be
// valid.
std::string requestBody(const std::string& text)
{
    return nlohmann::json { { "text", text }, { "model_id", ElevenLabsSpeech::modelID },
        { "voice_settings", { { "stability", 0.5 }, { "similarity_boost", 0.75 }, { "style", 0.0 }, { "use_speaker_boost", true } } } }
        .dump();
}

} // namespace

ElevenLabsSpeech::ElevenLabsSpeech(Options options)
    : m_keys(std::move(options.keys))
    , m_apiHost(std::move(options.apiHost))
    , m_session(std::move(options.session))
    , m_cacheDirectory(std::move(options.cacheDirectory))
{
}

// Starts at 5381 and takes hash * 33 + byte, wrapping at 64 bits. An empty text gives "1505", and
// "a" gives 5381 * 33 + 97 = 177670, or "2b606".
std::string ElevenLabsSpeech::djb2Hash(std::string_view text)
{
    std::uint64_t hash = 5381;
    for (unsigned char byte : text)
        hash = hash * 33 + byte;
    return fmt::format("{:x}", hash);
}

std::string ElevenLabsSpeech::cacheKey(std::string_view text, std::string_view voiceID)
{
    std::string keyed(voiceID);
    // The zero byte marks where the voice ends; without it voice "a" with text "bc" and voice "ab"
    // with text "c" would share one file.
    keyed.push_back('\0');
    keyed.append(text);
    return base::sha256Hex(keyed);
}

std::string ElevenLabsSpeech::usableVoiceID(const std::string& voiceID)
{
    // The voice becomes part of the request's path, so only 1 to 64 ASCII letters and digits pass;
    // "a/b" or an empty name gives the default voice.
    bool plain = !voiceID.empty() && voiceID.size() <= 64
        && std::all_of(voiceID.begin(), voiceID.end(), [](unsigned char c) { return std::isalnum(c) && c < 0x80; });
    return plain ? voiceID : std::string(TTSManager::defaultElevenLabsVoice);
}

std::string ElevenLabsSpeech::cacheFile(const std::string& key) const
{
    return (fs::path(m_cacheDirectory) / (key + ".mp3")).string();
}

std::optional<DecodedAudio> ElevenLabsSpeech::synthesize(const std::string& text, const std::string& voiceID, const std::function<bool()>& cancelled)
{
    std::string key;
    // Asked for on each call, so a changed key counts from the next request.
    if (m_keys) {
        auto keys = m_keys();
        if (auto found = keys.find("ELEVENLABS_API_KEY"); found != keys.end())
            key = found->second;
    }
    // This comes before the cache, so without a key stored speech is not used either.
    if (key.empty()) {
        elevenLabsLog.warn("ElevenLabs API key not configured");
        return std::nullopt;
    }
    auto voice = usableVoiceID(voiceID);
    auto cacheName = cacheKey(text, voice);
    if (auto cached = loadFromCache(cacheName)) {
        // A stored file that does not decode falls through to a new request, whose answer then
        // replaces it.
        if (auto audio = decodeMP3(*cached))
            return *audio;
    }
    elevenLabsLog.info("ElevenLabs request starting...");
    auto url = fmt::format("{}/v1/text-to-speech/{}/stream", m_apiHost, voice);
    auto answer = net::safefetch::dataAllowingNonSuccess(url, "POST", requestBody(text),
        { { "Content-Type", "application/json" }, { "xi-api-key", key } }, std::nullopt, maxReplyBytes, 30, 60, m_session);
    // Asked once, after the request has returned: cancelling does not cut the request short, but
    // its answer is neither decoded nor stored.
    if (cancelled && cancelled())
        return std::nullopt;
    if (!answer) {
        elevenLabsLog.error(fmt::format("ElevenLabs request failed: {}", answer.error().description()));
        return std::nullopt;
    }
    // Read first, because the next line moves the answer away.
    const int status = answer->statusCode();
    auto speech = std::move(*answer).body();
    if (!speech || status != 200) {
        elevenLabsLog.error(fmt::format("ElevenLabs error {}", status));
        return std::nullopt;
    }
    elevenLabsLog.info(fmt::format("ElevenLabs response received ({} bytes)", speech->size()));
    auto audio = decodeMP3(*speech);
    if (!audio) {
        elevenLabsLog.error(fmt::format("failed to play audio: {}", audio.error().message));
        return std::nullopt;
    }
    // Stored only after decoding has worked, so an unplayable reply is not kept.
    saveToCache(cacheName, *speech);
    return *audio;
}

std::optional<std::string> ElevenLabsSpeech::loadFromCache(const std::string& key) const
{
    auto file = cacheFile(key);
    std::error_code failure;
    if (!fs::exists(file, failure))
        return std::nullopt;
    if (isExpired(file)) {
        fs::remove(file, failure);
        return std::nullopt;
    }
    auto contents = base::readFile(file);
    if (!contents)
        return std::nullopt;
    return *contents;
}

void ElevenLabsSpeech::saveToCache(const std::string& key, const std::string& data)
{
    std::error_code failure;
    // Failures to create the folder or write the file are ignored: the speech is already decoded,
    // and the next request simply fetches it again.
    fs::create_directories(m_cacheDirectory, failure);
    (void)base::writeFileAtomically(cacheFile(key), data);
    std::call_once(m_swept, [this] { sweepCache(); });
}

// Expired answers go, then the oldest until the folder fits its cap.
void ElevenLabsSpeech::sweepCache() const
{
    std::error_code failure;
    struct Entry {
        fs::path path;
        fs::file_time_type modified;
        std::uintmax_t size;
    };
    std::vector<Entry> kept;
    int swept = 0;
    std::uintmax_t total = 0;
    for (const auto& entry : fs::directory_iterator(m_cacheDirectory, failure)) {
        if (entry.path().extension() != ".mp3")
            continue;
        std::error_code readFailure;
        auto modified = fs::last_write_time(entry.path(), readFailure);
        auto size = fs::file_size(entry.path(), readFailure);
        if (readFailure)
            continue;
        if (isExpired(entry.path())) {
            std::error_code removeFailure;
            if (fs::remove(entry.path(), removeFailure))
                ++swept;
            continue;
        }
        kept.push_back({ entry.path(), modified, size });
        total += size;
    }
    // Oldest first by modification time. Reading a stored file does not renew that time, so
    // frequent use does not protect it.
    std::sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) { return a.modified < b.modified; });
    for (const auto& entry : kept) {
        if (total <= cacheCapBytes)
            break;
        std::error_code removeFailure;
        // The total shrinks only when a file is really gone; if one cannot be removed, the next
        // oldest is tried.
        if (fs::remove(entry.path, removeFailure)) {
            total -= entry.size;
            ++swept;
        }
    }
    if (swept > 0)
        elevenLabsLog.info(fmt::format("TTS cache: swept {} expired file(s)", swept));
}

} // namespace kiv::voice
