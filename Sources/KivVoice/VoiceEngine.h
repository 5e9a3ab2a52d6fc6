#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivBase/Subscription.h"
#include "KivUserDefaults/UserDefaults.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::http {
class HttpClient;
}
namespace kiv::notify {
class NotificationCenter;
}

namespace kiv::voice {

class AudioEngine;
class SpeechRecognizer;
class TTSManager;

enum class VoiceState {
    idle,
    listening,
    thinking,
    speaking,
};

std::string_view voiceStateName(VoiceState state);
std::optional<VoiceState> voiceStateFrom(std::string_view name);

// The published user-interface state of the voice conversation.
struct VoiceEngineUI {
    VoiceState state { VoiceState::idle };
    bool isActive { false };
    // Replies are read and published but not spoken.
    bool isMuted { false };
    // The engine never re-arms listening by itself.
    bool isMicMuted { false };
};

// Where the voice turn reaches the local gateway, read afresh for each turn.
struct GatewayAccess {
    // "http://127.0.0.1:<port>".
    std::string baseURL;
    // Sent as a bearer token when present; never logged.
    std::optional<std::string> token;
};

// Headphone and media keys: the platform layer calls the handler, on any
// thread, for play, pause and toggle.
class RemoteCommandCenter {
public:
    virtual ~RemoteCommandCenter() = default;
    virtual void setHandler(std::function<void()> onCommand) = 0;
};

// One hands-free voice conversation with one agent at a time: the state
// machine (idle, listening, thinking, speaking) around the speech
// recognizer, the speech output and the audio engine; each finished
// utterance becomes a turn streamed from the local gateway and spoken
// sentence by sentence, or, in workbench and chamber modes, is only
// published. Every change of state goes through `transition`. Main thread
// only; the work it starts reports back through the main queue.
class VoiceEngine {
public:
    static constexpr std::string_view kLogSubsystem = "Voice";
    static constexpr std::string_view kVoiceConfigSaved = "kiv.agent.voiceConfigSaved";
    static constexpr std::string_view kUseGlobalKey = "ai.qavo.kiv.voice.useGlobal";
    static constexpr std::string_view kGlobalEngineKey = "ai.qavo.kiv.voice.engine";
    static constexpr std::string_view kGlobalElevenLabsVoiceKey = "ai.qavo.kiv.voice.elevenLabsVoiceID";
    static constexpr std::string_view kGlobalSystemVoiceKey = "ai.qavo.kiv.voice.systemVoiceIdentifier";
    static constexpr std::string_view kGlobalPiperVoiceKey = "ai.qavo.kiv.voice.piperVoiceID";
    static constexpr std::chrono::milliseconds kRearmPoll { 50 };
    static constexpr int kRearmMaxPolls = 5;
    static constexpr std::chrono::milliseconds kActivateListenDelay { 300 };
    static constexpr std::chrono::milliseconds kSpeechWaitPoll { 100 };
    static constexpr int kSpeechWaitLimit = 600;
    static constexpr std::chrono::seconds kGatewayTimeout { 60 };
    // A reply stream past this much text ends the turn with what came so far.
    static constexpr std::size_t kMaxReplyBytes = 1024 * 1024;

    struct AgentVoiceConfig {
        std::string voiceEngine;
        std::string piperVoiceID;
        std::string elevenLabsVoiceID;
        std::string systemVoiceIdentifier;
    };
    // Answers on the main thread, with nothing for an unknown agent.
    using AgentVoiceResolver
        = std::function<void(const std::string& agentID, std::function<void(std::optional<AgentVoiceConfig>)> answer)>;

    // What observers are told changed.
    enum class Field {
        state,
        isActive,
        isMuted,
        isMicMuted,
        activeAgentID,
        lastUserTranscript,
        lastAssistantResponse,
        autoListen,
        voiceChatTrigger,
    };

    struct Dependencies {
        TTSManager& tts;
        SpeechRecognizer& speech;
        AudioEngine& audio;
        MainQueue& mainQueue;
        Scheduler& scheduler;
        // The standard settings, for the global voice override.
        defaults::UserDefaults settings;
        notify::NotificationCenter& center;
        const http::HttpClient& http;
        std::function<GatewayAccess()> gateway;
        // None when the platform offers no media keys.
        RemoteCommandCenter* remoteCommands { nullptr };
    };

    explicit VoiceEngine(Dependencies dependencies);
    ~VoiceEngine();
    VoiceEngine(const VoiceEngine&) = delete;
    VoiceEngine& operator=(const VoiceEngine&) = delete;

