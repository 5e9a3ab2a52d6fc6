/*
 * Keeps a main-thread copy of the setup agent's state for Qt properties. A change reported by the
 * agent is queued to show(), which copies the agent's getters into members and emits changed; the
 * property getters read only those copies. runFullSetup hands the agent's blocking calls to
 * m_work, and their completions come back through show().
 */
#include "KivDesktop/Onboarding/SetupConciergeModel.h"

#include <QMetaObject>
#include <QPointer>

namespace kiv::desktop {

using Stage = onboarding::SetupConciergeAgent::Stage;

SetupConciergeModel::SetupConciergeModel(onboarding::SetupConciergeAgent& agent, MainQueue& mainQueue, QObject* parent)
    : QObject(parent)
    , m_agent(agent)
    , m_work(mainQueue)
{
}

QString SetupConciergeModel::stage() const
{
    switch (m_state.stage) {
    case Stage::idle:
        return QStringLiteral("idle");
    case Stage::checkingSystem:
        return QStringLiteral("checkingSystem");
    case Stage::installingOllama:
        return QStringLiteral("installingOllama");
    case Stage::pullingModel:
        return QStringLiteral("pullingModel");
    case Stage::activatingModel:
        return QStringLiteral("activatingModel");
    case Stage::complete:
        return QStringLiteral("complete");
    case Stage::failed:
        return QStringLiteral("failed");
    }
    return {};
}

void SetupConciergeModel::agentChanged()
{
    // Queued even for a caller on this object's own thread, so show() never runs inside the
    // agent's call that reported the change.
    QMetaObject::invokeMethod(this, [self = QPointer<SetupConciergeModel>(this)] {
        if (self)
            self->show();
    }, Qt::QueuedConnection);
}

void SetupConciergeModel::show()
{
    m_state = m_agent.state();
    m_chosen = m_agent.chosenModelID();
    m_welcome = m_agent.welcomeMessage().value_or("");
    m_welcomeInFlight = m_agent.welcomeInFlight();
    Q_EMIT changed();
}

void SetupConciergeModel::runFullSetup(const QString& preferredModel)
{
    if (m_running)
        return;
    m_running = true;
    Q_EMIT changed();
    std::optional<std::string> preferred;
    if (!preferredModel.isEmpty())
        preferred = preferredModel.toStdString();
    if (m_agent.hasBundledBrain())
        m_work.run(
            [agent = &m_agent] {
                agent->generateWelcomeMessage();
                return true;
            },
            [this](bool) { show(); });
    m_work.run(
        [agent = &m_agent, preferred] {
            agent->runFullSetup(preferred);
            return true;
        },
        [this](bool) {
            // Cleared before show() emits changed, so its listeners already read running as false;
            // finished follows last, after a failed run as well, when the final state has been
            // copied.
            m_running = false;
            show();
            Q_EMIT finished();
        });
}

} // namespace kiv::desktop

#include "moc_SetupConciergeModel.cpp"
