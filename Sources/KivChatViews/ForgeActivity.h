#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivNotifications/NotificationCenter.h"

#include <QObject>

#include <chrono>
#include <memory>
#include <vector>

namespace kiv::chat {

// Whether a module build is running, as the live status strip needs it:
// true on a start notice, false a moment after the build completes or fails.
// Main thread only.
class ForgeActivity : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool forgeActive READ forgeActive NOTIFY forgeActiveChanged)

public:
    static constexpr std::chrono::milliseconds kEndLinger { 600 };

    ForgeActivity(Scheduler& scheduler, notify::NotificationCenter& notifications, MainQueue& mainQueue, QObject* parent = nullptr);
    ~ForgeActivity() override;

    bool forgeActive() const { return m_forgeActive; }

    // Registers the observers once; later calls keep them.
    Q_INVOKABLE void wireForgeBridge();

Q_SIGNALS:
    void forgeActiveChanged();

private:
    void setForgeActive(bool active);
    void endSoon();

    Scheduler& m_scheduler;
    notify::NotificationCenter& m_notifications;
    MainQueue& m_mainQueue;
    std::shared_ptr<ForgeActivity*> m_self;
    std::vector<notify::ObserverToken> m_observers;
    // A later end restarts the wait; the flag drops once, after the last.
    ScheduledCall m_ending;
    bool m_forgeActive { false };
};

} // namespace kiv::chat
