/*
 * Turns the build notices into one flag for QML: a start raises it at once, and a completion or
 * failure lowers it after kEndLinger. The callbacks arrive on the main queue and reach the object
 * through a weak pointer, so one delivered after destruction does nothing.
 */
#include "KivChatViews/ForgeActivity.h"

#include "KivChat/ForgeNotices.h"

namespace kiv::chat {

ForgeActivity::ForgeActivity(Scheduler& scheduler, notify::NotificationCenter& notifications, MainQueue& mainQueue, QObject* parent)
    : QObject(parent)
    , m_scheduler(scheduler)
    , m_notifications(notifications)
    , m_mainQueue(mainQueue)
    , m_self(std::make_shared<ForgeActivity*>(this))
{
}

ForgeActivity::~ForgeActivity()
{
    m_observers.clear();
    m_self.reset();
}

void ForgeActivity::wireForgeBridge()
{
    // Registering again would add a second set of observers for the same notices.
    if (!m_observers.empty())
        return;
    std::weak_ptr<ForgeActivity*> self = m_self;
    m_observers.push_back(m_notifications.addObserver(
        std::string(forge::kStarted),
        [self](const notify::Notification&) {
            if (auto alive = self.lock())
                (*alive)->setForgeActive(true);
        },
        m_mainQueue));
    for (auto end : { forge::kCompleted, forge::kFailed })
        m_observers.push_back(m_notifications.addObserver(
            std::string(end),
            [self](const notify::Notification&) {
                if (auto alive = self.lock())
                    (*alive)->endSoon();
            },
            m_mainQueue));
}

void ForgeActivity::endSoon()
{
    // The new call takes the place of a pending one: ends at 0 and 400 ms lower the flag at 1000
    // ms, not at 600.
    m_ending = m_scheduler.schedule(kEndLinger, [this] { setForgeActive(false); });
}

void ForgeActivity::setForgeActive(bool active)
{
    if (m_forgeActive == active)
        return;
    m_forgeActive = active;
    Q_EMIT forgeActiveChanged();
}

} // namespace kiv::chat

#include "moc_ForgeActivity.cpp"
