#include "KivMind/MindSession.h"

#include "KivMindCore/DaREvuDediziz.h"

namespace kiv::mind {

MindSession::MindSession(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_snapshot({ m_services.gateway, m_services.mainQueue, m_services.scheduler, m_services.settings })
    , m_actions(m_services.gateway, m_services.mainQueue)
{
    m_snapshot.changed = [this] {
        report();
        Q_EMIT statsChanged();
    };
    m_actions.changed = [this] { Q_EMIT actionsChanged(); };
    // The hero card's footer moves as soon as a pass is carried out, not at
    // the next poll; a failed one is no last reflect or dream.
    m_actions.reflectFinished = [this] {
        if (m_actions.lastPassSucceeded())
            m_snapshot.recordReflectFinished();
    };
    m_actions.dreamFinished = [this] {
        if (m_actions.lastPassSucceeded())
            m_snapshot.recordDreamFinished();
    };
    m_queries = m_services.center.addObserver(std::string(DaREvuDediziz::kQueryNotification), [this](const notify::Notification& posted) {
        if (!posted.object.is_string())
            return;
        auto query = posted.object.get<std::string>();
        auto reported = m_services.control.snapshot();
        reported.lastQuery = query;
        m_services.control.setSnapshot(std::move(reported));
        Q_EMIT searchRequested(QString::fromStdString(query));
    });
    // Each read of the control asks the store again, so the next one is current.
    m_services.control.read = [this] { m_snapshot.refresh(); };
    m_refreshes = m_services.center.addObserver(std::string(DaREvuDediziz::kRefreshNotification), [this](const notify::Notification&) {
        m_snapshot.refresh();
        Q_EMIT refreshRequested();
    });
}

MindSession::~MindSession()
{
    m_services.control.read = {};
    m_snapshot.stopPolling();
}

void MindSession::setHeroShown(const QObject* page, bool shown)
{
    if (shown)
        m_heroShownBy.insert(page);
    else
        m_heroShownBy.erase(page);
    updatePolling();
}

// A brain that comes up is read at once, so the control counts the store
// before any page has shown.
void MindSession::setBrainRunning(bool running)
{
    if (running && !m_brainRunning)
        m_snapshot.refresh();
    m_brainRunning = running;
}

void MindSession::updatePolling()
{
    const bool poll = !m_heroShownBy.empty();
    if (poll == m_snapshot.isPolling())
        return;
    if (poll)
        m_snapshot.startPolling();
    else
        m_snapshot.stopPolling();
    Q_EMIT statsChanged();
}

void MindSession::report()
{
    const auto total = m_snapshot.stats().totalMemories;
    if (m_services.control.snapshot().count == total)
        return;
    auto reported = m_services.control.snapshot();
    reported.count = total;
    m_services.control.setSnapshot(std::move(reported));
}

} // namespace kiv::mind
