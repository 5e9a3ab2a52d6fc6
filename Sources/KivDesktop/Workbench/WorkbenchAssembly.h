#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Shell/MainWindows.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/Voice/VoiceAssembly.h"

#include <QPointer>

#include <vector>

class QQuickWindow;

namespace kiv::agents {
class ActiveAgentState;
}
namespace kiv::workbench {
class WorkbenchPanelController;
}

namespace kiv::desktop {

class QtVoiceWorkbenchBridge;
struct BarServices;
class WindowWorkbench;
class WorkbenchBar;

// The workbench: every main window gets its panel, docked under it and
// following it, made once neither the splash nor the onboarding is up,
// shown and hidden with the desktop state's workbench flag, its drawer over
// the window's chat session, drops on the open drawer handed to the window's
// drawer drop and images of replies handed to the canvas; and, with the
// first main window, the voice bridge that sends spoken turns through that
// window's chat and speaks the replies.
class WorkbenchAssembly {
public:
    // `bar` is what every window's bar reaches beyond its window.
    WorkbenchAssembly(DesktopCore& core, const ShellParts& shell, MainWindows& windows, const VoiceParts& voice,
        agents::ActiveAgentState& activeAgent, const BarServices& bar);
    ~WorkbenchAssembly();
    WorkbenchAssembly(const WorkbenchAssembly&) = delete;
    WorkbenchAssembly& operator=(const WorkbenchAssembly&) = delete;

    // Of the first main window that is still open.
    workbench::WorkbenchPanelController* panelController() const;
    // Its panel's window, once made.
    QQuickWindow* panelWindow() const;
    // Once the first main window is open.
    QtVoiceWorkbenchBridge* voiceBridge() const { return m_voiceBridge.get(); }
    // Its bar.
    WorkbenchBar* bar() const;

private:
    WindowWorkbench* first() const;

    std::vector<QPointer<WindowWorkbench>> m_workbenches;
    std::unique_ptr<QtVoiceWorkbenchBridge> m_voiceBridge;
};

} // namespace kiv::desktop
