#include "KivDesktop/Chrome/ChromeAssembly.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/KIVLog.h"
#include "KivBrain/Brain.h"
#include "KivBrain/Pairing/PendingPairConsent.h"
#include "KivChat/WorkbenchNotifications.h"
#include "KivDesktop/Chrome/BugReportForm.h"
#include "KivDesktop/Chrome/LogViewerModel.h"
#include "KivDesktop/Chrome/MenuBarContent.h"
#include "KivDesktop/Chrome/PairConsentSheetModel.h"
#include "KivDesktop/Chrome/ShellConfirmSheetModel.h"
#include "KivDesktop/Chrome/StdStreamLogCapture.h"
#include "KivDesktop/Chrome/TitleBarAccessory.h"
#include "KivDesktop/Chrome/UpdaterManager.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivDesktop/Voice/WalkieTalkieSwitch.h"
#include "KivMemory/Index/MemoryIndexPorts.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTheme/Theme.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QPointer>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace kiv::desktop {

namespace {

constexpr const char* kLogsWindowQml = "qrc:/Kiv/Desktop/LogsWindow.qml";
constexpr std::string_view kBugReportEndpointKey = BugReportForm::kEndpointKey;
constexpr std::string_view kBugReportAddressKey = "kiv.bugReport.address";

} // namespace

ChromeAssembly::ChromeAssembly(DesktopCore& core, const ShellParts& shell, const HostsParts& hosts, ChatAssembly& chat, MainWindows& windows,
    std::function<void()> quit)
    : m_core(core)
    , m_shell(shell)
    , m_logCapture(std::make_unique<StdStreamLogCapture>(core.mainQueue, StdStreamLogCapture::EarlyLines::taken))
{
    m_capture = core.options.services.logCapture ? core.options.services.logCapture : m_logCapture.get();
    m_updater = std::make_unique<UpdaterManager>(QCoreApplication::applicationFilePath().toStdString());
    m_accessory = std::make_unique<TitleBarAccessory>(TitleBarAccessory::Dependencies {
        .brain = hosts.brainStatus,
        .gateway = core.gateway,
        .chatCost = chat.cost(),
        .theme = shell.theme,
        .updater = *m_updater,
        .settings = core.settings,
        .devUnlock = shell.devUnlock,
        .reconcileDevApps =
            [this] {
                // The registry announces World's install itself and the
                // reconciliation its own change, so a turn posts no notice
                // of its own.
                m_core.mainQueue.post([this] {
                    reconcileWorldInstall(m_shell.registry, m_shell.devUnlock);
                    (void)reconcileModAdminRegistration(m_shell.registry, m_shell.devUnlock, m_core.center, [this]() -> std::shared_ptr<DesktopApp> {
                        for (const auto& [id, make] : m_core.hooks.ownApps)
                            if (id == kModAdminAppID)
                                return make();
                        return nullptr;
                    });
                });
            },
        .bugReportAddress = core.settings.stringForKey(kBugReportAddressKey).value_or("") });
    makeMenu(hosts, windows, std::move(quit));
    m_pairConsentSheet = std::make_unique<PairConsentSheetModel>();
    followTheBrainsConsents(hosts.brainHost);
    // Every action a model asks to take on this machine waits for the
    // user's answer here.
    m_shellConfirmSheet = std::make_unique<ShellConfirmSheetModel>(core.mainQueue);
    hosts.brainHost.shellConfirmer = [sheet = m_shellConfirmSheet.get()](const shell::ConfirmRequest& request) { return sheet->confirm(request); };
    bringForwardWhenPairingAsks(windows);
    returnTheKeyboardAfterApprovals();
    core.hooks.windowProperties.insert({ { QStringLiteral("accessory"), QVariant::fromValue<QObject*>(m_accessory.get()) },
        { QStringLiteral("menuBar"), QVariant::fromValue<QObject*>(m_menuBar.get()) },
        { QStringLiteral("pairConsent"), QVariant::fromValue<QObject*>(m_pairConsentSheet.get()) },
        { QStringLiteral("shellConfirm"), QVariant::fromValue<QObject*>(m_shellConfirmSheet.get()) } });
    m_panelLogsViewer = std::make_unique<LogViewerModel>(*m_logCapture);
    core.hooks.windowProperties.insert(QStringLiteral("logsViewer"), QVariant::fromValue<QObject*>(m_panelLogsViewer.get()));
    core.hooks.bootSteps.push_back([this] { m_capture->start(); });
    core.hooks.quitSteps.push_back([this] { m_capture->stop(); });
}

