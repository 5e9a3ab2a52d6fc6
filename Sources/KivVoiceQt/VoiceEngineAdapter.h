#pragma once

#include "KivVoice/VoiceControls.h"
#include "KivVoice/VoiceEngine.h"
#include "KivVoiceQt/VoiceObserving.h"

#include <string>

namespace kiv::voice {

class VoiceEngineState;

// The desktop's one mirror of the voice engine: the engine's state as the
// three activity flags, its two mutes and its last reply, each change
// delivered on a later turn of the main event loop in the order the engine
// made them (never inside the engine's own call), and the toggles and
// start-up calls carried out on the engine. A new adapter shows false and
// "" until the event loop has run once. Main thread only.
class VoiceEngineAdapter final : public VoiceObserving {
    Q_OBJECT

public:
    VoiceEngineAdapter(VoiceEngine& engine, VoiceEngineState& state, QObject* parent = nullptr);

    bool isListening() const override { return m_flags.isListening; }
    bool isSpeaking() const override { return m_flags.isSpeaking; }
    bool isMicMuted() const override { return m_isMicMuted; }
    bool isSpeakerMuted() const override { return m_isSpeakerMuted; }
    bool isThinking() const override { return m_flags.isThinking; }
    QString lastAssistantUtterance() const override { return m_lastUtterance; }
    QString micNotice() const override { return m_micNotice; }
    void toggleListening() override;
    void toggleSpeaking() override { controls::toggleSpeaking(m_engine); }

    void bootMuted() { controls::bootMuted(m_engine); }
    void activate(const std::string& agentID) { m_engine.activate(agentID); }

private:
    void applyState(const VoiceState& state);
    void applyMicMuted(const bool& muted);
    void applySpeakerMuted(const bool& muted);
    void applyUtterance(const QString& text);

    VoiceEngine& m_engine;
    VoiceActivityFlags m_flags;
    bool m_isMicMuted { false };
    bool m_isSpeakerMuted { false };
    QString m_lastUtterance;
    QString m_micNotice;
};

// The walkie-talkie window's smaller mirror: listening, speaking and the
// two mutes, delivered like the adapter's, and a microphone toggle that only
// flips the engine's microphone mute (an unmute with nothing to hear from
// is refused). Main thread only.
class VoiceEngineAdapterShim final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isListening READ isListening NOTIFY voiceChanged)
    Q_PROPERTY(bool isSpeaking READ isSpeaking NOTIFY voiceChanged)
    Q_PROPERTY(bool isMicMuted READ isMicMuted NOTIFY voiceChanged)
    Q_PROPERTY(bool isSpeakerMuted READ isSpeakerMuted NOTIFY voiceChanged)

public:
    VoiceEngineAdapterShim(VoiceEngine& engine, VoiceEngineState& state, QObject* parent = nullptr);

    bool isListening() const { return m_flags.isListening; }
    bool isSpeaking() const { return m_flags.isSpeaking; }
    bool isMicMuted() const { return m_isMicMuted; }
    bool isSpeakerMuted() const { return m_isSpeakerMuted; }
    // Why the microphone stayed muted, or "" when it flipped.
    Q_INVOKABLE QString toggleListening();

Q_SIGNALS:
    void voiceChanged();

private:
    VoiceEngine& m_engine;
    VoiceActivityFlags m_flags;
    bool m_isMicMuted { false };
    bool m_isSpeakerMuted { false };
};

} // namespace kiv::voice
