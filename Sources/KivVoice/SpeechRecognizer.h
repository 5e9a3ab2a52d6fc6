#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivVoice/SpeechBackend.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::voice {

class AudioEngine;

// How complete a transcript sounds, which decides how long a silence ends it.
enum class ThoughtCompleteness {
    complete,
    uncertain,
    midSentence,
};

ThoughtCompleteness thoughtCompleteness(std::string_view text);

// Turns the user's speech into text for a voice turn and decides when the
// user has finished: microphone buffers from the audio engine (subscriber
// "speech.recognizer") go, gained and gated, to a speech backend; each new
// partial transcript restarts a silence timer whose length follows how
// complete the transcript sounds; when it fires, one utterance per listening
// period goes to `onTranscriptFinalized`. Main thread only, except the audio
// subscriber, which reads the gain and gate atomically.
class SpeechRecognizer {
public:
    static constexpr std::string_view kSubscriberID = "speech.recognizer";
    static constexpr std::size_t kLevelHistoryLength = 40;
    // A longer utterance is cut here before it goes anywhere.
    static constexpr std::size_t kMaxUtteranceCharacters = 2000;
    static constexpr std::string_view kMicrophoneRequired
        = "Microphone access required. Connect a microphone and check that the sound server lists it (pactl list sources), "
          "and that it is not muted in the sound settings.";
    static constexpr std::string_view kUnavailable = "Speech recognition unavailable on this device";
    static constexpr std::string_view kSubscribeFailed = "Audio engine failed to start for speech recognition";

    using Levels = std::array<float, kLevelHistoryLength>;

    struct Dependencies {
        AudioEngine& audio;
        SpeechBackend& backend;
        MainQueue& mainQueue;
        Scheduler& scheduler;
    };

    explicit SpeechRecognizer(Dependencies dependencies);
    ~SpeechRecognizer();
    SpeechRecognizer(const SpeechRecognizer&) = delete;
    SpeechRecognizer& operator=(const SpeechRecognizer&) = delete;

    // Linux has no speech-recognition permission: always granted.
    bool requestAuthorization() const { return true; }
    void startListening();
    void stopListening();

    // Receives each finished utterance, on the main thread.
    std::function<void(const std::string&)> onTranscriptFinalized;
    // Told after each change of `transcript`, `isListening`, `error` or the levels.
    void setOnChange(std::function<void()> callback) { m_onChange = std::move(callback); }

    const std::string& transcript() const { return m_transcript; }
    bool isListening() const { return m_isListening; }
    const std::optional<std::string>& error() const { return m_error; }
    float audioLevel() const { return m_emaLevel; }
    const Levels& audioLevels() const { return m_audioLevels; }

    float pauseSlider() const { return m_pauseSlider; }
    void setPauseSlider(float value);
    double quickSilenceThreshold() const { return m_quickSilenceThreshold; }
    double normalSilenceThreshold() const { return m_normalSilenceThreshold; }
    double midSentenceSilenceThreshold() const { return m_midSentenceSilenceThreshold; }

    float inputGain() const { return m_taps->inputGain.load(std::memory_order_relaxed); }
    void setInputGain(float gain) { m_taps->inputGain.store(gain, std::memory_order_relaxed); }
    float noiseGateLevel() const { return m_taps->noiseGateLevel.load(std::memory_order_relaxed); }
    void setNoiseGateLevel(float level) { m_taps->noiseGateLevel.store(level, std::memory_order_relaxed); }

    // The silence that ends `text`, by its completeness and length.
    std::chrono::milliseconds silenceInterval(std::string_view text) const;

private:
    // What the audio thread reads; it outlives the recognizer while a tap runs.
    struct Taps {
        std::atomic<float> inputGain { 1.5f };
        std::atomic<float> noiseGateLevel { 0.05f };
    };

    void handleResult(std::uint64_t period, const std::string& text);
    void meter(float level);
    void resetSilenceTimer();
    void finalizeTranscript();
    void changed();

    AudioEngine& m_audio;
    SpeechBackend& m_backend;
    MainQueue& m_mainQueue;
    Scheduler& m_scheduler;
    std::shared_ptr<Taps> m_taps { std::make_shared<Taps>() };
    // Posted work runs only while this lives.
    std::shared_ptr<int> m_alive { std::make_shared<int>(0) };

    std::string m_transcript;
    bool m_isListening { false };
    std::optional<std::string> m_error;
    Levels m_audioLevels {};
    std::deque<float> m_levelHistory;
    float m_emaLevel { 0 };
    float m_pauseSlider { 0.5f };
    double m_quickSilenceThreshold { 2.85 };
    double m_normalSilenceThreshold { 3.75 };
    double m_midSentenceSilenceThreshold { 4.25 };
    std::shared_ptr<SpeechRecognitionTask> m_task;
    // Results of an ended listening period still in the main queue are dropped.
    std::uint64_t m_period { 0 };
    ScheduledCall m_silenceTimer;
    std::string m_lastTranscriptText;
    bool m_isFinalizingTranscript { false };
    std::function<void()> m_onChange;
};

} // namespace kiv::voice
