#pragma once

#include "KivDesktop/Chat/ChatAssembly.h"
#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Hosts/HostsAssembly.h"
#include "KivDesktop/Shell/MainWindows.h"
#include "KivDesktop/Shell/ShellAssembly.h"

#include <QMetaObject>
#include <QPointer>
#include <QWindow>

#include <functional>
#include <memory>

class QQuickWindow;

namespace kiv::desktop {

class LogViewerModel;
class MenuBarContent;
class PairConsentSheetModel;
class ShellConfirmSheetModel;
class StdStreamLogCapture;
class TitleBarAccessory;
class UpdaterManager;

// The window's chrome and the small windows: the updater, the title bar's
// accessories, the application menu (on the tray where there is one), the
// pairing consent sheet, the captured standard streams with the Logs window
// and the log view of the workbench's logs panel, and the bug report.
class ChromeAssembly {
public:
    ChromeAssembly(DesktopCore& core, const ShellParts& shell, const HostsParts& hosts, ChatAssembly& chat, MainWindows& windows,
        std::function<void()> quit);
    ~ChromeAssembly();
    ChromeAssembly(const ChromeAssembly&) = delete;
    ChromeAssembly& operator=(const ChromeAssembly&) = delete;

    // Starts the updater's checks; at launch.
    void startUpdater();
    // Opens the "kiv.logs" window, or brings it forward.
    QQuickWindow* showLogs();
    // A fresh bug report for the sheet; the caller owns it.
    QObject* makeBugReport();

    StdStreamLogCapture& logCapture() { return *m_logCapture; }
    TitleBarAccessory& titleBarAccessory() { return *m_accessory; }
    MenuBarContent& menuBar() { return *m_menuBar; }
    UpdaterManager& updater() { return *m_updater; }
    ShellConfirmSheetModel& shellConfirm() { return *m_shellConfirmSheet; }

private:
    void makeMenu(const HostsParts& hosts, MainWindows& windows, std::function<void()> quit);
    void followTheBrainsConsents(BrainHost& brainHost);
    void bringForwardWhenPairingAsks(MainWindows& windows);
    void returnTheKeyboardAfterApprovals();
    void giveTheKeyboardBack();

    DesktopCore& m_core;
    ShellParts m_shell;
    std::unique_ptr<StdStreamLogCapture> m_logCapture;
    LogCapture* m_capture { nullptr };
    std::unique_ptr<UpdaterManager> m_updater;
    std::unique_ptr<TitleBarAccessory> m_accessory;
    std::unique_ptr<MenuBarContent> m_menuBar;
    std::unique_ptr<PairConsentSheetModel> m_pairConsentSheet;
    QMetaObject::Connection m_consentsFollowBrain;
    std::unique_ptr<ShellConfirmSheetModel> m_shellConfirmSheet;
    // The program's window that had the keyboard before the approval sheet took it.
    QPointer<QWindow> m_keyboardBeforeApproval;
    // The window the keyboard goes back to, until it has it again.
    QPointer<QWindow> m_keyboardReturnsTo;
    std::unique_ptr<LogViewerModel> m_logsViewer;
    // The workbench's logs panel keeps its own filter.
    std::unique_ptr<LogViewerModel> m_panelLogsViewer;
    std::unique_ptr<QQuickWindow> m_logsWindow;
};

} // namespace kiv::desktop
