#pragma once

#include "KivBase/MainQueue.h"

#include <QObject>
#include <QString>

namespace kiv::desktop {

class MediaPermission;
class OnboardingStateModel;

// The microphone step: one request for capture access, after which the
// flow moves on whatever the answer; "Not now" moves on without asking.
// Main thread only.
class MicPermissionStepModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool asked READ asked NOTIFY changed)
    Q_PROPERTY(QString primaryLabel READ primaryLabel NOTIFY changed)

public:
    struct Dependencies {
        OnboardingStateModel& state;
        MediaPermission& permission;
        MainQueue& mainQueue;
    };

    explicit MicPermissionStepModel(Dependencies dependencies, QObject* parent = nullptr);

    bool asked() const { return m_asked; }
    QString primaryLabel() const { return m_asked ? QStringLiteral("Continuing…") : QStringLiteral("Allow microphone"); }

    Q_INVOKABLE void allow();
    Q_INVOKABLE void notNow();

Q_SIGNALS:
    void changed();

private:
    Dependencies m_deps;
    bool m_asked { false };
};

} // namespace kiv::desktop
