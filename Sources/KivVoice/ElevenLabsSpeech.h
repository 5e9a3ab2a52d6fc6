#pragma once

#include "KivNet/SafeFetch.h"
#include "KivVoice/WAVDecoder.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::voice {

// Speech from the ElevenLabs cloud voice: one request per text, the answer
// decoded from memory, and every answer that decodes kept in an audio cache
// for 30 days. Blocking; call it off the main thread. Thread-safe.
class ElevenLabsSpeech {
public:
    using KeySource = std::function<std::map<std::string, std::string>()>;

    static constexpr std::int64_t maxReplyBytes = 52'428'800;
    static constexpr std::chrono::seconds cacheLifetime { 2'592'000 };
    static constexpr std::uintmax_t cacheCapBytes = 200ull * 1024 * 1024;
    static constexpr std::string_view modelID = "eleven_turbo_v2_5";

    struct Options {
        KeySource keys;
        // Scheme and host, already held to https by the caller.
        std::string apiHost;
        net::FetchSession session {};
        // `<data>/tts_cache`.
        std::string cacheDirectory;
    };

    explicit ElevenLabsSpeech(Options options);

    // The audio of `text` in the voice `voiceID` (the stock voice when the
    // id is not a plain id of letters and digits), from the cache or the
    // service; nothing when it failed (logged) or `cancelled` turned true
    // before the answer was used.
    std::optional<DecodedAudio> synthesize(const std::string& text, const std::string& voiceID, const std::function<bool()>& cancelled);

    // The cache file's name for a text and voice, without the folder.
    static std::string cacheKey(std::string_view text, std::string_view voiceID);
    // The classic djb2 string hash in lower-case hexadecimal ("1505" for "").
    static std::string djb2Hash(std::string_view text);
    // `voiceID` when it may enter a URL path, else the stock voice.
    static std::string usableVoiceID(const std::string& voiceID);

private:
    std::optional<std::string> loadFromCache(const std::string& key) const;
    void saveToCache(const std::string& key, const std::string& data);
    void sweepCache() const;
    std::string cacheFile(const std::string& key) const;

    const KeySource m_keys;
    const std::string m_apiHost;
    const net::FetchSession m_session;
    const std::string m_cacheDirectory;
    std::once_flag m_swept;
};

} // namespace kiv::voice
