/*
 * Switches the app in front of the main window and keeps what goes with it: the active id, name
 * and view, the stored recently used order and the back/forward history. `refresh` shows the
 * preferred app, while `activate` passes the boot guard and the registry, takes the old app down,
 * then runs `show`, `promoteInMRU` and, if asked, `pushHistory`. `open`, `goBack` and `goForward`
 * prepare their part and end in `activate`. The constructor shows nothing; a successful `refresh`
 * is what starts the guard's release.
 */
#include "KivDesktop/Shell/DesktopAppHost.h"

#include <QCoreApplication>

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace kiv::desktop {

namespace {

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

QStringList toQStringList(const std::vector<std::string>& ids)
{
    QStringList list;
    list.reserve(static_cast<qsizetype>(ids.size()));
    for (const auto& id : ids)
        list.append(QString::fromStdString(id));
    return list;
}

} // namespace

// Members are initialised in the order the class declares them, so `m_scheduler` has to stay
// declared before `m_launchedAt` and `m_settings` before `m_mruOrder`, whose initialisers read
// them.
DesktopAppHost::DesktopAppHost(Dependencies dependencies, std::string preferredID, QObject* parent)
    : QObject(parent)
    , m_registry(dependencies.registry)
    , m_settings(dependencies.settings)
    , m_trace(dependencies.trace)
    , m_scheduler(dependencies.scheduler)
    , m_preferredID(std::move(preferredID))
    , m_launchedAt(m_scheduler.now())
    , m_mruOrder(decodeMRU(m_settings.stringForKey(kMRUOrderKey).value_or("")))
{
    trace(fmt::format("DesktopAppHost.init preferredID={} bootGuardActive=true", m_preferredID));
}

DesktopAppHost::~DesktopAppHost() = default;

std::vector<std::string> DesktopAppHost::decodeMRU(std::string_view stored)
{
    std::vector<std::string> ids;
    std::size_t start = 0;
    // `<=` lets the loop handle an empty last piece and still end: with nothing stored, `end` is
    // 0, nothing is added and `start` becomes 1. "a", separator, separator, "b" gives [a, b].
    while (start <= stored.size()) {
        auto end = stored.find(kMRUSeparator, start);
        if (end == std::string_view::npos)
            end = stored.size();
        if (end > start)
            ids.emplace_back(stored.substr(start, end - start));
        start = end + 1;
    }
    return ids;
}

std::string DesktopAppHost::encodeMRU(const std::vector<std::string>& ids)
{
    // The separator is a single char without a terminating zero, so it is passed as a view of
    // length 1.
    return fmt::format("{}", fmt::join(ids, std::string_view(&kMRUSeparator, 1)));
}

void DesktopAppHost::trace(std::string_view message) const
{
    m_trace.append(kTraceTag, message);
}

bool DesktopAppHost::canGoForward() const
{
    // The size is cast to int before 1 is taken off; an unsigned size of 0 would wrap to a huge
    // number. With three entries the cursor can move forward from 0 and 1, not from 2.
    return m_navCursor >= 0 && m_navCursor < static_cast<int>(m_navHistory.size()) - 1;
}

void DesktopAppHost::refresh()
{
    trace(fmt::format("refresh() entry preferredID={} bootGuardActive={}", m_preferredID, boolText(m_bootGuardActive)));
    auto app = m_registry.app(m_preferredID);
    if (!app) {
        trace(fmt::format("refresh() FAILED \u2014 preferredID={} not in registry; clearing activeAppID", m_preferredID));
        clearActive();
        Q_EMIT activeAppChanged();
        return;
    }
    show(*app);
    promoteInMRU(app->id());
    seedHistoryIfNeeded(app->id());
    trace(fmt::format("refresh() set activeAppID={0} storedActiveAppID={0}", app->id()));
    // A failed lookup has returned above and leaves the flag unset. If the app is missing at 1 s
    // and found at 3 s, the guard falls at about 8 s; later refreshes don't schedule it again.
    if (!m_refreshHasRun) {
        m_refreshHasRun = true;
        armGuardRelease();
    }
}

void DesktopAppHost::armGuardRelease()
{
    m_bootGuardRelease = m_scheduler.schedule(kBootGuardHold, [this] {
        m_bootGuardActive = false;
        trace("bootGuardActive -> false (5s post-refresh); subsequent activate() calls accepted");
        Q_EMIT bootGuardChanged();
    });
}

// The preferred id passes whatever the guard's state. The guard starts out active, so without a
// successful `refresh` other ids stay rejected.
bool DesktopAppHost::guardAdmits(const std::string& id) const
{
    bool isPreferred = id == m_preferredID;
    if (m_bootGuardActive && !isPreferred) {
        trace(fmt::format("REJECT id={} (bootGuardActive=true, preferredID={})", id, m_preferredID));
        return false;
    }
    trace(fmt::format("PASS id={} (bootGuardActive={}, id==preferredID={})", id, boolText(m_bootGuardActive), boolText(isPreferred)));
    return true;
}

void DesktopAppHost::activate(const std::string& id, HistoryPush push)
{
    std::chrono::duration<double> elapsed = m_scheduler.now() - m_launchedAt;
    trace(fmt::format("activate(id={}) entry elapsed={:.2f}s bootGuardActive={}", id, elapsed.count(), boolText(m_bootGuardActive)));
    if (!guardAdmits(id))
        return;
    // Looked up before anything is taken down, so an unknown id leaves the current app and its
    // view in front.
    auto app = m_registry.app(id);
    if (!app) {
        trace(fmt::format("activate id={} -- registry miss, no-op", id));
        return;
    }
    // Activating the app already in front takes this path too: it is deactivated, gets a new view
    // and is activated again.
    if (m_activeAppID) {
        if (auto current = m_registry.app(*m_activeAppID))
            current->deactivate();
    }
    // Observers see the cleared state between the old app and the new one.
    clearActive();
    Q_EMIT activeAppChanged();
    show(*app);
    app->activate();
    promoteInMRU(id);
    trace(fmt::format("activate set activeAppID={0} storedActiveAppID={0}", id));
    if (push == HistoryPush::on)
        pushHistory(id);
}

// Shared by `refresh` and `activate`; it calls neither `activate` nor `deactivate` on the app. The
// id, name and view are all replaced before the signal, so a listener never reads the new id with
// the old view.
void DesktopAppHost::show(const appkit::KivApp& app)
{
    auto id = app.id();
    m_activeAppID = id;
    m_activeAppDisplayName = app.displayName();
    if (m_activeView)
        m_activeView->deleteLater();
    m_activeView = makeAppView(app).release();
    // The parent makes the host the owner of the released pointer and lets `closeViews` find the
    // view among the children, even after another view has replaced it.
    m_activeView->setParent(this);
    (void)m_settings.setString(kActiveAppIDKey, id);
    Q_EMIT activeAppChanged();
}

// Emits nothing itself: `refresh` and `activate` send the signal after it, `closeViews` does not.
void DesktopAppHost::clearActive()
{
    m_activeAppID.reset();
    m_activeAppDisplayName.reset();
    if (m_activeView)
        m_activeView->deleteLater();
    m_activeView = nullptr;
}

void DesktopAppHost::closeViews()
{
    clearActive();
    // The active view's pending deferred delete goes first: an event loop
    // run while a view is destroyed would otherwise delete it a second time.
    for (auto* view : findChildren<AppView*>(Qt::FindDirectChildrenOnly)) {
        QCoreApplication::removePostedEvents(view, QEvent::DeferredDelete);
        // Destroys the view at once. `findChildren` returned a separate list, so removing a child
        // here does not disturb the loop.
        std::unique_ptr<AppView> { view }.reset();
    }
}

void DesktopAppHost::promoteInMRU(const std::string& id)
{
    // Erasing first keeps each id in the list once: [a, b, c] with c promoted becomes [c, a, b].
    std::erase(m_mruOrder, id);
    m_mruOrder.insert(m_mruOrder.begin(), id);
    (void)m_settings.setString(kMRUOrderKey, encodeMRU(m_mruOrder));
    Q_EMIT mruOrderChanged();
}

void DesktopAppHost::seedHistoryIfNeeded(const std::string& id)
{
    // Gives the first app an entry to go back to: after a seed of [a], activating b makes [a, b]
    // with the cursor at 1. A later `refresh` leaves the history alone.
    if (!m_navHistory.empty())
        return;
    m_navHistory = { id };
    m_navCursor = 0;
    Q_EMIT historyChanged();
}

void DesktopAppHost::pushHistory(const std::string& id)
{
    // A new step drops the entries ahead of the cursor: [a, b, c] at cursor 0 with d pushed
    // becomes [a, d] at cursor 1. An id equal to the last remaining entry is not added again.
    if (canGoForward())
        m_navHistory.erase(m_navHistory.begin() + m_navCursor + 1, m_navHistory.end());
    if (m_navHistory.empty() || m_navHistory.back() != id)
        m_navHistory.push_back(id);
    m_navCursor = static_cast<int>(m_navHistory.size()) - 1;
    Q_EMIT historyChanged();
}

void DesktopAppHost::open(const QString& id)
{
    auto key = id.toStdString();
    if (!m_registry.app(key))
        return;
    // `activate` looks the id up in the registry without asking whether it is installed, so that
    // is settled here.
    if (!m_registry.isInstalled(key))
        (void)m_registry.install(key);
    activate(key);
}

void DesktopAppHost::goBack()
{
    if (m_navCursor < 1)
        return;
    --m_navCursor;
    Q_EMIT historyChanged();
    // `off` keeps the entries ahead for `goForward`. From [a, b, c] at cursor 2 this shows b at
    // cursor 1; a push would cut c off.
    activate(m_navHistory[static_cast<std::size_t>(m_navCursor)], HistoryPush::off);
}

void DesktopAppHost::goForward()
{
    if (!canGoForward())
        return;
    ++m_navCursor;
    Q_EMIT historyChanged();
    activate(m_navHistory[static_cast<std::size_t>(m_navCursor)], HistoryPush::off);
}

std::vector<std::shared_ptr<appkit::KivApp>> DesktopAppHost::mruApps() const
{
    auto installed = m_registry.all();
    std::unordered_map<std::string, std::shared_ptr<appkit::KivApp>> byID;
    for (const auto& app : installed)
        byID.emplace(app->id(), app);
    std::vector<std::shared_ptr<appkit::KivApp>> apps;
    auto take = [&](const std::string& id) {
        auto found = byID.find(id);
        if (found == byID.end() || !found->second)
            return;
        // Moving the pointer out leaves null in the map, so a second `take` of the same id is
        // skipped. With a recent order of [c, x, a] and installed apps a, b, c, the result is [c,
        // a, b]; x is not in the map. `installed` keeps its own pointers for the second loop.
        apps.push_back(std::move(found->second));
    };
    for (const auto& id : m_mruOrder)
        take(id);
    for (const auto& app : installed)
        take(app->id());
    return apps;
}

QString DesktopAppHost::activeAppIDText() const
{
    return m_activeAppID ? QString::fromStdString(*m_activeAppID) : QString();
}

QString DesktopAppHost::activeAppDisplayNameText() const
{
    return m_activeAppDisplayName ? QString::fromStdString(*m_activeAppDisplayName) : QString();
}

QStringList DesktopAppHost::mruOrderList() const
{
    return toQStringList(m_mruOrder);
}

QStringList DesktopAppHost::navHistoryList() const
{
    return toQStringList(m_navHistory);
}

} // namespace kiv::desktop

// Compiled here rather than with the module's other meta-objects, whose
// combined unit must see the brain's headers before any Qt header.
#include "moc_DesktopAppHost.cpp"
