/*
 * Feeds the main window's shell with the dock rows, the start-up flags and the inputs of the
 * canvas layout. The dock rows are derived data: `refreshDockApps` rebuilds them from the registry
 * when the active app changes, when the installed apps change and after a dock edit. Dock actions
 * copy their arguments and post the work to the main queue, where it reaches the app host, the
 * registry or the notification centre. Posted work holds a QPointer and does nothing once the
 * model is gone. The layout questions are passed on to the `shell` functions.
 */
#include "KivDesktop/Shell/DesktopShellModel.h"
#include "KivDesktop/Shell/ShellServices.h"

#include "KivAppKit/DevUnlock.h"
#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/NlohmannJson.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/ShellLayout.h"

#include <QPointer>

namespace kiv::desktop {

DesktopShellModel::DesktopShellModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(dependencies)
    , m_showOnboarding(!dependencies.onboardingCompleted)
{
    // The canvas identity is computed from the active app's id, so its signal has to follow the
    // host's. `activate` emits `activeAppChanged` twice, once cleared and once with the new app,
    // so this runs twice per switch.
    connect(&m_deps.appHost, &DesktopAppHost::activeAppChanged, this, [this] {
        Q_EMIT canvasZoneIdentityChanged();
        refreshDockApps();
    });
    // The handler captures this pointer rather than `this`, so a notification delivered after the
    // model's destruction finds null instead of a dead object.
    QPointer<DesktopShellModel> self(this);
    m_installedAppsObserver = m_deps.center.addObserver(
        appkit::KivAppRegistry::kInstalledAppsDidChange,
        [self](const notify::Notification&) {
            if (self)
                self->refreshDockApps();
        },
        m_deps.mainQueue);
}

// Reads the ids back from the rows on display, so apps filtered out of the dock are missing here;
// `removeApp` builds its new order from this list.
std::vector<std::string> DesktopShellModel::dockAppIDs() const
{
    std::vector<std::string> ids;
    for (const auto& app : m_dockApps.rows())
        ids.push_back(app.value(QStringLiteral("id")).toString().toStdString());
    return ids;
}

void DesktopShellModel::refreshDockApps()
{
    auto apps = m_deps.registry.all();
    std::vector<std::string> installed;
    for (const auto& app : apps)
        installed.push_back(app->id());
    auto shown = shell::dockAppIDs(installed, m_deps.devUnlock.isDevModeActive());
    QList<QVariantMap> list;
    for (const auto& app : apps) {
        // `shown` decides which apps appear, not where: rows keep the registry's order. With
        // registry apps [a, b, c] and `shown` [c, a], the rows are a, c.
        if (std::find(shown.begin(), shown.end(), app->id()) == shown.end())
            continue;
        list.append(QVariantMap { { QStringLiteral("id"), QString::fromStdString(app->id()) },
            { QStringLiteral("displayName"), QString::fromStdString(app->displayName()) },
            { QStringLiteral("icon"), QString::fromStdString(app->icon()) } });
    }
    m_dockApps.setRows(std::move(list));
}

void DesktopShellModel::setWindowHeight(double height)
{
    // An unchanged height sends no signal, which spares the bindings on `maxDrawerHeight` too, as
    // it shares `windowHeightChanged`.
    if (height == m_windowHeight)
        return;
    m_windowHeight = height;
    Q_EMIT windowHeightChanged();
}

double DesktopShellModel::maxDrawerHeight() const
{
    return shell::maxDrawerHeight(m_windowHeight);
}

// Answers for a height the caller supplies and leaves the tracked window height as it is.
double DesktopShellModel::maxDrawerHeightFor(double windowHeight) const
{
    return shell::maxDrawerHeight(windowHeight);
}

QString DesktopShellModel::canvasZoneIdentity() const
{
    return QString::fromStdString(shell::canvasZoneIdentity(m_deps.appHost.activeAppID(), m_modReloadToken));
}

// Raising the token changes an input of the canvas identity while the active app stays the same.
// Two properties depend on it, hence the two signals.
void DesktopShellModel::reloadModuleInFront()
{
    ++m_modReloadToken;
    Q_EMIT modReloadTokenChanged();
    Q_EMIT canvasZoneIdentityChanged();
}

void DesktopShellModel::setOnForgeSurface(bool value)
{
    if (value == m_onForgeSurface)
        return;
    m_onForgeSurface = value;
    Q_EMIT onForgeSurfaceChanged();
}

void DesktopShellModel::setRecentlyInstalledID(const QString& id)
{
    if (id == m_recentlyInstalledID)
        return;
    m_recentlyInstalledID = id;
    Q_EMIT recentlyInstalledIDChanged();
}

// A one-way latch: the first call sets it and signals, later calls do nothing.
void DesktopShellModel::markFirstFrameShown()
{
    if (m_firstFrameShown)
        return;
    m_firstFrameShown = true;
    Q_EMIT firstFrameShownChanged();
}

void DesktopShellModel::dismissSplash()
{
    if (!m_showHeroSplash)
        return;
    m_showHeroSplash = false;
    Q_EMIT showHeroSplashChanged();
    QPointer<DesktopShellModel> self(this);
    // The active app is checked when the task runs, not at the moment of dismissal. An app that
    // has come forward by then keeps the seed message from being sent; `completeOnboarding` sends
    // it without that check.
    m_deps.mainQueue.post([self] {
        if (self && !self->m_deps.appHost.activeAppID())
            self->dropFirstVelloMessage();
    });
}

void DesktopShellModel::completeOnboarding()
{
    if (!m_showOnboarding)
        return;
    m_showOnboarding = false;
    Q_EMIT showOnboardingChanged();
    QPointer<DesktopShellModel> self(this);
    m_deps.mainQueue.post([self] {
        if (self)
            self->dropFirstVelloMessage();
    });
}

void DesktopShellModel::dropFirstVelloMessage()
{
    m_deps.center.post(kOnboardingDidComplete, nlohmann::json { { "seedMessage", kSeedMessage } });
}

void DesktopShellModel::bootGateDbg(const QString& message) const
{
    // Uses the same tag as the app host's trace, so messages from the interface stand among the
    // host's boot decisions.
    m_deps.trace.append("BootGate", message.toStdString());
}

void DesktopShellModel::selectApp(const QString& id)
{
    // The surface flag falls at once, while the activation waits in the queue. Activation rebuilds
    // the dock rows through `activeAppChanged`, and posting lets the calling handler return first.
    setOnForgeSurface(false);
    QPointer<DesktopShellModel> self(this);
    m_deps.mainQueue.post([self, id = id.toStdString()] {
        if (self)
            self->m_deps.appHost.activate(id, DesktopAppHost::HistoryPush::on);
    });
}

void DesktopShellModel::reorderApps(const QStringList& ids)
{
    std::vector<std::string> order;
    for (const auto& id : ids)
        order.push_back(id.toStdString());
    QPointer<DesktopShellModel> self(this);
    m_deps.mainQueue.post([self, order = std::move(order)] {
        if (!self)
            return;
        // The order is stored before the refresh because the rows are rebuilt from the registry;
        // the other way round they would show the old order.
        self->m_deps.registry.setDockOrder(order);
        self->refreshDockApps();
    });
}

void DesktopShellModel::removeApp(const QString& id)
{
    QPointer<DesktopShellModel> self(this);
    m_deps.mainQueue.post([self, removed = id.toStdString()] {
        if (!self)
            return;
        // Read inside the task, so it reflects any dock change that ran before it. With a, b, c in
        // the dock, removing b hands the registry [a, c].
        auto order = self->dockAppIDs();
        std::erase(order, removed);
        self->m_deps.registry.setDockOrder(order);
        self->refreshDockApps();
    });
}

void DesktopShellModel::submitToStore(const QString& id)
{
    QPointer<DesktopShellModel> self(this);
    m_deps.mainQueue.post([self, appID = id.toStdString()] {
        if (!self)
            return;
        // The host makes the view within this call, so unless the host turns the id away, the
        // store's view exists by the time the request is posted.
        self->m_deps.appHost.activate(std::string(shell::kStoreAppID), DesktopAppHost::HistoryPush::on);
        self->m_deps.center.post(kSubmitRequest, nlohmann::json { { "appID", appID } });
    });
}

bool DesktopShellModel::pageLayoutEnabled(const QString& appID) const
{
    return shell::pageLayoutEnabled(appID.toStdString());
}

bool DesktopShellModel::showsCanvasChromeBar(const QString& appID) const
{
    return shell::showsCanvasChromeBar(appID.toStdString());
}

QVariantMap DesktopShellModel::canvasDockInsets(const QString& position, double iconSize, bool autoHide) const
{
    auto insets = shell::canvasDockInsets(position.toStdString(), iconSize, autoHide);
    return { { QStringLiteral("top"), insets.top }, { QStringLiteral("leading"), insets.leading },
        { QStringLiteral("bottom"), insets.bottom }, { QStringLiteral("trailing"), insets.trailing } };
}

} // namespace kiv::desktop

// Compiled here rather than with the module's other meta-objects, whose
// combined unit must see the brain's headers before any Qt header.
#include "moc_DesktopShellModel.cpp"