    void activate(const std::string& agentID);
    void deactivate();
    void transition(VoiceState to, std::string_view reason);
    void listen();
    void stopSpeaking();
    void handleOrbTap();
    bool consumeVoiceTrigger();
    void applyGlobalVoiceOverrideIfNeeded();
    // `done` runs when the voice has been written, or at once without a resolver.
    void applyAgentVoiceConfig(const std::string& agentID, std::function<void()> done = {});
    std::vector<float> currentAudioLevels();
    float peakAudioLevel() const { return m_peakAudioLevel; }

    // Called after each change, with the field that changed.
    void setObserver(std::function<void(Field)> observer) { m_observer = std::move(observer); }

    const VoiceEngineUI& ui() const { return m_ui; }
    VoiceState state() const { return m_ui.state; }
    bool isActive() const { return m_ui.isActive; }
    bool isMuted() const { return m_ui.isMuted; }
    bool isMicMuted() const { return m_ui.isMicMuted; }
    void setActive(bool value);
    void setMuted(bool value);
    void setMicMuted(bool value);

    const std::string& activeAgentID() const { return m_activeAgentID; }
    void setActiveAgentID(const std::string& id);
    const std::string& lastUserTranscript() const { return m_lastUserTranscript; }
    const std::string& lastAssistantResponse() const { return m_lastAssistantResponse; }
    bool autoListen() const { return m_autoListen; }
    void setAutoListen(bool value);
    std::int64_t voiceChatTrigger() const { return m_voiceChatTrigger; }
    void setVoiceChatTrigger(std::int64_t value);
    bool chamberMode { false };
    bool workbenchMode { false };
    AgentVoiceResolver agentVoiceResolver;

    TTSManager& tts() { return m_tts; }
    SpeechRecognizer& speech() { return m_speech; }
    AudioEngine& audio() { return m_audio; }

private:
    struct RearmTask;
    struct Turn;
    enum class StreamEvent;

    void handleTranscriptFinalized(const std::string& text);
    void processInput(const std::string& text);
    void routeToGateway(const std::string& text);
    void cancelStreamTask();
    void onStreamEvent(const std::shared_ptr<Turn>& turn, StreamEvent event, const std::string& value);
    void onTurnToken(Turn& turn, const std::string& piece);
    void endTurnStream(const std::shared_ptr<Turn>& turn);
    void waitForSilence(const std::shared_ptr<Turn>& turn);
    void finishTurn(const std::shared_ptr<Turn>& turn);
    void reapTurns();
    void rearmOnIdle(VoiceState old);
    void cancelRearm();
    void pollRearm(const std::shared_ptr<RearmTask>& task);
    void continueActivation(const std::string& agentID);
    void reapplyAgentVoice(const nlohmann::json& userInfo);
    void setupRemoteCommands();
    void onRemoteCommand();
    void publish(Field field);
    void setLastAssistantResponse(const std::string& text);

    TTSManager& m_tts;
    SpeechRecognizer& m_speech;
    AudioEngine& m_audio;
    MainQueue& m_mainQueue;
    Scheduler& m_scheduler;
    defaults::UserDefaults m_settings;
    notify::NotificationCenter& m_center;
    const http::HttpClient& m_http;
    std::function<GatewayAccess()> m_gateway;
    RemoteCommandCenter* m_remoteCommands;
    // Posted work and callbacks run only while this lives.
    std::shared_ptr<int> m_alive { std::make_shared<int>(0) };

    VoiceEngineUI m_ui;
    std::string m_activeAgentID { "vello" };
    std::string m_lastUserTranscript;
    std::string m_lastAssistantResponse;
    bool m_autoListen { true };
    std::int64_t m_voiceChatTrigger { 0 };
    bool m_triggerConsumed { false };
    float m_peakAudioLevel { 0 };

    std::shared_ptr<Turn> m_streamTask;
    // Cancelled turns whose reader thread may still be finishing.
    std::vector<std::shared_ptr<Turn>> m_endedTurns;
    std::shared_ptr<RearmTask> m_autoListenTask;
    // Cancelled re-arm tasks run out their waits and log that they were.
    std::vector<std::shared_ptr<RearmTask>> m_cancelledRearms;
    ScheduledCall m_activationListen;
    Subscription m_voiceConfigObserver;
    std::function<void(Field)> m_observer;
};

} // namespace kiv::voice
