#include "KivDesktop/Onboarding/MicPermissionStepModel.h"

#include "KivDesktop/Onboarding/MediaPermission.h"
#include "KivDesktop/Onboarding/OnboardingStateModel.h"

#include <QPointer>

namespace kiv::desktop {

MicPermissionStepModel::MicPermissionStepModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(dependencies)
{
}

// The answer may come on any thread, and after the step is gone: the flow
// moves on from the main thread, through the state, which outlives the step.
void MicPermissionStepModel::allow()
{
    if (m_asked)
        return;
    m_asked = true;
    Q_EMIT changed();
    QPointer<OnboardingStateModel> state(&m_deps.state);
    m_deps.permission.requestAudioAccess([state, &mainQueue = m_deps.mainQueue](bool) {
        mainQueue.post([state] {
            if (state)
                state->advance();
        });
    });
}

void MicPermissionStepModel::notNow()
{
    m_deps.state.advance();
}

} // namespace kiv::desktop

#include "moc_MicPermissionStepModel.cpp"
