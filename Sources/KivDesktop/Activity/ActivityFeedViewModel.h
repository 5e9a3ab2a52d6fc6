/*
 * Declares the state behind the Activity view and the ports it reads from. Most properties are
 * plain reads of one held `Figures` value and share a single change signal; the filter, search,
 * polling state and event count have signals of their own. QML calls `start` and `stop`, and in
 * between the feed's answers drive the private refresh methods, which replace the held values and
 * then signal.
 */
#pragma once

#include "ActivityEventListModel.h"
#include "KivActivityCore/ActivityFeedModel.h"
#include "KivActivityCore/ActivityPanels.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>

namespace kiv::settings {
class MeshDevicesApi;
class MeshRuntimeApi;
}

namespace kiv::activity {

// What one Activity view reads: the brain's gateway, the program's main
// queue and scheduler, the mesh, and the wall clock the status windows are
// measured on.
struct ActivityPorts {
    desktop::InAppGateway gateway {};
    // Borrowed, and required despite the null defaults: the view model's constructor dereferences
    // both this and the scheduler.
    MainQueue* mainQueue { nullptr };
    Scheduler* scheduler { nullptr };
    // Either mesh port may be null. Without the runtime the mesh counts as not running, and
    // without the devices no peers or events are read.
    std::shared_ptr<settings::MeshDevicesApi> meshDevices {};
    std::shared_ptr<settings::MeshRuntimeApi> meshRuntime {};
    // When empty, the view model puts the system clock in its place.
    std::function<std::chrono::system_clock::time_point()> now {};
};

// The Activity view's state: the held feed with its severity filter and
// search, the rows it shows, and every section's figures, recomputed after
// each poll that changed something and whenever the filter or search does.
// The view starts it when shown and stops it when it goes. Main thread.
class ActivityFeedViewModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The desktop's Activity app makes it.")
    Q_PROPERTY(kiv::activity::ActivityEventListModel* rows READ rows CONSTANT)
    Q_PROPERTY(QStringList filterLabels READ filterLabels CONSTANT)
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool polling READ polling NOTIFY pollingChanged)
    Q_PROPERTY(bool reachable READ reachable NOTIFY changed)
    Q_PROPERTY(int brainCount READ brainCount NOTIFY rowsChanged)
    Q_PROPERTY(int agentCount READ agentCount NOTIFY changed)
    Q_PROPERTY(int routerCount READ routerCount NOTIFY changed)
    Q_PROPERTY(int meshOnlineCount READ meshOnlineCount NOTIFY changed)
    Q_PROPERTY(QVariantList services READ services NOTIFY changed)
    Q_PROPERTY(QVariantList connectors READ connectors NOTIFY changed)
    Q_PROPERTY(QVariantList meshRows READ meshRows NOTIFY changed)
    Q_PROPERTY(QString memoriesText READ memoriesText NOTIFY changed)
    Q_PROPERTY(QString factsText READ factsText NOTIFY changed)
    Q_PROPERTY(QString streamsText READ streamsText NOTIFY changed)
    Q_PROPERTY(QVariantList zuzRows READ zuzRows NOTIFY changed)
    Q_PROPERTY(QStringList routerLines READ routerLines NOTIFY changed)
    Q_PROPERTY(QVariantList agents READ agents NOTIFY changed)
    Q_PROPERTY(bool meshPanelShown READ meshPanelShown NOTIFY changed)
    Q_PROPERTY(int meshKnownCount READ meshKnownCount NOTIFY changed)
    Q_PROPERTY(int meshEventCount READ meshEventCount NOTIFY changed)
    Q_PROPERTY(QVariantList meshPeers READ meshPeers NOTIFY changed)
    Q_PROPERTY(QVariantList meshEvents READ meshEvents NOTIFY changed)

