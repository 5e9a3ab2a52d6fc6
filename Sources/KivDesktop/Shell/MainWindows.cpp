/*
 * Builds, shows and releases the main windows, each with its own chat session, shell state and
 * helper objects. Opening one creates those objects in dependency order, hands them to the QML
 * window as initial properties, registers the window, places it and shows it. The first window
 * also triggers the boot steps, and its first frame the steps that wait for one. Hiding a window
 * takes it out of the registry at once and queues its release on the event loop.
 */
#include "KivDesktop/Shell/MainWindows.h"

#include "KivBase/KIVLog.h"
#include "KivBrain/ActivityFeed.h"
#include "KivAppKitQt/ChatCostObserver.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivChat/ChatViewModel.h"
#include "KivChat/WorkbenchChatBridge.h"
#include "KivDesktop/Chat/ModelSwitchPrompts.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/DesktopShellModel.h"
#include "KivDesktop/Shell/DesktopState.h"
#include "KivDesktop/Shell/DrawerDrop.h"
#include "KivDesktop/Shell/FirstFrameReport.h"
#include "KivDesktop/Shell/KivAppDelegate.h"
#include "KivDesktop/Shell/LaunchSplash.h"
#include "KivDesktop/Shell/MessageSendPath.h"
#include "KivDesktop/Shell/ShellController.h"
#include "KivDesktop/Shell/WindowRegistry.h"
#include "KivSettingsCore/KeyboardShortcuts.h"

#include <QMetaObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>
#include <array>
#include <cstdio>

