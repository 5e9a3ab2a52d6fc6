/*
 * Keeps a copy of the installer's state for the view and runs the installation on a background
 * worker. Installer changes refresh the copy and emit a signal, and the end of a run decides
 * whether the onboarding flow moves on.
 */
#include "KivDesktop/Onboarding/OllamaInstallStepModel.h"

#include "KivDesktop/Onboarding/OnboardingStateModel.h"
#include "KivOnboarding/OnboardingText.h"

#include <QPointer>

namespace kiv::desktop {

OllamaInstallStepModel::OllamaInstallStepModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(dependencies)
    , m_shown(m_deps.installer.phase())
{
}

QString OllamaInstallStepModel::label() const
{
    return QString::fromStdString(onboarding::installStepRow(m_shown).label);
}

double OllamaInstallStepModel::fraction() const
{
    return onboarding::installStepRow(m_shown).fraction.value_or(-1);
}

void OllamaInstallStepModel::installerChanged()
{
    m_shown = m_deps.installer.phase();
    Q_EMIT changed();
}

void OllamaInstallStepModel::start()
{
    // The job may finish after this step is deleted, so the result goes through a QPointer, which
    // then reads null. The job itself captures only the installer, which must outlive it.
    QPointer<OllamaInstallStepModel> self(this);
    m_deps.work.run(
        [&installer = m_deps.installer] {
            installer.ensureInstalled();
            return installer.phase().phase;
        },
        [self](onboarding::OllamaInstaller::Phase phase) {
            if (self)
                self->finished(phase);
        });
}

// Only a run that ends ready moves the flow on; after a failure the
// footer's two buttons take over.
void OllamaInstallStepModel::finished(onboarding::OllamaInstaller::Phase phase)
{
    using Phase = onboarding::OllamaInstaller::Phase;
    // Refreshes the copy first, so the view shows the final phase even when the run failed.
    installerChanged();
    if (phase != Phase::ready && phase != Phase::alreadyInstalled)
        return;
    m_deps.state.setOllamaReady(true);
    m_deps.state.advanceLater(kReadyPause, OnboardingStateModel::Step::ollamaInstall);
}

void OllamaInstallStepModel::skip()
{
    m_deps.state.advance();
}

} // namespace kiv::desktop

#include "moc_OllamaInstallStepModel.cpp"
