#pragma once

#include "KivBase/Scheduler.h"
#include "KivVoice/VoiceEngine.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::workbench {

// The voice engine as the bridge drives it.
class VoiceTurnEngine {
public:
    virtual ~VoiceTurnEngine() = default;
    virtual voice::VoiceState state() const = 0;
    virtual bool isSpeakerMuted() const = 0;
    virtual std::string lastUserTranscript() const = 0;
    virtual std::string activeAgentID() const = 0;
    virtual void transition(voice::VoiceState to, std::string_view reason) = 0;
};

// The speech output as the bridge feeds it.
class SentenceSpeaker {
public:
    virtual ~SentenceSpeaker() = default;
    virtual void queueSentence(const std::string& sentence) = 0;
    // No more sentences of this reply will come.
    virtual void finishQueue() = 0;
    // Still speaking or still working its queue.
    virtual bool isBusy() const = 0;
};

// What the bridge needs to know of the transcript's last message at the
// moment the transcript changed.
struct LastMessage {
    std::string id;
    bool isAssistant { false };
    bool isStreaming { false };
};

// A transcript message as the bridge reads it; the views are valid for the
// duration of the call that handed them out.
struct ReplyView {
    bool isStreaming { false };
    std::string_view content;
};

// Closes the loop between spoken turns and the workbench chat: each
// transcript the engine announces is sent as a desktop chat turn, the
// streamed reply is cut into sentences as it grows and queued for speech
// unless the speaker is muted, and the engine is moved through thinking and
// speaking to idle once the speech has drained. A typed turn's reply is
// spoken the same way. Main thread only; the end-of-speech polls run on the
// scheduler and end with the bridge.
class VoiceWorkbenchBridge {
public:
    static constexpr std::chrono::milliseconds kSpeechDrainPoll { 100 };
    static constexpr std::string_view kSurface = "desktop";

    struct Ports {
        VoiceTurnEngine& engine;
        SentenceSpeaker& speaker;
        Scheduler& scheduler;
        // Sends a desktop chat turn for the agent.
        std::function<void(const std::string& text, const std::string& agentID)> send;
        // The selected agent, when the desktop still has one to ask.
        std::function<std::optional<std::string>()> selectedAgent;
        // The message of an id, as it is now.
        std::function<std::optional<ReplyView>(std::string_view id)> message;
    };

    explicit VoiceWorkbenchBridge(Ports ports);
    VoiceWorkbenchBridge(const VoiceWorkbenchBridge&) = delete;
    VoiceWorkbenchBridge& operator=(const VoiceWorkbenchBridge&) = delete;

    // The engine's transcript counter has the value `counter`.
    void transcriptCounterChanged(std::int64_t counter);
    // The transcript changed; `last` is its last message then.
    void messagesChanged(const std::optional<LastMessage>& last);
    // The chat's streaming flag has the value `streaming`.
    void streamingChanged(bool streaming);

private:
    void follow(const std::string& id);
    void takeNewText();
    void speakSentences(std::string_view chunk, bool terminal);
    void speak(const std::string& sentence);
    void waitForSilence();

    Ports m_ports;
    std::int64_t m_lastTriggerSeen { 0 };
    std::optional<std::string> m_lastSpokenMessageID;
    // Bytes of the followed reply already handed to the cutter: a streamed
    // reply grows at its end, so the new part is found without counting the
    // whole reply again.
    std::size_t m_lastSpokenLength { 0 };
    std::string m_sentenceBuffer;
    // How far the buffer has been searched for a sentence end.
    std::size_t m_scanned { 0 };
    // The wait for the last finished reply's speech to drain; a reply that
    // starts meanwhile ends it, so an earlier reply's silence never ends a
    // later one.
    ScheduledCall m_silenceWait;
};

} // namespace kiv::workbench
