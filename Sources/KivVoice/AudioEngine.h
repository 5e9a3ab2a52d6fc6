#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivVoice/AudioBackend.h"
#include "KivVoice/FFTWorkspace.h"
#include "KivVoice/MicFFTAnalyzer.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::defaults {
class UserDefaults;
}

namespace kiv::voice {

// The one audio graph of the desktop process. The microphone is tapped once
// and each buffer goes, in registration order, to named subscribers, then to
// the meters (a smoothed level, four smoothed bands and a 40-bin spectrum);
// speech output plays PCM buffers through it and meters what it plays; a
// remote talker's level is smoothed into `isRemoteSpeaking`. Every call and
// every callback is on the main thread; the taps run on the device's thread
// and post their readings through the main queue.
class AudioEngine {
public:
    static constexpr std::string_view kKeepAudioInBackgroundKey = "ai.qavo.kiv.voice.keepAudioInBackground";
    static constexpr std::size_t kTapFrames = 1024;
    static constexpr std::chrono::milliseconds kRemoteSpeakingDecay { 600 };
    static constexpr std::chrono::milliseconds kRemoteLevelFreshness { 500 };
    // How a remote talker's level spreads over the four bands it is shown with.
    static constexpr FrequencyBands kRemoteBandSpread { 0.55f, 0.85f, 0.5f, 0.3f };

    using InputHandler = std::function<void(PCMBuffer& buffer, AudioTime time)>;
    using LevelCallback = std::function<void(float level, float bass, float mid, float high, float presence)>;
    using BinsCallback = std::function<void(std::span<const float> bins)>;
    using OutputLevelCallback = std::function<void(float level)>;

    struct Dependencies {
        AudioBackend& backend;
        MainQueue& mainQueue;
        Scheduler& scheduler;
        defaults::UserDefaults& settings;
    };

    explicit AudioEngine(Dependencies dependencies);
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    // There is no permission dialogue here: granted exactly when a capture
    // device exists (the engine is then prepared); a missing one is logged.
    bool requestMicPermission();
    // Asks as requestMicPermission does; fails, saying why and what to do,
    // when nothing the microphone takes in could be heard.
    Expected<void> micCanHear();
    void prepareIfNeeded();
    Expected<void> startEngine();
    void stopEngine();

    // False only when the engine had to start for this subscriber and could
    // not; the subscriber is then removed again. The same id replaces its
    // handler. The handler runs on the device's thread.
    bool addInputBufferSubscriber(const std::string& id, InputHandler handler);
    void removeInputBufferSubscriber(const std::string& id);
    std::size_t inputSubscriberCount() const;

    void installOutputMeteringTap();
    void removeOutputTap();
    // Called with every raw output level on the device's thread while the
    // output tap is installed.
    void setOnOutputLevel(OutputLevelCallback callback);

    // `completion` runs once on the main thread: when the buffer has been
    // played or dropped, or soon after when playback could not start, which
    // the answer names (the sound device's own failure).
    Expected<void> playBuffer(PCMBuffer buffer, std::function<void()> completion = {});
    void stopPlayback();

    void setRemoteInputLevel(float level);
    float freshRemoteInputLevel() const;

    // The application stopped or started being the active one.
    void applicationDidResignActive();
    void applicationDidBecomeActive();

    // The avatar's slots, filled once by the desktop at start-up.
    void setAvatarCallbacks(LevelCallback mic, LevelCallback output, BinsCallback bins);
    // Told after each change of a published property.
    void setOnPublishedChange(std::function<void()> callback) { m_onPublishedChange = std::move(callback); }

    bool micPermissionGranted() const { return m_micPermissionGranted; }
    bool isRunning() const { return m_isRunning; }
    bool isRemoteSpeaking() const { return m_isRemoteSpeaking; }
    float audioLevel() const { return m_audioLevel; }
    const FrequencyBands& frequencyBands() const { return m_frequencyBands; }
    const FrequencyBands& outputFrequencyBands() const { return m_outputFrequencyBands; }
    float outputAudioLevel() const { return m_outputAudioLevel; }
    float remoteInputLevel() const { return m_remoteInputLevel; }
    Clock::TimePoint remoteInputLevelLastUpdate() const { return m_remoteInputLevelLastUpdate; }
    bool inputTapInstalled() const { return m_inputTapInstalled; }
    bool outputTapInstalled() const { return m_outputTapInstalled; }
    AudioFormat inputFormat() const { return m_backend.inputFormat(); }
    const Clock& clock() const { return m_scheduler; }

private:
    struct Subscriber {
        std::string id;
        InputHandler handler;
    };
    using SubscriberList = std::vector<Subscriber>;

    void installInputTap();
    void removeInputTap();
    void onInputBuffer(PCMBuffer& buffer, AudioTime time, FFTWorkspace& fft, MicFFTAnalyzer& bins, double sampleRate);
    void onOutputBuffer(PCMBuffer& buffer, FFTWorkspace& fft, float sampleRate);
    void applyInputReading(float level, const FrequencyBands& bands);
    void applyOutputReading(float level, const FrequencyBands& bands);
    void clearRemoteSpeakingIfSilent();
    void setRemoteSpeaking(bool speaking);
    void setRunning(bool running);
    void postToMain(std::function<void()> task);
    std::shared_ptr<const SubscriberList> subscriberSnapshot() const;

    AudioBackend& m_backend;
    MainQueue& m_mainQueue;
    Scheduler& m_scheduler;
    defaults::UserDefaults& m_settings;
    // Posted work runs only while this lives.
    std::shared_ptr<int> m_alive { std::make_shared<int>(0) };

    bool m_micPermissionGranted { false };
    bool m_isRunning { false };
    float m_audioLevel { 0 };
    FrequencyBands m_frequencyBands {};
    FrequencyBands m_outputFrequencyBands {};
    float m_outputAudioLevel { 0 };
    float m_remoteInputLevel { 0 };
    Clock::TimePoint m_remoteInputLevelLastUpdate { Clock::TimePoint::min() };
    bool m_isRemoteSpeaking { false };
    ScheduledCall m_remoteSpeakingDecayTask;
    bool m_inputTapInstalled { false };
    bool m_outputTapInstalled { false };
    std::optional<AudioFormat> m_lastPlayerFormat;
    bool m_hadInputTapBeforeBackground { false };
    bool m_hadOutputTapBeforeBackground { false };

    // Replaced whole under the lock, so the tap reads a complete list.
    mutable std::mutex m_subscriberMutex;
    std::shared_ptr<const SubscriberList> m_subscribers { std::make_shared<SubscriberList>() };

    // The taps keep their analysers alive while a block runs.
    std::shared_ptr<FFTWorkspace> m_inputFFT;
    std::shared_ptr<FFTWorkspace> m_outputFFT;
    std::shared_ptr<MicFFTAnalyzer> m_inputBinAnalyzer;

    mutable std::mutex m_outputLevelMutex;
    std::shared_ptr<const OutputLevelCallback> m_onOutputLevel;

    LevelCallback m_avatarMicCallback;
    LevelCallback m_avatarOutputCallback;
    BinsCallback m_avatarMicBinsCallback;
    std::function<void()> m_onPublishedChange;
};

} // namespace kiv::voice
