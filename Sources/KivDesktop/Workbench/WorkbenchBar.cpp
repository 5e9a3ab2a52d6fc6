/*
 * Turns slot clicks and key combinations into actions on one main window. Both meet in dispatch,
 * which reads the kind from its text and changes the window's state, activates an app, posts a
 * notification, takes a snapshot or switches a voice control. Key presses arrive through an event
 * filter on the windows given to listenTo. The installed apps are a cached list rebuilt on the
 * registry's notification, while the active app is read from the app host at each call.
 */
#include "KivDesktop/Workbench/WorkbenchBar.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/KIVLog.h"
#include "KivBase/Time.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivConfig/KeychainManager.h"
#include "KivChat/AttachmentShrinker.h"
#include "KivChat/ChatQtText.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivDesktop/Shell/ShellController.h"
#include "KivDesktop/Voice/RecordingState.h"
#include "KivDesktop/Workbench/BarCluster.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QVariantMap>

#include <chrono>

namespace kiv::desktop {

namespace {

using chat::qText;
using workbench::BarItemKind;

QVariantMap appRow(const appkit::KivApp& app)
{
    return { { "id", qText(app.id()) }, { "icon", qText(app.icon()) }, { "displayName", qText(app.displayName()) } };
}

// A window one pixel wide or high counts as having nothing to draw, and so does one that is not a
// Qt Quick window.
bool canDraw(const QWindow* window)
{
    return window && window->isVisible() && window->width() > 1 && window->height() > 1 && qobject_cast<const QQuickWindow*>(window);
}

// The cloud chat key also counts when only the environment sets it, as the
// brain's turns take it from there too.
std::set<std::string> keyedProviders(const config::KeychainManager* keys, const std::optional<std::string>& environmentKey)
{
    // Without a keychain manager the map is empty, and only the environment can still add a
    // provider.
    const auto stored = keys ? keys->getAllAPIKeys() : std::map<std::string, std::string>();
    std::set<std::string> keyed;
    for (auto provider : config::allCases()) {
        auto found = stored.find(std::string(config::keyName(provider)));
        // A stored but empty key counts as no key. The result holds display names, although the
        // lookup goes by key name.
        if (found != stored.end() && !found->second.empty())
            keyed.insert(std::string(config::displayName(provider)));
    }
    // The set keeps a single entry when this provider has both a stored key and one in the
    // environment.
    if (environmentKey && !environmentKey->empty())
        keyed.insert(std::string(config::displayName(config::CloudProvider::anthropic)));
    return keyed;
}

} // namespace

// Member order matters: the capture refers to the shortcut store, so the store is built before it
// and destroyed after it. The app registry and the keychain manager are held by reference and
// pointer in the callbacks and must outlive them.
WorkbenchBar::WorkbenchBar(DesktopCore& core, const ShellParts& shell, const MainWindowParts& window, const BarServices& services, QObject* parent)
    : QObject(parent)
    , m_core(core)
    , m_shell(shell)
    , m_window(window)
    , m_services(services)
    , m_layout(std::make_unique<workbench::BarLayoutStore>(core.layout.data,
          [&registry = shell.registry](const std::string& id) -> std::optional<workbench::BarApp> {
              auto app = registry.app(id);
              if (!app)
                  return std::nullopt;
              return workbench::BarApp { app->id(), app->icon(), app->displayName() };
          }))
    , m_shortcuts(std::make_unique<workbench::BarShortcutStore>(core.layout.data))
    , m_capture(std::make_unique<workbench::ShortcutCapture>(*m_shortcuts))
    , m_cluster(std::make_unique<BarCluster>(BarCluster::Dependencies { .bridge = core.desktopMode,
          .settings = core.settings,
          .agents = services.agents,
          .catalog = services.catalog,
          .bundledInstalled = services.bundledInstalled,
          .keyedProviders = [keys = core.shared->apiKeys.get(), environment = core.shared->environment.cloudAPIKeyVariable] {
              // Stored keys are read again at each call, while the environment's value is the one
              // captured at construction.
              return keyedProviders(keys, environment);
          },
          .mainQueue = core.mainQueue,
          .scheduler = core.scheduler }))
{
    listenTo(window.window);
    connect(&shell.appHost, &DesktopAppHost::activeAppChanged, this, &WorkbenchBar::activeAppChanged);
    // Filled once directly, as the notification only tells of later changes.
    reloadInstalledApps();
    // Delivered on the main queue, because the list and its signal belong to the main thread.
    m_installedWatch = core.center.addObserver(appkit::KivAppRegistry::kInstalledAppsDidChange,
        [this](const notify::Notification&) { reloadInstalledApps(); }, core.mainQueue);
}

WorkbenchBar::~WorkbenchBar()
{
    // A listened window may be destroyed before the bar; its QPointer is then null and there is no
    // filter to take off.
    for (const auto& window : m_listened)
        if (window)
            window->removeEventFilter(this);
}

QObject* WorkbenchBar::clusterObject()
{
    return m_cluster.get();
}

QObject* WorkbenchBar::recordingObject()
{
    return &m_services.recording;
}

void WorkbenchBar::listenTo(QWindow& window)
{
    window.installEventFilter(this);
    m_listened.emplace_back(&window);
}

void WorkbenchBar::reloadInstalledApps()
{
    QVariantList apps;
    for (const auto& app : m_shell.registry.all())
        if (app)
            apps.append(appRow(*app));
    // The new list is in place before the signal, so a listener that reads the property at once
    // gets the new rows. The signal goes out even when the rows are the same as before.
    m_installedApps = std::move(apps);
    Q_EMIT installedAppsChanged();
}

QString WorkbenchBar::activeAppID() const
{
    const auto& active = m_shell.appHost.activeAppID();
    // An empty string stands for no active app.
    return active ? qText(*active) : QString();
}

QVariantMap WorkbenchBar::installedApp(const QString& id) const
{
    auto app = m_shell.registry.app(id.toStdString());
    return app ? appRow(*app) : QVariantMap {};
}

void WorkbenchBar::dispatch(const QString& kind)
{
    auto parsed = workbench::barItemKindFrom(kind.toStdString());
    if (!parsed)
        return;
    auto& state = m_window.state;
    switch (*parsed) {
    case BarItemKind::newChat:
        m_core.center.post(ShellController::kNewChat);
        return;
    case BarItemKind::chatHistory:
        state.setShowChatHistorySheet(!state.showChatHistorySheet());
        return;
    case BarItemKind::notes:
        state.setShowNotesSheet(!state.showNotesSheet());
        return;
    case BarItemKind::canvas:
        toggleApp(qText(kCanvasAppID));
        return;
    case BarItemKind::memory:
        toggleApp(qText(kMemoryAppID));
        return;
    case BarItemKind::snapshot:
        snapshot();
        return;
    case BarItemKind::logs:
        togglePanel(QStringLiteral("logs"));
        return;
    case BarItemKind::moduleMaker:
        toggleApp(qText(kModuleMakerAppID));
        return;
    case BarItemKind::walkieTalkie:
        m_cluster->toggleWalkieTalkie();
        return;
    case BarItemKind::record:
        m_services.recording.toggle();
        return;
    }
}

void WorkbenchBar::toggleApp(const QString& id)
{
    const auto app = id.toStdString();
    // A repeated press on the app in front stops here, so it does not ask for another history
    // push.
    if (m_shell.appHost.activeAppID() == app)
        return;
    m_shell.appHost.activate(app, DesktopAppHost::HistoryPush::on);
}

void WorkbenchBar::togglePanel(const QString& panel)
{
    // An empty name means no open panel: asking for "logs" closes it when it is open, and replaces
    // any other panel when it is not.
    m_window.state.setActivePanel(m_window.state.activePanel() == panel ? QString() : panel);
}

// Looks for a window in three rounds: the focused one, then the first drawable one named
// "kiv.main", then any drawable one. The result is empty when no round finds a window, when the
// grab gives a null image, or when the PNG encoding fails.
std::optional<std::string> WorkbenchBar::windowPNG()
{
    QWindow* chosen = canDraw(QGuiApplication::focusWindow()) ? QGuiApplication::focusWindow() : nullptr;
    if (!chosen)
        for (auto* window : QGuiApplication::topLevelWindows())
            if (window->objectName() == "kiv.main" && canDraw(window)) {
                chosen = window;
                break;
            }
    if (!chosen)
        for (auto* window : QGuiApplication::topLevelWindows())
            if (canDraw(window)) {
                chosen = window;
                break;
            }
    if (!chosen)
        return std::nullopt;
    // The static cast holds because each round took its window through canDraw, which has checked
    // the type with qobject_cast.
    const auto image = static_cast<QQuickWindow*>(chosen)->grabWindow();
    if (image.isNull())
        return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return bytes.toStdString();
}

void WorkbenchBar::snapshot()
{
    auto png = windowPNG();
    if (!png) {
        base::KIVLog::error(kSnapshotFailed, "");
        return;
    }
    // The name carries whole seconds since the clock's epoch, as in snapshot-1000.png. The bytes
    // and the name are moved into the attachment and must not be used afterwards.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time::Clock::now().time_since_epoch()).count();
    auto filename = "snapshot-" + std::to_string(seconds) + ".png";
    m_window.state.appendPendingAttachment(
        chat::AttachmentShrinker::make(std::move(*png), std::move(filename), "image/png", m_core.layout.attachmentsDirectory()));
}

std::optional<BarItemKind> WorkbenchBar::kindFor(const QKeyEvent& event) const
{
    auto record = workbench::shortcutRecordFrom(event);
    if (!record)
        return std::nullopt;
    // Only the first character of the key is compared, but the modifiers must be equal as a whole:
    // a combination held as Ctrl+K does not answer to Ctrl+Shift+K. An empty held key matches
    // nothing, and the first match in the store's order wins.
    for (const auto& [kind, held] : m_shortcuts->shortcuts())
        if (!held.key.empty() && held.key.front() == record->key.front() && held.modifiers == record->modifiers)
            return kind;
    return std::nullopt;
}

// Sees every event of the listened windows, so the cheap checks on object and event type come
// before the shortcut lookup. Returning false lets the event go on to the window as usual.
bool WorkbenchBar::eventFilter(QObject* watched, QEvent* event)
{
    if (!watched->isWindowType() || event->type() != QEvent::KeyPress)
        return false;
    auto kind = kindFor(static_cast<QKeyEvent&>(*event));
    if (!kind)
        return false;
    // The kind goes back to text so that key combinations run through the same entry as the slots.
    dispatch(qText(workbench::rawValue(*kind)));
    // Consumes the press, so the focused item does not also receive it as typing.
    return true;
}

} // namespace kiv::desktop

#include "moc_WorkbenchBar.cpp"
