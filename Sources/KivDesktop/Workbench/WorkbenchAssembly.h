#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Shell/MainWindows.h"
#include "KivDesktop/Shell/ShellAssembly.h"

#include <QPointer>

#include <vector>

class QQuickWindow;

namespace kiv::workbench {
class WorkbenchPanelController;
}

namespace kiv::desktop {

class WindowWorkbench;
class WorkbenchBar;

// The workbench: every main window gets its panel, docked under it and
// following it, made once neither the splash nor the onboarding is up,
// shown and hidden with the desktop state's workbench flag, its drawer over
// the window's chat session, drops on the open drawer handed to the window's
// drawer drop and images of replies handed to the canvas.
class WorkbenchAssembly {
public:
    WorkbenchAssembly(DesktopCore& core, const ShellParts& shell, MainWindows& windows);
    ~WorkbenchAssembly();
    WorkbenchAssembly(const WorkbenchAssembly&) = delete;
    WorkbenchAssembly& operator=(const WorkbenchAssembly&) = delete;

    // Of the first main window that is still open.
    workbench::WorkbenchPanelController* panelController() const;
    // Its panel's window, once made.
    QQuickWindow* panelWindow() const;
    // Its bar.
    WorkbenchBar* bar() const;

private:
    WindowWorkbench* first() const;

    std::vector<QPointer<WindowWorkbench>> m_workbenches;
};

} // namespace kiv::desktop
