/*
 * Builds the objects around the main window and joins them to the rest of the app through
 * callbacks. makeChrome creates the updater, the title bar accessory, the tray menu and the
 * pairing consent in dependency order, so the brain status, hosts, settings and theme have to
 * exist before it runs. The Logs window is created when first asked for and then kept, while a bug
 * report form is made anew for each request and handed over to QML.
 */
#include "KivBrain/Brain.h"

#include "KivDesktop/KivDesktopApp.h"

#include "KivBrain/BrainContext.h"
#include "KivBrain/Assembly/MemoryAssembly.h"
#include "KivChat/WorkbenchNotifications.h"
#include "KivDesktop/BugReportForm.h"
#include "KivDesktop/LogViewerModel.h"
#include "KivDesktop/MenuBarContent.h"
#include "KivDesktop/PairConsentSheetModel.h"
#include "KivDesktop/TitleBarAccessory.h"
#include "KivDesktop/UpdaterManager.h"
#include "KivDesktop/WalkieTalkieSwitch.h"
#include "KivMemory/Index/MemoryIndexPorts.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTheme/Theme.h"

#include <QApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

#include <cstdio>

// The window's chrome: the title bar accessories, the application menu (on
// the tray where there is one), the Logs window and the bug report.
namespace kiv::desktop {

namespace {

constexpr const char* kLogsWindowQml = "qrc:/Kiv/Desktop/LogsWindow.qml";
constexpr std::string_view kBugReportEndpointKey = "kiv.bugReport.endpoint";
constexpr std::string_view kBugReportAddressKey = "kiv.bugReport.address";

} // namespace

void KivDesktopApp::makeChrome()
{
    // Comes before the title bar accessory, whose dependencies dereference it.
    m_updater = std::make_unique<UpdaterManager>(QCoreApplication::applicationFilePath().toStdString());
    m_titleBarAccessory = std::make_unique<TitleBarAccessory>(TitleBarAccessory::Dependencies {
        .brain = *m_brainStatus,
        .chatCost = *m_chatCost,
        .theme = *m_theme,
        .updater = *m_updater,
        .settings = m_settings,
        .devUnlock = *m_devUnlock,
        .reconcileDevApps =
            [this] {
                // Both reconciliations come before the notification, so an observer that rereads
                // the registry on hearing it finds the result of both. The work goes through the
                // main queue instead of running inside the accessory's own call.
                m_mainQueue.post([this] {
                    auto& center = notify::NotificationCenter::defaultCenter();
                    reconcileWorldInstall(*m_appRegistry, *m_devUnlock);
                    reconcileModAdminRegistration(*m_appRegistry, *m_devUnlock, center);
                    center.post(appkit::KivAppRegistry::kInstalledAppsDidChange);
                });
            },
        .bugReportAddress = m_settings.stringForKey(kBugReportAddressKey).value_or("") });
    m_menuBar = std::make_unique<MenuBarContent>(*m_brainStatus, m_hosts->agentRegistry(),
        MenuBarContent::Actions {
            .showMainWindow = [this] { showMainWindowFromMenu(); },
            .newChat =
                [this] {
                    // The window is brought up first, so the request for a new chat is posted with
                    // the main window already asked to show.
                    showMainWindowFromMenu();
                    notify::NotificationCenter::defaultCenter().post(std::string(chat::kWorkbenchNewChat));
                },
            .isWalkieTalkieVisible = [this] { return m_desktopMode.isWalkieTalkieVisible(); },
            .setWalkieTalkieVisible = [this](bool show) { setWalkieTalkieVisible(m_desktopMode, show); },
            .openModules =
                [this] {
                    showMainWindowFromMenu();
                    notify::NotificationCenter::defaultCenter().post(appkit::KivAppRegistry::kOpenModulesRequested);
                },
            .showLogs = [this] { showLogs(); },
            .quit = [this] { quit(); },
            .memoryCount = [this]() -> std::optional<std::int64_t> {
                // Looked up afresh on each call, since the brain may come or go while the menu
                // lives. A missing brain, memory or index gives nullopt, which stays distinct from
                // the 0 of an index that is there but empty.
                const auto& brain = m_brainHost->brain();
                if (!brain || !brain->context().memory || !brain->context().memory->memoryIndex)
                    return std::nullopt;
                return brain->context().memory->memoryIndex->count();
            },
            // The workbench and the modules sheet make these two work once
            // they are part of the desktop; until then nothing shows them.
            .newChatAvailable = {},
            .walkieTalkieAvailable = [this] { return static_cast<bool>(m_desktopMode.slots().showWalkieTalkie); },
            .modulesAvailable = {} });
    m_menuBar->installTrayIcon();
    // The consent object comes first because the sheet model is built on it, and the subscription
    // below needs it too.
    m_pairConsent = std::make_unique<brain::PendingPairConsent>(m_mainQueue, m_scheduler);
    m_pairConsentSheet = std::make_unique<PairConsentSheetModel>(*m_pairConsent);
    bringForwardWhenPairingAsks();
}

// Asks for the user's attention while a pairing request waits. The subscriber only tests whether
// the list is empty, so an update that removes the last request does nothing; the window work
// itself is posted to the main queue.
void KivDesktopApp::bringForwardWhenPairingAsks()
{
    (void)m_pairConsent->subscribe([this](const std::vector<brain::PendingPairRequest>& pending) {
        if (pending.empty())
            return;
        m_mainQueue.post([this] {
            showMainWindowFromMenu();
            // A duration of 0 keeps the alert going until the window becomes active.
            for (auto* window : QGuiApplication::topLevelWindows())
                if (window->objectName() == QLatin1String("kiv.main") && window->isVisible())
                    window->alert(0);
        });
    });
}

// A failure returns null and leaves m_logsWindow empty, so the next call tries again with a new
// viewer. Callers get a borrowed pointer, as m_logsWindow stays the owner.
QQuickWindow* KivDesktopApp::showLogs()
{
    if (!m_logsWindow) {
        m_logsViewer = std::make_unique<LogViewerModel>(m_logCapture);
        QQmlComponent component(&m_engine, QUrl(QString::fromLatin1(kLogsWindowQml)));
        if (component.isError()) {
            std::fprintf(stderr, "Kiv: the Logs window could not be made: %s\n", qPrintable(component.errorString()));
            return nullptr;
        }
        // Both objects reach the window as plain pointers without a transfer of ownership, so the
        // viewer and the theme have to outlive it.
        auto* created = component.createWithInitialProperties({ { QStringLiteral("viewer"), QVariant::fromValue<QObject*>(m_logsViewer.get()) },
            { QStringLiteral("theme"), QVariant::fromValue<QObject*>(m_theme.get()) } });
        auto* window = qobject_cast<QQuickWindow*>(created);
        // The cast gives null both when creation failed and when the root is not a window. The
        // delete covers the second case and does nothing for a null pointer.
        if (!window) {
            delete created;
            std::fprintf(stderr, "Kiv: the Logs window could not be made: %s\n", qPrintable(component.errorString()));
            return nullptr;
        }
        m_logsWindow.reset(window);
    }
    // Also reached when the window already exists, so a Logs window that was closed or lies behind
    // others comes forward again.
    m_logsWindow->show();
    m_logsWindow->raise();
    m_logsWindow->requestActivate();
    return m_logsWindow.get();
}

QObject* KivDesktopApp::makeBugReport()
{
    auto* form = new BugReportForm({ .endpoint = m_settings.stringForKey(kBugReportEndpointKey).value_or(""),
                                       .caFile = m_options.bugReportCAFile,
                                       .diagnostics = BugReportDiagnostics::current() },
        m_mainQueue);
    // The JavaScript garbage collector may delete the form once QML no longer refers to it, so C++
    // callers must neither delete it nor hold on to the pointer.
    QQmlEngine::setObjectOwnership(form, QQmlEngine::JavaScriptOwnership);
    return form;
}

} // namespace kiv::desktop
