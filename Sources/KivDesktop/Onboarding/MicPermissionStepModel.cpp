#include "KivDesktop/Onboarding/MicPermissionStepModel.h"

#include "KivDesktop/Onboarding/MediaPermission.h"
#include "KivDesktop/Onboarding/OnboardingStateModel.h"

#include <QPointer>

namespace kiv::desktop {

MicPermissionStepModel::MicPermissionStepModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(dependencies)
{
    // A microphone plugged in, or a sound server started or gone: the step
    // reads its words again, and after a refusal asks again rather than
    // keep saying what no longer holds.
    m_deps.permission.watchDevices(*this, [this] {
        if (m_refused) {
            m_refused = false;
            m_asked = false;
        }
        Q_EMIT changed();
    });
}

// The answer may come on any thread, and after the step is gone: the flow
// moves on from the main thread, through the state, which outlives the step.
bool MicPermissionStepModel::noSoundServer() const
{
    return !m_deps.permission.soundServerAnswers();
}

QString MicPermissionStepModel::primaryLabel() const
{
    if (m_refused || noSoundServer())
        return QStringLiteral("Continue");
    return m_asked ? QStringLiteral("Continuing…") : QStringLiteral("Use the microphone");
}

QString MicPermissionStepModel::notice() const
{
    // Read now, not kept from a refusal: the server may have come or gone
    // since. With none answering there is nothing to ask, so it is said
    // before any press.
    if (noSoundServer())
        return QString::fromUtf8(kNoSoundServerNotice.data(), static_cast<qsizetype>(kNoSoundServerNotice.size()));
    if (!m_refused)
        return {};
    return QString::fromUtf8(kNoMicrophoneNotice.data(), static_cast<qsizetype>(kNoMicrophoneNotice.size()));
}

QString MicPermissionStepModel::subtitle() const
{
    return noSoundServer() ? QStringLiteral("Voice waits for a sound server.") : QStringLiteral("Vello hears you when you talk.");
}

void MicPermissionStepModel::allow()
{
    if (m_refused || noSoundServer()) {
        m_deps.state.advance();
        return;
    }
    if (m_asked)
        return;
    m_asked = true;
    Q_EMIT changed();
    QPointer<OnboardingStateModel> state(&m_deps.state);
    QPointer<MicPermissionStepModel> self(this);
    m_deps.permission.requestAudioAccess([state, self, &mainQueue = m_deps.mainQueue](bool granted) {
        mainQueue.post([state, self, granted] {
            if (!granted && self) {
                self->m_refused = true;
                Q_EMIT self->changed();
                return;
            }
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