public:
    explicit ActivityFeedViewModel(ActivityPorts ports, QObject* parent = nullptr);
    ~ActivityFeedViewModel() override;

    // Calling it again while polling is allowed and signals nothing new.
    Q_INVOKABLE void start();
    // Does nothing unless the feed is polling. The rows and figures already held stay as they are.
    Q_INVOKABLE void stop();

    // Points to a member, so it is valid as long as this object is. The property is constant
    // because the pointer stays the same while the model's contents change.
    ActivityEventListModel* rows() { return &m_rows; }
    QStringList filterLabels() const;
    QString filter() const;
    // Takes one of the texts in `filterLabels`; an unknown one changes nothing.
    void setFilter(const QString& label);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    bool polling() const { return m_feed.polling(); }
    bool reachable() const { return m_figures.reachable; }
    // The number of events that pass the filter and search, which can be larger than the number of
    // rows in the list.
    int brainCount() const { return m_brainCount; }
    int agentCount() const { return static_cast<int>(m_figures.agents.size()); }
    int routerCount() const { return m_figures.routerCount; }
    int meshOnlineCount() const { return m_figures.meshOnline; }
    QVariantList services() const { return m_figures.services; }
    QVariantList connectors() const { return m_figures.connectors; }
    QVariantList meshRows() const { return m_figures.meshRows; }
    QString memoriesText() const { return m_figures.memories; }
    QString factsText() const { return m_figures.facts; }
    QString streamsText() const { return m_figures.streams; }
    QVariantList zuzRows() const { return m_figures.zuzRows; }
    QStringList routerLines() const { return m_figures.routerLines; }
    QVariantList agents() const { return m_figures.agents; }
    // Peers that are offline count too, so with 3 known and none online the panel still shows.
    // Both numbers stay 0 while the mesh is not running.
    bool meshPanelShown() const { return m_figures.meshKnown > 0 || m_figures.meshEventCount > 0; }
    int meshKnownCount() const { return m_figures.meshKnown; }
    int meshEventCount() const { return m_figures.meshEventCount; }
    QVariantList meshPeers() const { return m_figures.meshPeers; }
    QVariantList meshEvents() const { return m_figures.meshEvents; }

Q_SIGNALS:
    void filterChanged();
    void searchTextChanged();
    void pollingChanged();
    // Concerns `brainCount`. Rows can change without it, for instance when a new event comes in as
    // an old one is trimmed and the number of matches stays the same.
    void rowsChanged();
    // Shared by the properties read from the held figures, so one change makes QML read them all
    // again.
    void changed();

private:
    // Everything the sections show, compared whole so an answer that
    // changed nothing redraws nothing.
    struct Figures {
        bool reachable { true };
        QString memories;
        QString facts;
        QString streams;
        QVariantList services;
        QVariantList connectors;
        QVariantList zuzRows;
        // Counts all routing decisions found, while `routerLines` holds the first ones up to a
        // limit.
        int routerCount { 0 };
        QStringList routerLines;
        QVariantList agents;
        int meshOnline { 0 };
        // All peers the mesh knows; `meshPeers` lists at most 12 of them.
        int meshKnown { 0 };
        int meshEventCount { 0 };
        QVariantList meshPeers;
        QVariantList meshEvents;
        QVariantList meshRows;
        // Being defaulted, it takes in a newly added field by itself. A field that differed on
        // each pass would make every answer count as a change.
        friend bool operator==(const Figures&, const Figures&) = default;
    };

    // Reads the feed and the mesh and changes no member; storing the result is left to the caller.
    Figures figures(std::chrono::system_clock::time_point now) const;
    MeshSummary meshSummary() const;
    // Adds the peer and event lists to `next`, whose other fields `figures` has already filled.
    void addMesh(Figures& next, std::chrono::system_clock::time_point now) const;
    // Runs on each answer of the feed, whether or not the poll succeeded, so the mesh is followed
    // even while the brain cannot be reached.
    void refresh();
    void refreshRows();

    // Must stay above `m_feed`, whose construction reads from it.
    ActivityPorts m_ports;
    ActivityEventListModel m_rows;
    SeverityFilter m_filter { SeverityFilter::all };
    QString m_searchText;
    // Kept to tell whether the count changed. It starts at 0, so a first pass without matches
    // sends no signal.
    int m_brainCount { 0 };
    // Filled in the constructor's body rather than its initialiser list, because building it reads
    // `m_feed`, which is constructed later.
    Figures m_figures;
    // Last, so its answers stop before the rest goes.
    ActivityFeedModel m_feed;
};

} // namespace kiv::activity
