#pragma once

#include <QObject>
#include <QString>

namespace kiv::voice {

// What the desktop's views know of the voice conversation, whatever stands
// behind it: whether it listens, thinks or speaks, the two mutes with their
// toggles, and the last reply it produced. Every change is announced by
// `voiceChanged`. Main thread only.
class VoiceObserving : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isListening READ isListening NOTIFY voiceChanged)
    Q_PROPERTY(bool isSpeaking READ isSpeaking NOTIFY voiceChanged)
    Q_PROPERTY(bool isMicMuted READ isMicMuted NOTIFY voiceChanged)
    Q_PROPERTY(bool isSpeakerMuted READ isSpeakerMuted NOTIFY voiceChanged)
    Q_PROPERTY(bool isThinking READ isThinking NOTIFY voiceChanged)
    Q_PROPERTY(QString lastAssistantUtterance READ lastAssistantUtterance NOTIFY voiceChanged)
    // Why the microphone stayed off at its last click, until it turns on.
    Q_PROPERTY(QString micNotice READ micNotice NOTIFY voiceChanged)

public:
    using QObject::QObject;

    virtual bool isListening() const = 0;
    virtual bool isSpeaking() const = 0;
    virtual bool isMicMuted() const = 0;
    virtual bool isSpeakerMuted() const = 0;
    virtual bool isThinking() const = 0;
    virtual QString lastAssistantUtterance() const = 0;
    virtual QString micNotice() const { return {}; }

    Q_INVOKABLE virtual void toggleListening() = 0;
    Q_INVOKABLE virtual void toggleSpeaking() = 0;

Q_SIGNALS:
    void voiceChanged();
};

// For views shown where there is no voice engine: never changes, and its
// toggles do nothing.
class NoopVoiceObserver final : public VoiceObserving {
    Q_OBJECT

public:
    using VoiceObserving::VoiceObserving;

    bool isListening() const override { return false; }
    bool isSpeaking() const override { return false; }
    bool isMicMuted() const override { return false; }
    bool isSpeakerMuted() const override { return false; }
    bool isThinking() const override { return false; }
    QString lastAssistantUtterance() const override { return {}; }
    void toggleListening() override { }
    void toggleSpeaking() override { }
};

} // namespace kiv::voice