ChromeAssembly::~ChromeAssembly()
{
    QObject::disconnect(m_consentsFollowBrain);
    m_logsWindow.reset();
}

void ChromeAssembly::startUpdater()
{
    m_updater->start();
}

void ChromeAssembly::makeMenu(const HostsParts& hosts, MainWindows& windows, std::function<void()> quit)
{
    auto& brainHost = hosts.brainHost;
    m_menuBar = std::make_unique<MenuBarContent>(hosts.brainStatus, hosts.services.agentRegistry(),
        MenuBarContent::Actions {
            .showMainWindow = [&windows] { windows.showOne(); },
            .newChat =
                [this, &windows] {
                    windows.showOne();
                    m_core.center.post(std::string(chat::kWorkbenchNewChat));
                },
            .isWalkieTalkieVisible = [this] { return m_core.desktopMode.isWalkieTalkieVisible(); },
            .setWalkieTalkieVisible = [this](bool show) { setWalkieTalkieVisible(m_core.desktopMode, show); },
            .openModules =
                [this, &windows] {
                    windows.showOne();
                    m_core.center.post(appkit::KivAppRegistry::kOpenModulesRequested);
                },
            .showLogs = [this] { showLogs(); },
            .quit = std::move(quit),
            .memoryCount = [&brainHost]() -> std::optional<std::int64_t> {
                const auto& brain = brainHost.brain();
                auto* index = brain ? brain->hostedServices().memoryIndex : nullptr;
                if (!index)
                    return std::nullopt;
                return index->count();
            },
            // The workbench starts the new chat and the shell opens the modules sheet.
            .newChatAvailable = [] { return true; },
            .walkieTalkieAvailable = [this] { return static_cast<bool>(m_core.desktopMode.slots().showWalkieTalkie); },
            .modulesAvailable = [] { return true; } });
    m_menuBar->installTrayIcon();
}

void ChromeAssembly::followTheBrainsConsents(BrainHost& brainHost)
{
    auto follow = [this, &brainHost] {
        const auto& running = brainHost.brain();
        auto* consents = running ? running->hostedServices().pairConsents : nullptr;
        if (!consents) {
            m_pairConsentSheet->bind(nullptr);
            return;
        }
        // The queue answers on the assembly's queue and scheduler: it keeps its brain with it.
        m_pairConsentSheet->bind(std::shared_ptr<brain::PendingPairConsent>(running, consents));
    };
    follow();
    m_consentsFollowBrain = QObject::connect(&brainHost, &BrainHost::brainChanged, &brainHost, follow);
}

// A pairing question brings the main window, where its sheet shows, in
// front; the workbench's window steps aside while the sheet is up.
void ChromeAssembly::bringForwardWhenPairingAsks(MainWindows& windows)
{
    QObject::connect(m_pairConsentSheet.get(), &PairConsentSheetModel::requestChanged, m_pairConsentSheet.get(), [this, &windows] {
        if (!m_pairConsentSheet->hasRequest())
            return;
        m_core.mainQueue.post([&windows] {
            windows.showOne();
            for (auto* window : QGuiApplication::topLevelWindows())
                if (window->objectName() == QLatin1String("kiv.main") && window->isVisible())
                    window->alert(0);
        });
    });
}

// The approval sheet is a window of its own that takes the keyboard when it
// shows; once the last question is answered, the keyboard goes back to the
// program's window that had it, so typing goes on where the user left it.
// A question answered at once can leave the sheet's own activation, which
// the X server carries out only once the sheet is mapped, arriving after
// the keyboard went back; so until that window has the keyboard again, the
// sheet or no window taking it sends it back once more.
void ChromeAssembly::returnTheKeyboardAfterApprovals()
{
    QObject::connect(m_shellConfirmSheet.get(), &ShellConfirmSheetModel::requestChanged, m_shellConfirmSheet.get(), [this] {
        auto* focused = QGuiApplication::focusWindow();
        if (m_shellConfirmSheet->hasRequest()) {
            if (!m_keyboardBeforeApproval && m_keyboardReturnsTo)
                m_keyboardBeforeApproval = std::exchange(m_keyboardReturnsTo, nullptr);
            if (!m_keyboardBeforeApproval && focused && focused->objectName() != QLatin1String("kiv.shellConfirm"))
                m_keyboardBeforeApproval = focused;
            return;
        }
        m_keyboardReturnsTo = std::exchange(m_keyboardBeforeApproval, nullptr);
        m_core.mainQueue.post([this] { giveTheKeyboardBack(); });
    });
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        return;
    QObject::connect(application, &QGuiApplication::focusWindowChanged, m_shellConfirmSheet.get(), [this](QWindow* now) {
        if (!m_keyboardReturnsTo || m_shellConfirmSheet->hasRequest())
            return;
        // Handed back once: a window that takes the keyboard meanwhile (the
        // user clicked it) keeps it, and a later moment without one is not
        // a reason to take it away again.
        if (now && now->objectName() != QLatin1String("kiv.shellConfirm"))
            m_keyboardReturnsTo = nullptr;
        else
            giveTheKeyboardBack();
    });
}

