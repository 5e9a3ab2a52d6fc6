/*
 * Keeps a grid of modules in step with the app registry, the catalogue and the user's choices. A
 * full refresh gathers the modules, derives the shown rows from them and then publishes a snapshot
 * to the app's control. A new search, bucket or followed set reuses the gathered modules and only
 * derives the rows again. Notices, fetches and the debounce timer come back through callbacks that
 * capture the model, so their handles live in its members, and a refetch also checks a shared
 * alive flag.
 */
#include "KivDesktop/VirUrodo/StoreBrowserModel.h"

#include "KivDesktop/VirUrodo/QtText.h"
#include "KivAppKit/KivAppRegistry.h"
#include "KivDesktop/Shell/DesktopApp.h"
#include "KivDesktop/VirUrodo/StoreCatalogue.h"
#include "KivDesktop/VirUrodo/VirUrodoAppControl.h"
#include "KivText/Text.h"
#include "KivVirUrodo/ModuleSubmissionsStore.h"

#include <QVariantMap>

#include <algorithm>

namespace kiv::desktop::mods {

namespace {

// The ellipsis counts towards the limit: a name of 80 characters stays whole, one of 81 becomes
// its first 79 and the ellipsis. Characters are counted by the text library, not as bytes, so the
// cut doesn't go by std::string length.
std::string shownName(const std::string& name)
{
    if (text::characterCount(name) <= StoreBrowserModel::kMaxShownNameCharacters)
        return name;
    return text::characterPrefix(name, StoreBrowserModel::kMaxShownNameCharacters - 1) + "…";
}

} // namespace

// With no fetch noted the answer is yes. After a fetch at 0 s, a view shown at 59 s gets no and
// leaves the mark alone, while one shown at 60 s gets yes and moves the mark to 60 s.
bool CatalogueRefetchPolicy::fetchOnShow()
{
    auto now = m_clock.now();
    if (m_last && now - *m_last < kShowInterval)
        return false;
    m_last = now;
    return true;
}

// The later initialisers read m_dependencies, not the moved-from parameter, which works because
// that member is declared before them. Seeding m_devMode here lets the first recompute skip the
// developer mode signals unless the mode has changed.
StoreBrowserModel::StoreBrowserModel(Dependencies dependencies, QObject* parent)
    : QAbstractListModel(parent)
    , m_dependencies(std::move(dependencies))
    , m_installStates(m_dependencies.scheduler, [this] { rowsChanged(); })
    , m_devMode(m_dependencies.devMode())
{
    observe();
    // Gathering comes before the refetch, so the view has rows from what is already known while
    // the fetch runs.
    refreshModules();
    if (m_dependencies.refetch.fetchOnShow())
        refetchCatalogue();
}

StoreBrowserModel::~StoreBrowserModel()
{
    *m_alive = false;
}

void StoreBrowserModel::observe()
{
    auto& center = m_dependencies.center;
    auto& queue = m_dependencies.mainQueue;
    m_observers.push_back(
        center.addObserver(appkit::KivAppRegistry::kInstalledAppsDidChange, [this](const auto&) { scheduleDebouncedRefresh(); }, queue));
    m_observers.push_back(center.addObserver(kDidPushCatalogNotification, [this](const auto&) { refetchCatalogue(); }, queue));
    if (m_dependencies.submissions)
        m_observers.push_back(m_dependencies.submissions->observe([this] { Q_EMIT submissionsChanged(); }));
    m_observers.push_back(center.addObserver(
        std::string(VirUrodoAppControl::kRefreshNotification), [this](const auto&) { refresh(); }, queue));
    m_observers.push_back(center.addObserver(
        std::string(VirUrodoAppControl::kSwitchTabNotification),
        [this](const notify::Notification& notice) {
            // The tab's key travels as the notice's object; a notice with anything but a string,
            // or with an unknown key, leaves the tab as it is.
            if (!notice.object.is_string())
                return;
            if (auto tab = tabFromKey(notice.object.get<std::string>()))
                setTab(*tab);
        },
        queue));
    m_observers.push_back(center.addObserver(
        std::string(VirUrodoAppControl::kSelectModuleNotification),
        [this](const notify::Notification& notice) {
            if (!notice.object.is_string())
                return;
            auto id = notice.object.get<std::string>();
            // The id is looked up among all gathered modules, not just the shown rows, so a module
            // hidden by the filter can still take the focus. An unknown id keeps the present one.
            if (std::ranges::any_of(m_gathered.modules, [&](const StoreModule& module) { return module.id == id; }))
                setHovered(id);
        },
        queue));
    m_observers.push_back(m_dependencies.catalogue.observeFetches([this] { refreshModules(); }));
    // Following changes which modules are listed but not what was gathered, so deriving the rows
    // again is enough.
    m_observers.push_back(m_dependencies.followed.observe([this] { recompute(); }));
}

// Skips the once-a-minute check but notes the fetch, so a view shown within the next minute
// doesn't fetch again.
void StoreBrowserModel::refresh()
{
    m_dependencies.refetch.fetched();
    refetchCatalogue();
}

void StoreBrowserModel::refetchCatalogue()
{
    // If refetches 1 and 2 overlap, the counter stands at 2 and the landing of 1 is ignored. The
    // callback shares ownership of the alive flag and tests it first, because reading the counter
    // would touch a destroyed model.
    auto generation = ++m_refetchGeneration;
    m_dependencies.catalogue.refresh([this, generation, alive = m_alive] {
        if (*alive && generation == m_refetchGeneration)
            refreshModules();
    });
}

void StoreBrowserModel::scheduleDebouncedRefresh()
{
    // The new call takes the place of the pending one, which restarts the wait: notices at 0, 100
    // and 300 ms lead to one refresh at 700 ms.
    m_debounce = m_dependencies.scheduler.schedule(kInstalledAppsDebounce, [this] { refreshModules(); });
}

void StoreBrowserModel::refreshModules()
{
    auto& registry = m_dependencies.registry;
    std::vector<RegisteredModule> registered;
    for (const auto& app : registry.catalog())
        registered.push_back({ app->id(), app->displayName(), app->icon(), app->isRemovable(), registry.visibility(app->id()), isBuilt(*app) });
    // Everything below reads m_gathered, so it has to be replaced before the signals, the
    // recompute and the snapshot.
    m_gathered = gatherModules(registered, registry.installedIDs(), m_dependencies.catalogue, m_dependencies.devMode());
    auto failure = m_dependencies.catalogue.fetchError();
    auto notice = failure ? qtext("the catalogue could not be fetched: " + *failure + "; showing what is bundled") : QString();
    // A failed fetch doesn't stop the refresh; it only sets the notice. A later success yields an
    // empty notice, which clears the old one.
    if (notice != m_catalogueNotice) {
        m_catalogueNotice = std::move(notice);
        Q_EMIT catalogueNoticeChanged();
    }
    Q_EMIT totalCountChanged();
    recompute();
    publishSnapshot();
    // Sent on each refresh, since a module's details may have changed even when the installed
    // count, which recompute watches, has not.
    Q_EMIT previewChanged();
}

void StoreBrowserModel::recompute()
{
    bool devMode = m_dependencies.devMode();
    // Developer mode has no notice of its own here, so a switch is picked up at the next
    // recompute, together with what depends on it: the tabs, their width and the buckets.
    if (devMode != m_devMode) {
        m_devMode = devMode;
        Q_EMIT devModeChanged();
        Q_EMIT tabsChanged();
        Q_EMIT tabBarMaxWidthChanged();
        Q_EMIT bucketsChanged();
    }
    auto followed = m_dependencies.followed.subscribedIDs();
    auto curation = m_dependencies.catalogue.curation();
    ListContext context { m_gathered, followed, curation, m_devMode };
    // Computed whichever tab is shown, because the installed count comes from this list. The count
    // must be taken before the list is moved into the rows below.
    auto yours = yourModules(context);
    if (auto installed = installedCount(yours, m_gathered); installed != m_installedTiles) {
        m_installedTiles = installed;
        Q_EMIT previewChanged();
    }
    std::vector<StoreModule> listed;
    // The Published and My Submissions tabs match no branch, so the grid's rows are empty there.
    if (m_tab == StoreTab::yours)
        listed = std::move(yours);
    else if (m_tab == StoreTab::store)
        listed = storeModules(context);
    else if (m_tab == StoreTab::dev)
        listed = m_gathered.modules;
    auto rows = applyFilter(listed, m_gathered, m_bucket, m_searchQuery.toStdString());
    // The old count is read before the rows are swapped, so that countChanged goes out only for a
    // real difference. The reset makes attached views drop their indexes and read all rows again.
    auto before = count();
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
    if (before != count())
        Q_EMIT countChanged();
    Q_EMIT showsEmptyStateChanged();
    Q_EMIT emptyIconChanged();
    Q_EMIT emptyTextChanged();
}

void StoreBrowserModel::publishSnapshot()
{
    VirUrodoSnapshot snapshot;
    snapshot.tab = std::string(tabKey(m_tab));
    // The snapshot carries all gathered modules rather than the filtered rows, matching the select
    // notice, which accepts the same ids.
    for (const auto& module : m_gathered.modules)
        snapshot.modules.push_back({ module.id, module.displayName, module.icon });
    snapshot.hoveredID = m_hovered;
    m_dependencies.control.setSnapshot(std::move(snapshot));
}

int StoreBrowserModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant StoreBrowserModel::data(const QModelIndex& index, int role) const
{
    // Guards the row access below: an invalid or outdated index gives an empty value instead of
    // reading past the end.
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const auto& module = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case moduleIDRole:
        return qtext(module.id);
    case Qt::DisplayRole:
    case nameRole:
        return qtext(shownName(module.displayName));
    case iconRole:
        return qtext(module.icon);
    case visibilityRole:
        return QString::fromLatin1(appkit::rawValue(visibilityOf(m_gathered, module.id)));
    case installedRole:
        return m_gathered.installedIDs.contains(module.id);
    case placeholderRole:
        return module.placeholder;
    case subscribedRole:
        // Read from the followed set on each call and not stored in the row; the reset in
        // recompute is what makes views ask again.
        return m_dependencies.followed.subscribedIDs().contains(module.id);
    case badgeRole:
        return qtext(tileBadge(module.id).text);
    case badgeToneRole:
        return qtext(tileBadge(module.id).tone);
    case priceRole:
        return qtext(priceLine(module.id));
    case tooltipRole:
        return qtext(tileTooltip(module, visibilityOf(m_gathered, module.id), m_dependencies.followed.subscribedIDs().contains(module.id)));
    default:
        return {};
    }
}

