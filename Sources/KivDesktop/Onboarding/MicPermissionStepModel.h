#pragma once

#include "KivBase/MainQueue.h"

#include <QObject>
#include <QString>

#include <string_view>

namespace kiv::desktop {

class MediaPermission;
class OnboardingStateModel;

// The microphone step: one request for capture access, after which the
// flow moves on when access was given; when it was not (no microphone
// here), the step says so and moves on at the next press. With no sound
// server answering it says so at once and asks nothing. "Not now" moves on
// without asking. Sound devices that come or go after a refusal let the
// step ask again. Main thread only.
class MicPermissionStepModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool asked READ asked NOTIFY changed)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)
    // Why voice stays off: no sound server answers (said before any
    // press), or the request found no microphone; else empty.
    Q_PROPERTY(QString notice READ notice NOTIFY changed)
    // The card's promise, kept only where a sound server can keep it.
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed)

public:
    struct Dependencies {
        OnboardingStateModel& state;
        MediaPermission& permission;
        MainQueue& mainQueue;
    };

    explicit MicPermissionStepModel(Dependencies dependencies, QObject* parent = nullptr);

    static constexpr std::string_view kNoMicrophoneNotice
        = "No microphone was found, so voice stays off for now. Plug one in and turn voice on later in Settings \u2192 Voice.";
    static constexpr std::string_view kNoSoundServerNotice
        = "No sound server (PulseAudio or PipeWire) answered, so Kiv cannot hear a microphone and voice stays off for now. Start the "
          "sound server and turn voice on later in Settings \u2192 Voice.";

    bool asked() const { return m_asked; }
    // An answer is awaited: the button shows it and takes no press.
    bool waiting() const { return m_asked && !m_refused; }
    QString primaryLabel() const;
    QString notice() const;
    QString subtitle() const;

    Q_INVOKABLE void allow();
    Q_INVOKABLE void notNow();

Q_SIGNALS:
    void changed();

private:
    bool noSoundServer() const;

    Dependencies m_deps;
    bool m_asked { false };
    bool m_refused { false };
};

} // namespace kiv::desktop