void ChromeAssembly::giveTheKeyboardBack()
{
    if (m_keyboardReturnsTo && m_keyboardReturnsTo->isVisible())
        m_keyboardReturnsTo->requestActivate();
}

namespace {

// The main window's own title bar, which the Logs window never covers.
constexpr int kMainTitleBarHeight = 28;
constexpr int kLogsInset = 24;

// The main window the keyboard is in, else the first one shown.
const QWindow* shownMainWindow()
{
    const auto* focused = QGuiApplication::focusWindow();
    if (focused && focused->objectName() == QLatin1String("kiv.main"))
        return focused;
    for (const auto* window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && window->objectName() == QLatin1String("kiv.main"))
            return window;
    return nullptr;
}

// The Logs window whole inside the screen, over the main window's content
// below its title bar (its close button and wordmark stay in reach): a
// window manager left to place it may put its foot below the screen, and
// without one it opens at the screen's corner, over that title bar.
void placeLogs(QWindow& logs)
{
    const auto* main = shownMainWindow();
    const auto* screen = main && main->screen() ? main->screen() : logs.screen();
    if (!screen)
        return;
    const auto room = screen->availableGeometry();
    const QRect over = main ? QRect(main->geometry()).adjusted(0, kMainTitleBarHeight, 0, 0).intersected(room) : room;
    const int top = over.isValid() ? over.top() + kLogsInset : room.top();
    const int width = std::min(logs.width(), room.width());
    const int height = std::max(std::min(logs.height(), room.bottom() + 1 - top), std::min(logs.minimumHeight(), room.height()));
    const int left = std::clamp(over.isValid() ? over.center().x() - width / 2 : room.left(), room.left(), room.right() + 1 - width);
    logs.setGeometry(left, std::clamp(top, room.top(), room.bottom() + 1 - height), width, height);
}

} // namespace

QQuickWindow* ChromeAssembly::showLogs()
{
    if (!m_logsWindow) {
        m_logsViewer = std::make_unique<LogViewerModel>(*m_logCapture);
        QQmlComponent component(&m_core.engine, QUrl(QString::fromLatin1(kLogsWindowQml)));
        if (component.isError()) {
            base::KIVLog::error("the Logs window could not be made: " + component.errorString().toStdString(), "Kiv");
            return nullptr;
        }
        auto* created = component.createWithInitialProperties({ { QStringLiteral("viewer"), QVariant::fromValue<QObject*>(m_logsViewer.get()) },
            { QStringLiteral("theme"), QVariant::fromValue<QObject*>(&m_shell.theme) } });
        auto* window = qobject_cast<QQuickWindow*>(created);
        if (!window) {
            delete created;
            base::KIVLog::error("the Logs window could not be made: " + component.errorString().toStdString(), "Kiv");
            return nullptr;
        }
        m_logsWindow.reset(window);
    }
    if (!m_logsWindow->isVisible())
        placeLogs(*m_logsWindow);
    m_logsWindow->show();
    m_logsWindow->raise();
    m_logsWindow->requestActivate();
    return m_logsWindow.get();
}

QObject* ChromeAssembly::makeBugReport()
{
    auto* form = new BugReportForm({ .endpoint = m_core.settings.stringForKey(kBugReportEndpointKey).value_or(""),
                                       .settingsFile = m_core.settings.filePath(),
                                       .caFile = m_core.options.bugReportCAFile,
                                       .diagnostics = BugReportDiagnostics::current() },
        m_core.mainQueue);
    QQmlEngine::setObjectOwnership(form, QQmlEngine::JavaScriptOwnership);
    return form;
}

} // namespace kiv::desktop
