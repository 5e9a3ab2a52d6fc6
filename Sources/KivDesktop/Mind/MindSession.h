#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivInAppGateway/InAppGateway.h"
#include "KivMindCore/BrainStatsSnapshot.h"
#include "KivMindCore/ZuZActionsClient.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QObject>
#include <QString>

#include <set>

namespace kiv::mind {

class DaREvuDediziz;

// What the Mind app keeps beyond any one page: the hero statistics with the
// times of the last passes, and the reflect and dream row's runs. A pass
// started from a page ends, and is recorded, after the page has gone; the
// assistant's control reports the total the hero shows. Main thread only.
class MindSession : public QObject {
    Q_OBJECT

public:
    struct Services {
        desktop::InAppGateway gateway;
        MainQueue& mainQueue;
        Scheduler& scheduler;
        defaults::UserDefaults settings;
        notify::NotificationCenter& center;
        DaREvuDediziz& control;
    };

    explicit MindSession(Services services, QObject* parent = nullptr);
    ~MindSession() override;

    BrainStatsSnapshot& snapshot() { return m_snapshot; }
    ZuZActionsClient& actions() { return m_actions; }

    // The hero statistics poll while any page shows its hero block; they
    // are also read when the brain comes up and at each read of the
    // assistant's control, so its count is the store's whether a page has
    // shown or not.
    void setHeroShown(const QObject* page, bool shown);
    void setBrainRunning(bool running);

Q_SIGNALS:
    void statsChanged();
    void actionsChanged();
    // The assistant's requests through the app's control.
    void searchRequested(const QString& query);
    void refreshRequested();

private:
    void report();
    void updatePolling();

    Services m_services;
    BrainStatsSnapshot m_snapshot;
    ZuZActionsClient m_actions;
    std::set<const QObject*> m_heroShownBy;
    bool m_brainRunning { false };
    notify::ObserverToken m_queries;
    notify::ObserverToken m_refreshes;
};

} // namespace kiv::mind
