#pragma once

#include "KivDesktop/Core/BackgroundWork.h"

// moc cannot read the standard library's concepts that this reaches.
#ifndef Q_MOC_RUN
#include "KivChat/Attachment.h"
#endif

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <cstddef>
#include <string_view>
#include <vector>

class QMimeData;

namespace kiv::voice {
class AudioEngine;
class VoiceObserving;
}

namespace kiv::desktop {

class DesktopState;
class DrawerDrop;
class MessageSendPath;

// What the workbench's message input row works with: the window's pending
// attachments as chips, the send through the shell's send path, files picked
// or dropped (read off the main thread, appended on it), the voice toggles
// and the microphone's four bands for the level meter. Main thread only.
class MessageInputRowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList chips READ chips NOTIFY chipsChanged)
    Q_PROPERTY(int pendingCount READ pendingCount NOTIFY chipsChanged)
    Q_PROPERTY(QObject* voice READ voiceObject CONSTANT)
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)
    Q_PROPERTY(int maxDraftCharacters READ maxDraftCharacters CONSTANT)
    // Asked once, after the onboarding: the row takes the keyboard as soon
    // as it shows, and says so with keyboardTaken().
    Q_PROPERTY(bool wantsKeyboard READ wantsKeyboard NOTIFY wantsKeyboardChanged)

public:
    static constexpr int kMaxDraftCharacters = 100'000;
    static constexpr std::size_t kMaxPendingAttachments = 20;
    static constexpr std::string_view kTooLongNotice = "Message too long — trimmed.";
    static constexpr std::string_view kTooManyNotice = "Too many attachments.";

    struct Dependencies {
        DesktopState& state;
        DrawerDrop& drop;
        MessageSendPath& sendPath;
        voice::VoiceObserving& voice;
        voice::AudioEngine& audio;
        MainQueue& mainQueue;
    };

    explicit MessageInputRowModel(Dependencies dependencies, QObject* parent = nullptr);

    QVariantList chips() const;
    int pendingCount() const;
    QObject* voiceObject() const;
    QString notice() const { return m_notice; }
    int maxDraftCharacters() const { return kMaxDraftCharacters; }
    bool wantsKeyboard() const { return m_wantsKeyboard; }
    void askForKeyboard();
    Q_INVOKABLE void keyboardTaken();

    Q_INVOKABLE bool canSend(const QString& draft) const;
    // Sends the trimmed draft with the pending attachments; false when there
    // is nothing to send, and then nothing changes.
    Q_INVOKABLE bool submit(const QString& draft);
    // Escape: ends the reply in progress; false when there is none, so the
    // key goes on to whatever else it closes.
    Q_INVOKABLE bool stopReply();
    Q_INVOKABLE void removeAttachment(const QString& id);
    // The draft cut to the limit, with the notice when it was cut.
    Q_INVOKABLE QString limitedDraft(const QString& draft);
    Q_INVOKABLE void attachFiles(const QList<QUrl>& urls);
    // The microphone's four smoothed band levels.
    Q_INVOKABLE QVariantList bands() const;

    bool handleDrop(const QMimeData& mime);

Q_SIGNALS:
    void chipsChanged();
    void noticeChanged();
    void wantsKeyboardChanged();

private:
    void append(std::vector<chat::Attachment> attachments);
    void setNotice(std::string_view notice);
    // Only when it is the notice shown.
    void clearNotice(std::string_view notice);

    Dependencies m_deps;
    BackgroundWork m_work;
    QString m_notice;
    bool m_wantsKeyboard { false };
};

} // namespace kiv::desktop
