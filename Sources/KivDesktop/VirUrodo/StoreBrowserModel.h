#pragma once

#include "KivBase/Scheduler.h"
#include "KivBase/Subscription.h"
#include "KivDesktop/VirUrodo/PublishedTabModel.h"
#include "KivDesktop/VirUrodo/StoreBrowserRules.h"
#include "KivDesktop/VirUrodo/TileActions.h"
#include "KivDesktop/VirUrodo/TileInstallStates.h"
#include "KivNotifications/NotificationCenter.h"

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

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
namespace kiv::appcontrol {
struct DockNavigationBridge;
}
namespace kiv::virurodo {
struct ModAdminBridge;
class ModuleSubmissionsStore;
class SoakWindowLedger;
}

namespace kiv::desktop::mods {

class FollowedModules;
class ReviewSummaries;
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
    // The store site changed (a push): the next view shown fetches.
    void stale() { m_last.reset(); }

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
    // Where the Store's modules are listed: why the catalogue could not be
    // fetched, while it could not; empty otherwise.
    Q_PROPERTY(QString catalogueNotice READ catalogueNotice NOTIFY catalogueNoticeChanged)
    Q_PROPERTY(QVariantMap preview READ preview NOTIFY previewChanged)
    Q_PROPERTY(QString notifyTargetID READ notifyTargetID NOTIFY notifyTargetIDChanged)
    Q_PROPERTY(QString detailSheetID READ detailSheetID NOTIFY detailSheetIDChanged)
    Q_PROPERTY(QObject* detail READ detail NOTIFY detailSheetIDChanged)
    Q_PROPERTY(QVariantList submissions READ submissions NOTIFY submissionsChanged)
    Q_PROPERTY(QVariantList published READ published NOTIFY publishedChanged)
    Q_PROPERTY(QString toastText READ toastText NOTIFY toastTextChanged)
    Q_PROPERTY(bool toastIsError READ toastIsError NOTIFY toastIsErrorChanged)
    Q_PROPERTY(bool canOpen READ canOpen CONSTANT)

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
        subscribedRole,
        badgeRole,
        badgeToneRole,
        priceRole,
        tooltipRole,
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
        ReviewSummaries& reviews;
        // Opening a module and deleting a draft; either slot may be empty.
        appcontrol::DockNavigationBridge& dock;
        // The catalogue install slot (may be empty) and the soak-window
        // ledger that picks its bundle and hears its outcome.
        virurodo::ModAdminBridge& bridge;
        virurodo::SoakWindowLedger& ledger;
        // The detail sheet's model for a module id and name; none without the store.
        std::function<QObject*(const std::string& id, const std::string& name)> makeDetail {};
        // The submission queue; none shows an empty one.
        virurodo::ModuleSubmissionsStore* submissions { nullptr };
        // This computer's published-modules tree; empty for none.
        std::string publishedRoot {};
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
    int tabBarMaxWidth() const { return mods::tabBarMaxWidth(m_devMode); }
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
    QString catalogueNotice() const { return m_catalogueNotice; }

    // By key; an unknown key changes nothing.
    Q_INVOKABLE void selectTab(const QString& key);
    // By label; an unknown label changes nothing.
    Q_INVOKABLE void chooseBucket(const QString& label);
    // The tile under the pointer, or none with an empty id.
    Q_INVOKABLE void hover(const QString& id);
    // The pointer left the tile: no focus, unless another tile took it since.
    Q_INVOKABLE void leave(const QString& id);
    // The pointer over the preview panel keeps the tile it came from in
    // focus, so the panel's "See" can be reached; leaving the panel ends it.
    Q_INVOKABLE void holdPreview(bool held);
    // The user's refresh: refetches the catalogue, then refreshes.
    Q_INVOKABLE void refresh();

