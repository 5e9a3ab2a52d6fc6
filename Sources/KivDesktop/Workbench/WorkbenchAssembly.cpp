/*
 * Registers one factory with the main windows that builds a workbench for a window, and answers
 * questions about the earliest workbench still alive. The factory gives ownership to its caller
 * and keeps only a QPointer, so an entry turns null by itself when its workbench is destroyed. The
 * accessors here share one search and give null when it finds nothing.
 */
#include "KivDesktop/Workbench/WorkbenchAssembly.h"

#include "KivDesktop/Shell/DesktopState.h"
#include "KivDesktop/Workbench/QtVoiceWorkbenchBridge.h"
#include "KivDesktop/Workbench/WindowWorkbench.h"
#include "KivDesktop/Workbench/WorkbenchBar.h"

namespace kiv::desktop {

WorkbenchAssembly::WorkbenchAssembly(
    DesktopCore& core, const ShellParts& shell, MainWindows& windows, const VoiceParts& voice, agents::ActiveAgentState& activeAgent,
    const BarServices& bar)
{
    // Holds this, core and activeAgent without owning them, so they must live as long as the
    // factory can be called; shell, voice and bar are copied in.
    windows.addToEveryWindow([this, &core, shell, voice, &activeAgent, bar](const MainWindowParts& window) -> std::unique_ptr<QObject> {
        if (!m_voiceBridge)
            m_voiceBridge = std::make_unique<QtVoiceWorkbenchBridge>(QtVoiceWorkbenchBridge::Dependencies { .chat = window.state.chatVM(),
                .engine = voice.engine,
                .engineState = voice.state,
                .speech = voice.speechOutput,
                .activeAgent = activeAgent,
                .scheduler = core.scheduler });
        auto workbench = std::make_unique<WindowWorkbench>(core, shell, window, voice, bar);
        m_workbenches.emplace_back(workbench.get());
        return workbench;
    });
}

// Defined here because deleting the voice bridge needs its full type, which the header only
// declares.
WorkbenchAssembly::~WorkbenchAssembly() = default;

WindowWorkbench* WorkbenchAssembly::first() const
{
    // Null entries are skipped, not erased: after windows 1 and 2 open and 1 closes, the answer is
    // the workbench of 2.
    for (const auto& workbench : m_workbenches)
        if (workbench)
            return workbench.data();
    return nullptr;
}

workbench::WorkbenchPanelController* WorkbenchAssembly::panelController() const
{
    auto* workbench = first();
    return workbench ? &workbench->controller() : nullptr;
}

QQuickWindow* WorkbenchAssembly::panelWindow() const
{
    auto* workbench = first();
    return workbench ? workbench->panelWindow() : nullptr;
}

WorkbenchBar* WorkbenchAssembly::bar() const
{
    auto* workbench = first();
    return workbench ? &workbench->bar() : nullptr;
}

} // namespace kiv::desktop
