#pragma once

#include "KivBase/Scheduler.h"
#include "KivSettings/LiveStatusPoller.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <chrono>
#include <functional>
#include <memory>

namespace kiv::settings {

// The Live Status section's state, made each time its body is built: the
// gateway's health and the coding-agent instances it lists, polled at once
// when the section is shown and 5 s after each poll ends while it stays
// shown. Hiding it ends the loop; a poll in flight is not sent again.
class LiveStatusSectionModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(bool online READ online NOTIFY statusChanged)
    Q_PROPERTY(QString statusLine READ statusLine NOTIFY statusChanged)
    Q_PROPERTY(int featureCount READ featureCount NOTIFY statusChanged)
    Q_PROPERTY(int localModelCount READ localModelCount NOTIFY statusChanged)
    Q_PROPERTY(QString healthyCount READ healthyCount NOTIFY statusChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY statusChanged)
    // {id, name, dot, active, heartbeat, completed, capabilities} per
    // instance, in the gateway's order.
    Q_PROPERTY(QVariantList instances READ instances NOTIFY statusChanged)
    Q_PROPERTY(QString onlineColor READ onlineColor CONSTANT)
    Q_PROPERTY(QString offlineColor READ offlineColor CONSTANT)

public:
    struct Services {
        Scheduler& scheduler;
        LiveStatusPoller& poller;
        // The time of day the heartbeats are aged against.
        std::function<std::chrono::system_clock::time_point()> wallClock;
        // The host the gateway was told to listen on; none: not known.
        std::function<std::string()> listenHost {};
    };

    explicit LiveStatusSectionModel(Services services, QObject* parent = nullptr);
    ~LiveStatusSectionModel() override;

    bool shown() const { return m_shown; }
    void setShown(bool shown);
    bool online() const { return m_status.online; }
    QString statusLine() const;
    int featureCount() const { return m_status.featureCount; }
    int localModelCount() const { return m_status.localModelCount; }
    QString healthyCount() const;
    QString emptyText() const;
    QVariantList instances() const;
    QString onlineColor() const;
    QString offlineColor() const;

Q_SIGNALS:
    void shownChanged();
    void statusChanged();

private:
    void poll();
    void take(const LiveStatusPoller::Result& result);

    Services m_services;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
    bool m_shown { false };
    ScheduledCall m_next;
    LiveStatusSection::BrainStatus m_status;
    std::vector<LiveStatusSection::HarnessInstance> m_instances;
};

} // namespace kiv::settings
