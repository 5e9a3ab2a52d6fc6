#include "KivVoice/EspeakSynthesizer.h"

#include "KivVoice/PiperTTSEngine.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace kiv::voice {

namespace {

std::mutex& libraryLock()
{
    static std::mutex lock;
    return lock;
}

int collect(short* samples, int count, espeak_EVENT* events)
{
    if (events == nullptr)
        return 0;
    auto* speech = static_cast<SystemSpeech*>(events->user_data);
    if (speech == nullptr)
        return 0;
    if (samples != nullptr && count > 0)
        speech->samples.insert(speech->samples.end(), samples, samples + count);
    for (auto* event = events; event->type != espeakEVENT_LIST_TERMINATED; ++event) {
        if (event->type == espeakEVENT_WORD)
            speech->words.push_back({ event->text_position, event->length, event->audio_position });
    }
    return 0;
}

// Loads the library once; its sample rate, or 0 when it cannot start.
int initializedSampleRate()
{
    static const int rate = [] {
        int result = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        if (result > 0)
            espeak_SetSynthCallback(collect);
        return std::max(result, 0);
    }();
    return rate;
}

bool selectVoice(const std::string& voice)
{
    if (!voice.empty() && espeak_SetVoiceByName(voice.c_str()) == EE_OK)
        return true;
    return espeak_SetVoiceByName(EspeakSynthesizer::defaultVoice) == EE_OK;
}

} // namespace

int EspeakSynthesizer::wordsPerMinute(float rate)
{
    if (!std::isfinite(rate))
        rate = 0.5f;
    double words = 175.0 * static_cast<double>(rate) / 0.5;
    return static_cast<int>(std::lround(std::clamp(words, 80.0, 450.0)));
}

std::vector<EspeakVoice> EspeakSynthesizer::installedVoices()
{
    std::lock_guard guard(libraryLock());
    std::vector<EspeakVoice> voices;
    if (initializedSampleRate() <= 0)
        return voices;
    const espeak_VOICE** listed = espeak_ListVoices(nullptr);
    for (; listed != nullptr && *listed != nullptr; ++listed) {
        const auto& voice = **listed;
        // The languages are a priority byte and a text each; the first counts.
        std::string language = voice.languages != nullptr && voice.languages[0] != 0 ? std::string(voice.languages + 1) : std::string();
        voices.push_back({ voice.identifier ? voice.identifier : "", voice.name ? voice.name : "", std::move(language) });
    }
    return voices;
}

std::optional<SystemSpeech> EspeakSynthesizer::synthesize(const std::string& text, const std::string& voice, float rate)
{
    std::lock_guard guard(libraryLock());
    int sampleRate = initializedSampleRate();
    if (sampleRate <= 0 || text.empty() || !selectVoice(voice))
        return std::nullopt;
    espeak_SetParameter(espeakRATE, wordsPerMinute(rate), 0);
    SystemSpeech speech;
    speech.sampleRate = sampleRate;
    auto status = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &speech);
    if (status != EE_OK || speech.samples.empty())
        return std::nullopt;
    return speech;
}

std::optional<std::string> EspeakSynthesizer::synthesizeWAV(const std::string& text, const std::string& voice, float rate)
{
    auto speech = synthesize(text, voice, rate);
    if (!speech)
        return std::nullopt;
    std::vector<float> samples;
    samples.reserve(speech->samples.size());
    for (auto sample : speech->samples)
        samples.push_back(static_cast<float>(sample) / 32768.0f);
    return PiperTTSEngine::floatSamplesToWAV(samples, speech->sampleRate);
}

} // namespace kiv::voice
