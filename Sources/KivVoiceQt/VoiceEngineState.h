#pragma once

#include "KivVoice/VoiceEngine.h"

#include <QObject>
#include <QString>

namespace kiv::voice {

// The voice conversation's published state for views and the desktop: the
// state, the active and mute flags, the agent, the last utterance and reply,
// each announced when the engine changes it. The mute flags and automatic
// listening are writable and write through to the engine. One per engine;
// it takes the engine's observer while it lives. Main thread only.
class VoiceEngineState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(bool isMuted READ isMuted WRITE setMuted NOTIFY isMutedChanged)
    Q_PROPERTY(bool isMicMuted READ isMicMuted WRITE setMicMuted NOTIFY isMicMutedChanged)
    Q_PROPERTY(bool autoListen READ autoListen WRITE setAutoListen NOTIFY autoListenChanged)
    Q_PROPERTY(QString activeAgentID READ activeAgentID NOTIFY activeAgentIDChanged)
    Q_PROPERTY(QString lastUserTranscript READ lastUserTranscript NOTIFY lastUserTranscriptChanged)
    Q_PROPERTY(QString lastAssistantResponse READ lastAssistantResponse NOTIFY lastAssistantResponseChanged)
    Q_PROPERTY(qint64 voiceChatTrigger READ voiceChatTrigger NOTIFY voiceChatTriggerChanged)

public:
    explicit VoiceEngineState(VoiceEngine& engine, QObject* parent = nullptr);
    ~VoiceEngineState() override;

    QString state() const { return QString::fromUtf8(voiceStateName(m_engine.state()).data()); }
    bool isActive() const { return m_engine.isActive(); }
    bool isMuted() const { return m_engine.isMuted(); }
    void setMuted(bool value) { m_engine.setMuted(value); }
    bool isMicMuted() const { return m_engine.isMicMuted(); }
    void setMicMuted(bool value) { m_engine.setMicMuted(value); }
    bool autoListen() const { return m_engine.autoListen(); }
    void setAutoListen(bool value) { m_engine.setAutoListen(value); }
    QString activeAgentID() const { return QString::fromStdString(m_engine.activeAgentID()); }
    QString lastUserTranscript() const { return QString::fromStdString(m_engine.lastUserTranscript()); }
    QString lastAssistantResponse() const { return QString::fromStdString(m_engine.lastAssistantResponse()); }
    qint64 voiceChatTrigger() const { return m_engine.voiceChatTrigger(); }

    Q_INVOKABLE void activate(const QString& agentID) { m_engine.activate(agentID.toStdString()); }
    Q_INVOKABLE void deactivate() { m_engine.deactivate(); }
    Q_INVOKABLE void listen() { m_engine.listen(); }
    Q_INVOKABLE void stopSpeaking() { m_engine.stopSpeaking(); }
    Q_INVOKABLE void handleOrbTap() { m_engine.handleOrbTap(); }
    Q_INVOKABLE bool consumeVoiceTrigger() { return m_engine.consumeVoiceTrigger(); }

Q_SIGNALS:
    void stateChanged();
    void isActiveChanged();
    void isMutedChanged();
    void isMicMutedChanged();
    void autoListenChanged();
    void activeAgentIDChanged();
    void lastUserTranscriptChanged();
    void lastAssistantResponseChanged();
    void voiceChatTriggerChanged();

private:
    void announce(VoiceEngine::Field field);

    VoiceEngine& m_engine;
};

} // namespace kiv::voice
