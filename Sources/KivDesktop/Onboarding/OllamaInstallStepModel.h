#pragma once

#include "KivDesktop/Core/BackgroundWork.h"
#include "KivOnboarding/OllamaInstaller.h"

#include <QObject>
#include <QString>

namespace kiv::desktop {

class OnboardingStateModel;

// The Ollama install step as its view shows it: the row of the installer's
// phase (label, bar fraction, failure text) and the run that makes sure a
// local server runs, on the coordinator's threads. A run that ends ready
// raises `ollamaReady` and moves the flow on 1.5 s later, unless the flow
// has left the step by then. Main thread only.
class OllamaInstallStepModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString label READ label NOTIFY changed)
    // The bar's fraction, used unclamped; -1 in the phases without one.
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)

public:
    static constexpr Scheduler::Delay kReadyPause { 1500 };

    struct Dependencies {
        OnboardingStateModel& state;
        onboarding::OllamaInstaller& installer;
        // The coordinator's: a run outlives the step that started it.
        BackgroundWork& work;
    };

    explicit OllamaInstallStepModel(Dependencies dependencies, QObject* parent = nullptr);

    QString label() const;
    double fraction() const;
    bool failed() const { return m_shown.phase == onboarding::OllamaInstaller::Phase::failed; }
    QString failure() const { return failed() ? QString::fromStdString(m_shown.failure) : QString(); }

    // The step came on screen; and the failure's "Retry", the same run again.
    Q_INVOKABLE void start();
    Q_INVOKABLE void retry() { start(); }
    // "Skip for now": on without `ollamaReady`.
    Q_INVOKABLE void skip();
    // The installer published a change.
    void installerChanged();

Q_SIGNALS:
    void changed();

private:
    void finished(onboarding::OllamaInstaller::Phase phase);

    Dependencies m_deps;
    onboarding::OllamaInstaller::InstallState m_shown;
};

} // namespace kiv::desktop