    // A click on a tile: opens, installs, shows the notify-me popover or,
    // while an install of it runs, nothing.
    Q_INVOKABLE void tap(const QString& id);
    // The tile's context menu: [{action, label, symbol, destructive, enabled, tooltip}].
    Q_INVOKABLE QVariantList menuItems(const QString& id) const;
    Q_INVOKABLE void chooseMenuItem(const QString& id, const QString& action);
    // The notify-me popover's two buttons close it.
    Q_INVOKABLE void subscribe(const QString& id);
    Q_INVOKABLE void unsubscribe(const QString& id);
    Q_INVOKABLE void dismissNotify();
    // The preview's "See": the module's detail sheet.
    Q_INVOKABLE void openDetail(const QString& id);
    Q_INVOKABLE void closeDetail();
    // My Submissions: a pending submission's Withdraw.
    Q_INVOKABLE void withdraw(const QString& id);
    // The Published tab's re-scan.
    Q_INVOKABLE void refreshPublished();
    Q_INVOKABLE void dismissToast();

    QVariantMap preview() const;
    QString notifyTargetID() const;
    QString detailSheetID() const;
    QObject* detail() const { return m_detail; }
    // {id, displayName, icon, status, statusText, statusColor, date, note, description, withdrawable}.
    QVariantList submissions() const;
    // {id, displayName, targetAppId, stamp, files, fetchPath, trust, keyShort}.
    QVariantList published() const;
    QString toastText() const;
    bool toastIsError() const { return m_toast && m_toast->isError; }
    bool canOpen() const;
    const std::optional<InstallToast>& toast() const { return m_toast; }
    TileInstallStates& installStates() { return m_installStates; }

    // Installs the module's catalogue bundle as the soak-window ledger picks
    // it, showing each step on its tile and the result in the toast bar.
    void runCatalogInstall(const StoreModule& module);
    const StoreModule* moduleNamed(const std::string& id) const;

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
    void catalogueNoticeChanged();
    void previewChanged();
    void notifyTargetIDChanged();
    void detailSheetIDChanged();
    void submissionsChanged();
    void publishedChanged();
    void toastTextChanged();
    void toastIsErrorChanged();

private:
    void observe();
    void refetchCatalogue();
    void scheduleDebouncedRefresh();
    void setTab(StoreTab tab);
    void setHovered(std::optional<std::string> id);
    // Recomputes the shown rows from the stored state (and developer mode).
    void recompute();
    void publishSnapshot();
    void open(const std::string& id);
    void registryInstall(const StoreModule& module);
    void registryRemove(const StoreModule& module);
    void deleteDraft(const StoreModule& module);
    void showToast(std::optional<InstallToast> toast);
    bool hasCatalogueBundle(const std::string& id) const;
    bool installSlotFilled() const;
    void installEventArrived(const std::string& id, CatalogInstallEvent event);
    void rowsChanged();
    struct Badge {
        std::string text;
        // "orange", "green", "red"; empty without a badge.
        std::string tone;
    };
    Badge tileBadge(const std::string& id) const;
    std::string priceLine(const std::string& id) const;

    Dependencies m_dependencies;
    GatheredModules m_gathered;
    std::vector<StoreModule> m_rows;
    // The installed apps among Your Mods' tiles, whichever tab is shown.
    std::size_t m_installedTiles { 0 };
    StoreTab m_tab { StoreTab::yours };
    FilterBucket m_bucket { FilterBucket::all };
    QString m_searchQuery;
    QString m_catalogueNotice;
    std::optional<std::string> m_hovered;
    std::optional<std::string> m_lastLeft;
    bool m_previewHeld { false };
    std::optional<std::string> m_notifyTarget;
    std::optional<std::string> m_detailSheet;
    QObject* m_detail { nullptr };
    std::vector<PublishedBundle> m_published;
    std::optional<InstallToast> m_toast;
    TileInstallStates m_installStates;
    bool m_devMode { false };
    // Only the newest catalogue refetch refreshes when it lands.
    std::uint64_t m_refetchGeneration { 0 };
    ScheduledCall m_debounce;
    std::vector<Subscription> m_observers;
    // Dropped first in the destructor: a refetch landing later reaches nothing.
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
};

} // namespace kiv::desktop::mods
