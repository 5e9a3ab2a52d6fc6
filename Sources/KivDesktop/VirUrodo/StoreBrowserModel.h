#pragma once

#include "KivBase/Scheduler.h"
#include "KivBase/Subscription.h"
#include "KivDesktop/VirUrodo/StoreBrowserRules.h"
#include "KivNotifications/NotificationCenter.h"

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv {
class MainQueue;
}
namespace kiv::appkit {
class KivAppRegistry;
}

namespace kiv::desktop::virurodo {

class FollowedModules;
class StoreCatalogue;
class VirUrodoAppControl;

// The store's catalogue refetch when a store view is shown: at most once a
// minute, unless the user or the assistant asks. One per program.
class CatalogueRefetchPolicy {
public:
    static constexpr std::chrono::seconds kShowInterval { 60 };

    explicit CatalogueRefetchPolicy(const Clock& clock)
        : m_clock(clock)
    {
    }
    // Whether a view just shown refetches; a yes counts as a fetch.
    bool fetchOnShow();
    // A fetch asked for: counts for the next view shown.
    void fetched() { m_last = m_clock.now(); }

private:
    const Clock& m_clock;
    std::optional<Clock::TimePoint> m_last;
};

// The model behind one Mods app view: the refresh that gathers every module
// the store knows from the app registry and the catalogue, the tab, the
// search and the filter bucket, and the shown tab's filtered modules as the
// rows of the grid. It follows the registry's installed-apps notices (one
// refresh 0.4 s after the last of a burst), a pushed catalogue (refetch,
// then refresh) and the control's notices, and publishes its state to the
// app's control. Main thread only.
class StoreBrowserModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString tab READ tab NOTIFY tabChanged)
    Q_PROPERTY(QVariantList tabs READ tabs NOTIFY tabsChanged)
    Q_PROPERTY(int tabBarMaxWidth READ tabBarMaxWidth NOTIFY tabBarMaxWidthChanged)
    Q_PROPERTY(bool devMode READ devMode NOTIFY devModeChanged)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(QString filterBucket READ filterBucket NOTIFY filterBucketChanged)
    Q_PROPERTY(QStringList buckets READ buckets NOTIFY bucketsChanged)
    Q_PROPERTY(QString hoveredID READ hoveredID NOTIFY hoveredIDChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int totalCount READ totalCount NOTIFY totalCountChanged)
    Q_PROPERTY(bool showsEmptyState READ showsEmptyState NOTIFY showsEmptyStateChanged)
    Q_PROPERTY(QString emptyIcon READ emptyIcon NOTIFY emptyIconChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY emptyTextChanged)

public:
    static constexpr std::chrono::milliseconds kInstalledAppsDebounce { 400 };
    static constexpr const char* kDidPushCatalogNotification = "kiv.virurodo.didPushCatalog";
    // Names are cut to this many characters in the views.
    static constexpr std::size_t kMaxShownNameCharacters = 80;

    enum Role {
        moduleIDRole = Qt::UserRole + 1,
        nameRole,
        iconRole,
        visibilityRole,
        installedRole,
        placeholderRole,
    };

    struct Dependencies {
        appkit::KivAppRegistry& registry;
        StoreCatalogue& catalogue;
        FollowedModules& followed;
        VirUrodoAppControl& control;
        notify::NotificationCenter& center;
        MainQueue& mainQueue;
        Scheduler& scheduler;
        CatalogueRefetchPolicy& refetch;
        // Developer mode, read afresh at each use.
        std::function<bool()> devMode;
    };

    // Shown: refreshes at once and, unless the catalogue was fetched in the
    // last minute, refetches it and refreshes again.
    explicit StoreBrowserModel(Dependencies dependencies, QObject* parent = nullptr);
    ~StoreBrowserModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString tab() const;
    QVariantList tabs() const;
    int tabBarMaxWidth() const { return virurodo::tabBarMaxWidth(m_devMode); }
    bool devMode() const { return m_devMode; }
    QString searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString& query);
    QString filterBucket() const;
    QStringList buckets() const;
    QString hoveredID() const;
    int count() const { return static_cast<int>(m_rows.size()); }
    int totalCount() const { return static_cast<int>(m_gathered.modules.size()); }
    bool showsEmptyState() const;
    QString emptyIcon() const;
    QString emptyText() const;

    // By key; an unknown key changes nothing.
    Q_INVOKABLE void selectTab(const QString& key);
    // By label; an unknown label changes nothing.
    Q_INVOKABLE void chooseBucket(const QString& label);
    // The tile under the pointer, or none with an empty id.
    Q_INVOKABLE void hover(const QString& id);
    // The user's refresh: refetches the catalogue, then refreshes.
    Q_INVOKABLE void refresh();

    // Gathers the registry's and the catalogue's modules and applies them.
    void refreshModules();
    const GatheredModules& gathered() const { return m_gathered; }
    const std::vector<StoreModule>& rows() const { return m_rows; }
    StoreTab currentTab() const { return m_tab; }

Q_SIGNALS:
    void tabChanged();
    void tabsChanged();
    void tabBarMaxWidthChanged();
    void devModeChanged();
    void searchQueryChanged();
    void filterBucketChanged();
    void bucketsChanged();
    void hoveredIDChanged();
    void countChanged();
    void totalCountChanged();
    void showsEmptyStateChanged();
    void emptyIconChanged();
    void emptyTextChanged();

private:
    void observe();
    void refetchCatalogue();
    void scheduleDebouncedRefresh();
    void setTab(StoreTab tab);
    void setHovered(std::optional<std::string> id);
    // Recomputes the shown rows from the stored state (and developer mode).
    void recompute();
    void publishSnapshot();

    Dependencies m_dependencies;
    GatheredModules m_gathered;
    std::vector<StoreModule> m_rows;
    StoreTab m_tab { StoreTab::yours };
    FilterBucket m_bucket { FilterBucket::all };
    QString m_searchQuery;
    std::optional<std::string> m_hovered;
    bool m_devMode { false };
    // Only the newest catalogue refetch refreshes when it lands.
    std::uint64_t m_refetchGeneration { 0 };
    ScheduledCall m_debounce;
    std::vector<Subscription> m_observers;
    // Dropped first in the destructor: a refetch landing later reaches nothing.
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

} // namespace kiv::desktop::virurodo