QHash<int, QByteArray> StoreBrowserModel::roleNames() const
{
    return { { moduleIDRole, "moduleID" }, { nameRole, "name" }, { iconRole, "icon" }, { visibilityRole, "visibility" },
        { installedRole, "installed" }, { placeholderRole, "placeholder" }, { subscribedRole, "subscribed" }, { badgeRole, "badge" },
        { badgeToneRole, "badgeTone" }, { priceRole, "price" }, { tooltipRole, "tooltip" } };
}

QString StoreBrowserModel::tab() const
{
    return qtext(tabKey(m_tab));
}

QVariantList StoreBrowserModel::tabs() const
{
    QVariantList tabs;
    for (auto tab : shownTabs(m_devMode))
        tabs.push_back(QVariantMap { { "key", qtext(tabKey(tab)) }, { "label", qtext(tabLabel(tab)) } });
    return tabs;
}

void StoreBrowserModel::setSearchQuery(const QString& query)
{
    // An unchanged query stops here, so writing the same text back causes no signal and no model
    // reset.
    if (query == m_searchQuery)
        return;
    m_searchQuery = query;
    Q_EMIT searchQueryChanged();
    recompute();
}

QString StoreBrowserModel::filterBucket() const
{
    return qtext(bucketLabel(m_bucket));
}

