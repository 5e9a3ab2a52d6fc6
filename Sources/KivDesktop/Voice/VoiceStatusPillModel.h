#pragma once

#include <QFont>
#include <QObject>
#include <QString>

namespace kiv::desktop {

// What the voice status pill shows: the voice conversation's state and its
// microphone and speaker mute flags, which the voice engine writes here
// (idle and unmuted until it does), read as the status label and the tail
// of the last spoken reply. The tail's two-line cut at
// the head is laid out here, since a QML text elides a single line only.
// Main thread only.
class VoiceStatusPillModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSpeaking READ isSpeaking WRITE setSpeaking NOTIFY voiceChanged)
    Q_PROPERTY(bool isThinking READ isThinking WRITE setThinking NOTIFY voiceChanged)
    Q_PROPERTY(bool isListening READ isListening WRITE setListening NOTIFY voiceChanged)
    Q_PROPERTY(bool isMicMuted READ isMicMuted WRITE setMicMuted NOTIFY voiceChanged)
    Q_PROPERTY(bool isSpeakerMuted READ isSpeakerMuted WRITE setSpeakerMuted NOTIFY voiceChanged)
    Q_PROPERTY(QString lastAssistantUtterance READ lastAssistantUtterance WRITE setLastAssistantUtterance NOTIFY voiceChanged)
    Q_PROPERTY(QString label READ label NOTIFY voiceChanged)
    Q_PROPERTY(QString labelColor READ labelColor NOTIFY voiceChanged)
    Q_PROPERTY(QString speakingTail READ speakingTail NOTIFY voiceChanged)
    Q_PROPERTY(QString shownTail READ shownTail NOTIFY voiceChanged)

public:
    static constexpr int kTailFontSize = 12;
    static constexpr int kTailLines = 2;
    // The capsule's 480 points less its 14-point side padding.
    static constexpr double kTailTextWidth = 452;

    explicit VoiceStatusPillModel(QObject* parent = nullptr);

    bool isSpeaking() const { return m_isSpeaking; }
    bool isThinking() const { return m_isThinking; }
    bool isListening() const { return m_isListening; }
    bool isMicMuted() const { return m_isMicMuted; }
    bool isSpeakerMuted() const { return m_isSpeakerMuted; }
    QString lastAssistantUtterance() const { return m_lastUtterance; }
    void setSpeaking(bool value);
    void setThinking(bool value);
    void setListening(bool value);
    void setMicMuted(bool value);
    void setSpeakerMuted(bool value);
    void setLastAssistantUtterance(const QString& text);

    // Empty when there is no label or no tail.
    QString label() const;
    QString labelColor() const;
    QString speakingTail() const;
    // The tail as the capsule draws it: at most two lines, cut at the head.
    QString shownTail() const;

Q_SIGNALS:
    void voiceChanged();

private:
    template <typename T>
    void assign(T& field, const T& value);

    bool m_isSpeaking { false };
    bool m_isThinking { false };
    bool m_isListening { false };
    bool m_isMicMuted { false };
    bool m_isSpeakerMuted { false };
    QString m_lastUtterance;
    QFont m_tailFont;
};

} // namespace kiv::desktop