namespace kiv::desktop {

namespace {

constexpr const char* kMainWindowQml = "qrc:/Kiv/Desktop/MainWindow.qml";
constexpr const char* kApplicationShortcutsQml = "qrc:/Kiv/Desktop/ApplicationShortcuts.qml";

// Where the desktop's QML modules (theme, dock, the shell's own views) are
// found, compiled into the program: under the modules' own resource prefix,
// or under Qt's standard one.
constexpr std::array<const char*, 2> kCompiledModules { "qrc:/", "qrc:/qt/qml" };

// How far down and right of the last window a new one opens.
constexpr int kCascadeStep = 32;

// Without a window manager every new window would open exactly over the
// last one, which then seems not to have opened: it opens a step down and
// right of it, back at the screen's corner once a step would leave it.
void placeBelowAndRightOf(QQuickWindow& window, const QQuickWindow& last)
{
    // The two axes wrap independently. QRect::right() is left + width - 1, hence the + 1. On a
    // free area 1920 wide starting at 0, a window 1300 wide whose predecessor is at x = 600 would
    // reach 632 + 1300 = 1932, so x goes back to 0 while y may still step down.
    auto place = last.position() + QPoint(kCascadeStep, kCascadeStep);
    if (auto* screen = last.screen()) {
        const auto free = screen->availableGeometry();
        if (place.x() + window.width() > free.right() + 1)
            place.setX(free.left());
        if (place.y() + window.height() > free.bottom() + 1)
            place.setY(free.top());
    }
    window.setPosition(place);
}

// At a large scale factor the window's own size can be more than its screen
// holds, which would leave the bar and its pickers below the screen's edge:
// the window and its least size are cut to the screen's free area, and it
// is placed inside that area.
void fitWithinScreen(QQuickWindow& window)
{
    auto* screen = window.screen();
    if (!screen)
        return;
    const auto free = screen->availableGeometry();
    // The minimum is lowered before the size, so that a minimum larger than the screen cannot hold
    // the window above the free area.
    window.setMinimumSize(window.minimumSize().boundedTo(free.size()));
    window.resize(window.size().boundedTo(free.size()));
    const auto place = window.position();
    // std::clamp needs its lower bound not above its upper one, which holds because the size was
    // cut first. A window 1600 wide on a free area of 1280 becomes 1280 wide, and both bounds for
    // x are then the left edge.
    window.setPosition(std::clamp(place.x(), free.left(), free.right() + 1 - window.width()),
        std::clamp(place.y(), free.top(), free.bottom() + 1 - window.height()));
}

// The application's shortcuts by name, from the one table the shortcut
// reference lists.
QVariantMap shortcutKeys()
{
    // Entries without an id are left out, since there is no name to look them up by. If two
    // entries share an id, the later one replaces the earlier.
    QVariantMap keys;
    for (const auto& shortcut : settings::keyboardShortcuts())
        if (!shortcut.id.empty())
            keys.insert(QString::fromUtf8(shortcut.id.data(), static_cast<qsizetype>(shortcut.id.size())),
                QString::fromUtf8(shortcut.keys.data(), static_cast<qsizetype>(shortcut.keys.size())));
    return keys;
}

} // namespace

// One main window: its shell state with its own chat session, and the window.
struct MainWindows::Window {
    // Members are destroyed in reverse order, so whatever uses another member must be declared
    // after it. The send path refers to the state and shell, the drop handler holds a raw pointer
    // to the send path, and the splash holds one to the shell. The QML window, which was given
    // most of these objects as properties, goes before them all.
    std::shared_ptr<chat::ChatViewModel> chatVM;
    std::unique_ptr<DesktopState> state;
    std::unique_ptr<DesktopShellModel> shell;
    std::unique_ptr<ModelSwitchPrompts> modelSwitch;
    std::unique_ptr<MessageSendPath> sendPath;
    std::unique_ptr<DrawerDrop> drawerDrop;
    std::unique_ptr<ShellController> controller;
    std::unique_ptr<LaunchSplash> splash;
    std::unique_ptr<QQuickWindow> window;
    // After the window, so they go before it.
    std::vector<std::unique_ptr<QObject>> additions;
};

MainWindows::MainWindows(DesktopCore& core, QObject& application, const ShellParts& shell, const HostsParts& hosts, ChatAssembly& chat,
    const ShellModulePorts& modules, SystemSheetControls& sheetControls)
    : m_core(core)
    , m_application(application)
    , m_shell(shell)
    , m_hosts(hosts)
    , m_chat(chat)
    , m_modules(modules)
    , m_sheetControls(sheetControls)
{
    // Done in the constructor so that the modules can be found before any window or the shortcuts
    // are loaded from QML.
    for (const auto* path : kCompiledModules)
        core.engine.addImportPath(QString::fromLatin1(path));
    // One cost figure for all windows: it counts the chat of the window in front.
    m_shell.windows.keyChangeHandler = [&cost = chat.cost()](const std::shared_ptr<chat::ChatViewModel>& session) {
        // With no session in front, the cost figure stays on the chat it last counted.
        if (session)
            cost.setChatId(session->chatId());
    };
}

MainWindows::~MainWindows() = default;

// Like the accessors after it, this answers for the oldest window still held and gives null when
// there is none. The raw pointers last only until that window is released, after which the next
// oldest takes its place, so callers should ask again instead of keeping them.
DesktopShellModel* MainWindows::shellModel()
{
    return m_windows.empty() ? nullptr : m_windows.front()->shell.get();
}

ShellController* MainWindows::shellController()
{
    return m_windows.empty() ? nullptr : m_windows.front()->controller.get();
}

LaunchSplash* MainWindows::launchSplash()
{
    return m_windows.empty() ? nullptr : m_windows.front()->splash.get();
}

ModelSwitchPrompts* MainWindows::modelSwitchPrompts()
{
    return m_windows.empty() ? nullptr : m_windows.front()->modelSwitch.get();
}

MessageSendPath* MainWindows::sendPath()
{
    return m_windows.empty() ? nullptr : m_windows.front()->sendPath.get();
}

DrawerDrop* MainWindows::drawerDrop()
{
    return m_windows.empty() ? nullptr : m_windows.front()->drawerDrop.get();
}

std::shared_ptr<chat::ChatViewModel> MainWindows::chatSession()
{
    return m_windows.empty() ? nullptr : m_windows.front()->chatVM;
}

// Returns null when the QML window cannot be created; the objects made for it are then destroyed
// with the entry and nothing is added to the list.
QQuickWindow* MainWindows::open()
{
    // The entry lives on the heap, and so do its members, so the references and raw pointers
    // passed between them below stay valid when the entry is moved into show() and then into
    // m_windows.
    auto entry = std::make_unique<Window>();
    entry->chatVM = m_chat.makeSession();
    entry->state = std::make_unique<DesktopState>(entry->chatVM, m_core.settings);
    entry->shell = std::make_unique<DesktopShellModel>(DesktopShellModel::Dependencies {
        .registry = m_shell.registry,
        .devUnlock = m_shell.devUnlock,
        .appHost = m_shell.appHost,
        .center = m_core.center,
        .mainQueue = m_core.mainQueue,
        .trace = m_core.trace,
        .onboardingCompleted = m_core.settings.boolForKey(DesktopShellModel::kOnboardingCompletedKey) });
    entry->modelSwitch = std::make_unique<ModelSwitchPrompts>(ModelSwitchPrompts::Dependencies {
        .coordinator = m_hosts.services.modelSwitchCoordinator(),
        .agents = m_hosts.services.agentRegistry(),
        .chatVM = *entry->chatVM,
        .scheduler = m_core.scheduler });
    entry->sendPath = std::make_unique<MessageSendPath>(MessageSendPath::Dependencies {
        .state = *entry->state,
        .shell = *entry->shell,
        .appHost = m_shell.appHost,
        .canvas = *m_core.canvasStore,
        .bridge = chat::WorkbenchChatBridge::shared(),
        .activeAgent = m_hosts.services.activeAgent(),
        .settings = m_core.settings,
        .queue = m_hosts.codingAgents,
        .mainQueue = m_core.mainQueue,
        .attachmentFolder = m_core.layout.codingAgentAttachmentsDirectory() });
    // Dropped files go out through this window's own send path, which therefore has to exist
    // first.
    entry->drawerDrop = std::make_unique<DrawerDrop>(m_core.mainQueue, m_core.layout.attachmentsDirectory(),
        [send = entry->sendPath.get()](const std::string& text, const std::vector<chat::Attachment>& attachments) { send->handleSend(text, attachments); });
    entry->controller = makeController(*entry);
    entry->splash = std::make_unique<LaunchSplash>(m_core.scheduler, [shell = entry->shell.get()] { shell->dismissSplash(); });
    return show(std::move(entry));
}

// Needs the window's state and shell to be made already, since both are dereferenced here. The
// other dependencies are shared by every window.
std::unique_ptr<ShellController> MainWindows::makeController(Window& window)
{
    return std::make_unique<ShellController>(ShellController::Dependencies {
        .state = *window.state,
        .shell = *window.shell,
        .appHost = m_shell.appHost,
        .registry = m_shell.registry,
        .canvas = *m_core.canvasStore,
        .bridge = chat::WorkbenchChatBridge::shared(),
        .agents = m_hosts.services.agentRegistry(),
        .activeAgent = m_hosts.services.activeAgent(),
        .settings = m_core.settings,
        .center = m_core.center,
        .mainQueue = m_core.mainQueue,
        .scheduler = m_core.scheduler,
        .forging = m_modules.forging,
        .evalBridge = m_modules.modEval,
        .drafts = m_modules.drafts,
        .subscriptions = m_shell.subscriptions,
        .sheetControls = m_sheetControls,
        .appendActivity = [this](ShellActivity activity) { appendActivity(activity); },
        .fillOpenAppSlot =
            [this](std::function<void(const std::string&)> open) {
                m_core.desktopMode.updateSlots([&open](brain::DesktopModeSlots& desktopSlots) { desktopSlots.openAppByID = std::move(open); });
            } });
}

void MainWindows::makeApplicationShortcuts()
{
    // One set of shortcuts serves the whole program. After a failure the member stays null, so the
    // next window that opens tries again.
    if (m_applicationShortcuts)
        return;
    QQmlComponent component(&m_core.engine, QUrl(QString::fromLatin1(kApplicationShortcutsQml)));
    QVariantMap properties { { QStringLiteral("application"), QVariant::fromValue<QObject*>(&m_application) },
        { QStringLiteral("registry"), QVariant::fromValue<QObject*>(&m_shell.windows) }, { QStringLiteral("keys"), shortcutKeys() } };
    // The menu bar is passed on only when the hooks provide one.
    if (auto menuBar = m_core.hooks.windowProperties.find(QStringLiteral("menuBar")); menuBar != m_core.hooks.windowProperties.end())
        properties.insert(QStringLiteral("menuBar"), *menuBar);
    std::unique_ptr<QObject> made(component.createWithInitialProperties(properties));
    if (!made) {
        base::KIVLog::error("the application's shortcuts could not be made: " + component.errorString().toStdString(), "Kiv");
        return;
    }
    m_applicationShortcuts = std::move(made);
}

// A closed window goes with everything it owns, its shortcuts included. It
// is released from the event loop, not from inside its own signal.
void MainWindows::releaseWhenClosed(QQuickWindow* window)
{
    auto& registry = m_shell.windows;
    // Any hide counts as a close, including one made from code. The registry forgets the window
    // immediately, while the window object must outlive the signal it is still emitting. The
    // QPointer turns null if the window is destroyed before the queued call runs.
    QObject::connect(window, &QWindow::visibleChanged, window, [this, &registry, window](bool visible) {
        if (visible)
            return;
        registry.removeWindow(window);
        QMetaObject::invokeMethod(
            &m_application, [this, closed = QPointer<QQuickWindow>(window)] { release(closed); }, Qt::QueuedConnection);
    });
}

void MainWindows::release(QQuickWindow* window)
{
    // Does nothing for a window that is already gone or is visible again by the time the queued
    // call arrives.
    if (!window || window->isVisible())
        return;
    // Erasing the entry destroys the window together with its shell state, its helpers and its
    // additions; the chat session loses this entry's share of its ownership.
    std::erase_if(m_windows, [window](const std::unique_ptr<Window>& entry) { return entry->window.get() == window; });
}

QQuickWindow* MainWindows::show(std::unique_ptr<Window> entry)
{
    makeApplicationShortcuts();
    QQmlComponent component(&m_core.engine, QUrl(QString::fromLatin1(kMainWindowQml)));
    if (component.isError()) {
        base::KIVLog::error("the main window could not be made: " + component.errorString().toStdString(), "Kiv");
        return nullptr;
    }
    // Starts from a copy of the hooks' properties. The window's own entries are inserted
    // afterwards, so they win where a name occurs in both.
    auto properties = m_core.hooks.windowProperties;
    properties.insert({ { QStringLiteral("desktop"), QVariant::fromValue<QObject*>(entry->state.get()) },
        { QStringLiteral("application"), QVariant::fromValue<QObject*>(&m_application) },
        { QStringLiteral("shellModel"), QVariant::fromValue<QObject*>(entry->shell.get()) },
        { QStringLiteral("shellController"), QVariant::fromValue<QObject*>(entry->controller.get()) },
        { QStringLiteral("launchSplash"), QVariant::fromValue<QObject*>(entry->splash.get()) },
        { QStringLiteral("modelSwitch"), QVariant::fromValue<QObject*>(entry->modelSwitch.get()) },
        { QStringLiteral("drawerDrop"), QVariant::fromValue<QObject*>(entry->drawerDrop.get()) } });
    // Initial properties are set before creation completes, so the QML can rely on them from the
    // start. The caller owns the result, which is why an object that is not a window is deleted
    // below.
    auto* created = component.createWithInitialProperties(properties);
    auto* window = qobject_cast<QQuickWindow*>(created);
    if (!window) {
        delete created;
        base::KIVLog::error("the main window could not be made: " + component.errorString().toStdString(), "Kiv");
        return nullptr;
    }
    entry->window.reset(window);
    auto& registry = m_shell.windows;
    registry.registerWindow(window, entry->chatVM, entry->state.get());
    releaseWhenClosed(window);
    // Additions run after registration but before the window is placed and shown. One that returns
    // null simply contributes nothing to this window.
    for (const auto& addition : m_additions)
        if (auto added = addition({ *window, *entry->state, *entry->shell, *entry->sendPath, *entry->drawerDrop }))
            entry->additions.push_back(std::move(added));
    // Taken now because the entry is moved into the list before the frame callbacks are set up.
    auto* shell = entry->shell.get();
    // The fit comes first, since the cascade below decides by the window's final width and height
    // whether a step would leave the screen.
    fitWithinScreen(*window);
    // Searches from the newest entry back to the first visible one. The new window is not in the
    // list yet, so it cannot be placed relative to itself.
    for (auto last = m_windows.rbegin(); last != m_windows.rend(); ++last)
        if ((*last)->window && (*last)->window->isVisible()) {
            placeBelowAndRightOf(*window, *(*last)->window);
            break;
        }
    m_windows.push_back(std::move(entry));
    // The window goes before its shell model, and with it these steps.
    if (!registry.didBoot)
        whenFirstFrameShown(*window, [this, shell] {
            shell->markFirstFrameShown();
            for (const auto& step : m_core.hooks.afterFirstFrame)
                step();
        });
    else
        afterFirstFrame(*window, [shell] { shell->markFirstFrameShown(); });
    window->show();
    window->requestActivate();
    if (!registry.didBoot) {
        // Set before booting, so that a boot step which opens another window does not boot a
        // second time.
        registry.didBoot = true;
        boot();
    }
    return window;
}

// The assemblies' steps in the order they were made, and their quit steps
// in the reverse order when the program quits.
void MainWindows::boot()
{
    for (const auto& step : m_core.hooks.bootSteps)
        step();
    // The steps are read from the hooks when the handler runs, so quit steps added after booting
    // are included. It uses this object, which must still exist when the delegate runs its
    // shutdown handlers.
    m_shell.delegate.addShutdownHandler([this] {
        for (auto step = m_core.hooks.quitSteps.rbegin(); step != m_core.hooks.quitSteps.rend(); ++step)
            (*step)();
    });
}

// Applies to windows opened from now on; those already open do not get the addition.
void MainWindows::addToEveryWindow(WindowAddition addition)
{
    m_additions.push_back(std::move(addition));
}

// Brings back the oldest visible window, restoring it first if it is minimized, because raising
// alone would not do that. A new window is opened only when none is visible.
void MainWindows::showOne()
{
    for (auto& entry : m_windows) {
        if (entry->window && entry->window->isVisible()) {
            if (entry->window->windowStates() & Qt::WindowMinimized)
                entry->window->showNormal();
            // Shown whole: a hidden workbench comes back with the window.
            entry->state->setWorkbenchVisible(true);
            entry->window->raise();
            entry->window->requestActivate();
            return;
        }
    }
    open();
}

void MainWindows::appendActivity(const ShellActivity& activity)
{
    // Without a running brain the activity is dropped, not kept for later. Whatever is not an
    // error is recorded as info, with the time of this call.
    if (!m_hosts.brainHost.brain())
        return;
    auto severity = activity.severity == ShellActivity::Severity::error ? brain::Severity::error : brain::Severity::info;
    m_core.shared->activityFeed->append(brain::BrainEvent(severity, activity.message, std::chrono::system_clock::now()));
}

} // namespace kiv::desktop
