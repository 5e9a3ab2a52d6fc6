#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv::voice {

// A spoken word: its place in the text (characters) and where its sound
// starts in the audio (milliseconds).
struct SpokenWord {
    int textPosition { 0 };
    int length { 0 };
    int audioMilliseconds { 0 };
};

// The system voice's output for one text: mono 16-bit samples and the
// words it spoke.
struct SystemSpeech {
    std::vector<std::int16_t> samples;
    int sampleRate { 0 };
    std::vector<SpokenWord> words;
};

// A voice installed with espeak-ng: its identifier (such as "gmw/en-US"),
// its name and its first language.
struct EspeakVoice {
    std::string identifier;
    std::string name;
    std::string language;
};

// The system voice, on the espeak-ng library. The library keeps one global
// state, so every synthesis in the process goes through one lock.
class EspeakSynthesizer {
public:
    static constexpr const char* defaultVoice = "en-us";

    // Words per minute for a rate on the 0...1 scale, where 0.5 is the
    // library's normal 175 words per minute.
    static int wordsPerMinute(float rate);

    // `text` spoken with the voice whose espeak-ng identifier is `voice`
    // ("en-us" when empty or unknown), at `rate` (0...1). Nothing when the
    // library or its voice data cannot be loaded or nothing was produced.
    static std::optional<SystemSpeech> synthesize(const std::string& text, const std::string& voice, float rate);

    // Every voice the library's data offers; empty when it cannot load.
    static std::vector<EspeakVoice> installedVoices();

    // The same, as a 16-bit mono WAV file in memory.
    static std::optional<std::string> synthesizeWAV(const std::string& text, const std::string& voice, float rate);
};

} // namespace kiv::voice