QStringList StoreBrowserModel::buckets() const
{
    QStringList labels;
    for (auto bucket : offeredBuckets(m_devMode))
        labels.push_back(qtext(bucketLabel(bucket)));
    return labels;
}

QString StoreBrowserModel::hoveredID() const
{
    return m_hovered ? qtext(*m_hovered) : QString();
}

// The Dev tab's empty state is tested before any filter: a search that
// matches nothing leaves its grid empty without a message.
bool StoreBrowserModel::showsEmptyState() const
{
    if (m_tab == StoreTab::dev)
        return m_gathered.modules.empty();
    // Here the filtered rows decide, so a Store search without a match does show the message. The
    // other tabs answer false.
    return m_tab == StoreTab::store && m_rows.empty();
}

QString StoreBrowserModel::emptyIcon() const
{
    if (m_tab == StoreTab::dev)
        return "wrench.and.screwdriver";
    return qtext(storeEmptyState(m_searchQuery.toStdString(), m_bucket).icon);
}

QString StoreBrowserModel::emptyText() const
{
    if (m_tab == StoreTab::dev)
        return "No mods registered";
    return qtext(storeEmptyState(m_searchQuery.toStdString(), m_bucket).text);
}

void StoreBrowserModel::selectTab(const QString& key)
{
    if (auto tab = tabFromKey(key.toStdString()))
        setTab(*tab);
}

void StoreBrowserModel::chooseBucket(const QString& label)
{
    auto bucket = bucketFromLabel(label.toStdString());
    // Choosing the bucket already in use is ignored too, which spares a reset of the grid.
    if (!bucket || *bucket == m_bucket)
        return;
    m_bucket = *bucket;
    Q_EMIT filterBucketChanged();
    recompute();
}

void StoreBrowserModel::hover(const QString& id)
{
    // An empty id means no focus and is stored as nullopt; hoveredID turns that back into an empty
    // string.
    setHovered(id.isEmpty() ? std::nullopt : std::optional<std::string>(id.toStdString()));
}

void StoreBrowserModel::setTab(StoreTab tab)
{
    if (tab == m_tab)
        return;
    // The tab is stored first because recompute and publishSnapshot both read it. The toast is
    // cleared so that a message from the old tab doesn't stay over the new one.
    m_tab = tab;
    Q_EMIT tabChanged();
    showToast(std::nullopt);
    if (tab == StoreTab::published)
        refreshPublished();
    recompute();
    publishSnapshot();
}

void StoreBrowserModel::setHovered(std::optional<std::string> id)
{
    if (id == m_hovered)
        return;
    m_hovered = std::move(id);
    Q_EMIT hoveredIDChanged();
    Q_EMIT previewChanged();
    // The focus is part of the snapshot but not of the rows, so it is published without a
    // recompute.
    publishSnapshot();
}

} // namespace kiv::desktop::mods
