#pragma once

#include "KivBase/Channel.h"
#include "KivBase/Error.h"
#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivVoice/AudioBuffer.h"
#include "KivVoice/WAVDecoder.h"

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kiv::voice {

class AudioEngine;
struct SystemSpeech;

// The desktop's one speech output: turns text into sound with the offline
// Piper voices ("kiv"), the cloud voice ("elevenlabs") or the system voice
// (espeak-ng, any other engine key). Sentences of a streamed reply queue
// and play one after another; `speak` says one whole text; `stop` silences
// everything. Every member is used on the main thread; synthesis runs on a
// worker thread of its own and hands its audio back through the main queue.
class TTSManager {
public:
    static constexpr std::size_t levelCount = 40;
    static constexpr const char* defaultElevenLabsVoice = "21m00Tcm4TlvDq8ikWAM";
    static constexpr const char* logSubsystem = "TTS";

    using Levels = std::array<float, levelCount>;
    // WAV bytes of `text` in the voice `agentID`, or nothing.
    using PiperSynthesis = std::function<std::optional<std::string>(const std::string& text, const std::string& agentID, float speed)>;
    // The audio of `text` in the cloud voice `voiceID`, or nothing (failures
    // are logged there). Runs on the synthesis thread; `cancelled` turns
    // true when `stop` ran meanwhile.
    using CloudSynthesis = std::function<std::optional<DecodedAudio>(
        const std::string& text, const std::string& voiceID, const std::function<bool()>& cancelled)>;

    struct Dependencies {
        AudioEngine& audioEngine;
        MainQueue& mainQueue;
        Scheduler& scheduler;
        PiperSynthesis piper;
        std::function<void()> loadPiperModels;
        CloudSynthesis cloud;
    };

    explicit TTSManager(Dependencies dependencies);
    ~TTSManager();
    TTSManager(const TTSManager&) = delete;
    TTSManager& operator=(const TTSManager&) = delete;

    // Settings read at every sentence or `speak`.
    std::string engine { "kiv" };
    std::string agentID { "vello" };
    std::string elevenLabsVoiceID { defaultElevenLabsVoice };
    std::string systemVoiceIdentifier;
    float rate { 0.52f };

    bool isSpeaking() const { return m_isSpeaking; }
    bool isProcessingQueue() const { return m_isProcessingQueue; }
    bool streamingDone() const { return m_streamingDone; }
    float audioLevel() const { return m_audioLevel; }
    const Levels& audioLevels() const { return m_audioLevels; }
    // Called on every change of `isSpeaking`.
    void setOnSpeakingChanged(std::function<void(bool)> callback) { m_onSpeakingChanged = std::move(callback); }

    void queueSentence(const std::string& text);
    void finishQueue();
    void stopQueue();
    void speak(const std::string& text);
    // As `speak`; `heard` runs once on the main thread when the sound has
    // played to its end, or with why it was not heard (no audio was made,
    // the sound device failed, it was stopped first).
    using Heard = std::function<void(Expected<void>)>;
    void speak(const std::string& text, Heard heard);
    void stop();

    void setSpeaking(bool speaking);

private:
    // Told once an utterance is over: nothing when it was heard to its
    // end, else why not.
    using Done = std::function<void(std::optional<std::string> notHeard)>;

    void runWorker(int generation);
    void endWorker(int generation);
    void speakWithEngine(const std::string& text, Done done, std::function<bool()> cancelled);
    void synthesizeElevenLabs(const std::string& text, Done done, std::function<bool()> cancelled);
    void synthesizePiper(const std::string& text, Done done, std::function<bool()> cancelled);
    void speakSystem(const std::string& text, Done done);
    void playSystemSpeech(const SystemSpeech& speech, std::size_t textCharacters, Done done);
    void playWAVData(const std::string& wav, Done done, std::function<bool()> cancelled);
    void startMetering();
    void stopMetering();
    void updateLevel(float level);
    void resetLevels();
    void play(PCMBuffer buffer, Done done, std::function<void()> ended);
    void finishPlayback(int stopGeneration, const Done& done, std::optional<std::string> notHeard);
    void onBackground(std::function<void()> work);
    void onMain(std::function<void()> task);

    AudioEngine& m_audioEngine;
    MainQueue& m_mainQueue;
    Scheduler& m_scheduler;
    PiperSynthesis m_piper;
    std::function<void()> m_loadPiperModels;
    CloudSynthesis m_cloud;
    // Set by `stop` for the requests already sent; each stop starts a new one.
    std::shared_ptr<std::atomic<bool>> m_cloudCancelled { std::make_shared<std::atomic<bool>>(false) };

    bool m_isSpeaking { false };
    bool m_isProcessingQueue { false };
    bool m_streamingDone { false };
    bool m_workerWaiting { false };
    float m_audioLevel { 0 };
    Levels m_audioLevels {};
    std::deque<float> m_levelHistory;
    Channel<std::string> m_sentenceQueue;
    // Bumped to cancel: a worker, a `speak` or a system utterance whose
    // number is no longer current has been cancelled.
    int m_workerGeneration { 0 };
    int m_speakGeneration { 0 };
    int m_systemGeneration { 0 };
    // Bumped by `stop`: completions of flushed playbacks leave the state alone.
    int m_stopGeneration { 0 };
    Clock::TimePoint m_speakStartTime {};
    bool m_firstMeterSeen { false };
    std::vector<ScheduledCall> m_wordLevels;
    std::function<void(bool)> m_onSpeakingChanged;

    std::shared_ptr<int> m_alive { std::make_shared<int>(0) };
    Channel<std::function<void()>> m_background;
    std::thread m_synthesisThread;
};

} // namespace kiv::voice
