/*
 * Speaks text through espeak-ng, which is loaded at run time instead of being linked. Public calls
 * that reach the library take one process-wide lock, start the library on first use and then work
 * on its global voice and rate. During synthesis the library hands blocks of samples and word
 * events to `collect`, which appends them to the `SystemSpeech` on the caller's stack. The WAV
 * form runs the same synthesis and converts the finished samples.
 */
#include "KivVoice/EspeakSynthesizer.h"

#include "KivBase/SharedLibrary.h"
#include "KivVoice/PiperTTSEngine.h"
#include "KivVoice/TTSManager.h"
#include "KivVoice/VoiceLog.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

namespace kiv::voice {

namespace {

// A local static is built on first use, so the lock is ready even for a call made during static
// initialisation elsewhere.
std::mutex& libraryLock()
{
    static std::mutex lock;
    return lock;
}

// The library calls this repeatedly during one synthesis. The pointer given to `synth` comes back
// in the events' `user_data`, which is how samples find their result without a global. Returning 0
// tells the library to go on; 1 would stop it.
int collect(short* samples, int count, espeak_EVENT* events)
{
    if (events == nullptr)
        return 0;
    auto* speech = static_cast<SystemSpeech*>(events->user_data);
    if (speech == nullptr)
        return 0;
    // The closing call brings null samples, so the audio is tested separately and the events are
    // still read.
    if (samples != nullptr && count > 0)
        speech->samples.insert(speech->samples.end(), samples, samples + count);
    for (auto* event = events; event->type != espeakEVENT_LIST_TERMINATED; ++event) {
        if (event->type == espeakEVENT_WORD)
            speech->words.push_back({ event->text_position, event->length, event->audio_position });
    }
    return 0;
}

// The speech manager's lines, which name the system voice.
constexpr VoiceLog espeakLog { TTSManager::logSubsystem };

// Debian's espeak-ng; it brings ALSA and PulseAudio's simple client, which
// a launch need not load before the first system voice speaks.
constexpr const char* kEspeakLibrary = "libespeak-ng.so.1";

// The calls the synthesiser makes, found the first time a voice is asked
// for and kept for the process.
struct Espeak {
    // The function pointers below lead into this library, so it has to stay open as long as they
    // are used; keeping them in one struct ties the two together.
    base::SharedLibrary library;
    decltype(espeak_Initialize)* initialize { nullptr };
    decltype(espeak_SetSynthCallback)* setSynthCallback { nullptr };
    decltype(espeak_SetVoiceByName)* setVoiceByName { nullptr };
    decltype(espeak_ListVoices)* listVoices { nullptr };
    decltype(espeak_SetParameter)* setParameter { nullptr };
    decltype(espeak_Synth)* synth { nullptr };

    bool complete() const { return initialize && setSynthCallback && setVoiceByName && listVoices && setParameter && synth; }
};

// `decltype` takes each signature from the espeak-ng header, so calls are type-checked although
// the symbols are looked up by name. A single missing symbol discards the whole set, which spares
// later callers a null test per function.
std::optional<Espeak> openEspeak()
{
    auto library = base::SharedLibrary::open(kEspeakLibrary);
    if (!library) {
        espeakLog.error("System voice: " + library.error().message);
        return std::nullopt;
    }
    Espeak espeak { std::move(*library) };
    espeak.initialize = espeak.library.function<decltype(espeak_Initialize)>("espeak_Initialize");
    espeak.setSynthCallback = espeak.library.function<decltype(espeak_SetSynthCallback)>("espeak_SetSynthCallback");
    espeak.setVoiceByName = espeak.library.function<decltype(espeak_SetVoiceByName)>("espeak_SetVoiceByName");
    espeak.listVoices = espeak.library.function<decltype(espeak_ListVoices)>("espeak_ListVoices");
    espeak.setParameter = espeak.library.function<decltype(espeak_SetParameter)>("espeak_SetParameter");
    espeak.synth = espeak.library.function<decltype(espeak_Synth)>("espeak_Synth");
    if (!espeak.complete()) {
        espeakLog.error(std::string("System voice: ") + kEspeakLibrary + " lacks a function the synthesiser calls; install Debian's espeak-ng");
        return std::nullopt;
    }
    return espeak;
}

// Null when the library cannot be used. Called under the library lock.
const Espeak* espeak()
{
    // Failure is remembered as well: a missing library is tried and logged once, and installing it
    // takes effect after a restart.
    static const std::optional<Espeak> opened = openEspeak();
    return opened ? &*opened : nullptr;
}

// Starts the library once; its sample rate, or 0 when it cannot start.
int initializedSampleRate()
{
    static const int rate = [] {
        const Espeak* library = espeak();
        if (!library)
            return 0;
        // In synchronous mode audio goes to the callback and `synth` returns when the text is
        // finished. A positive result is the sample rate in hertz; an error is negative and
        // becomes 0 below.
        int result = library->initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        if (result > 0)
            library->setSynthCallback(collect);
        return std::max(result, 0);
    }();
    return rate;
}

// Only after initializedSampleRate() gave a rate.
bool selectVoice(const std::string& voice)
{
    // An empty name skips the first attempt, and an unknown one falls through to the default.
    // False means that not even the default voice could be set.
    if (!voice.empty() && espeak()->setVoiceByName(voice.c_str()) == EE_OK)
        return true;
    return espeak()->setVoiceByName(EspeakSynthesizer::defaultVoice) == EE_OK;
}

} // namespace

int EspeakSynthesizer::wordsPerMinute(float rate)
{
    // NaN would pass through the clamp and has no defined integer value, so rates that are not
    // finite count as normal speed.
    if (!std::isfinite(rate))
        rate = 0.5f;
    // A rate of 0.5 gives 175 words and 1.0 gives 350; 0 would give 0 and is raised to 80.
    double words = 175.0 * static_cast<double>(rate) / 0.5;
    return static_cast<int>(std::lround(std::clamp(words, 80.0, 450.0)));
}

std::vector<EspeakVoice> EspeakSynthesizer::installedVoices()
{
    std::lock_guard guard(libraryLock());
    std::vector<EspeakVoice> voices;
    if (initializedSampleRate() <= 0)
        return voices;
    // The array belongs to the library and ends with a null pointer, so the texts are copied while
    // the lock is held.
    const espeak_VOICE** listed = espeak()->listVoices(nullptr);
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
    // Held until the synthesis ends, since another caller could otherwise change the voice or rate
    // between these steps.
    std::lock_guard guard(libraryLock());
    int sampleRate = initializedSampleRate();
    if (sampleRate <= 0 || text.empty() || !selectVoice(voice))
        return std::nullopt;
    espeak()->setParameter(espeakRATE, wordsPerMinute(rate), 0);
    SystemSpeech speech;
    speech.sampleRate = sampleRate;
    // The size includes the terminating zero. Start and end positions of 0 mean the whole text,
    // and the last argument is what `collect` receives.
    auto status = espeak()->synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, &speech);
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
    // Dividing by 32768 maps -32768 to exactly -1.0 and 16384 to 0.5, so no sample leaves the
    // range -1 to 1.
    for (auto sample : speech->samples)
        samples.push_back(static_cast<float>(sample) / 32768.0f);
    return PiperTTSEngine::floatSamplesToWAV(samples, speech->sampleRate);
}

} // namespace kiv::voice
