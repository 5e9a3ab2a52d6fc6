#include "KivDesktop/Workbench/WorkbenchAssembly.h"

#include "KivDesktop/Workbench/WindowWorkbench.h"

namespace kiv::desktop {

WorkbenchAssembly::WorkbenchAssembly(DesktopCore& core, const ShellParts& shell, MainWindows& windows)
{
    windows.addToEveryWindow([this, &core, shell](const MainWindowParts& window) -> std::unique_ptr<QObject> {
        auto workbench = std::make_unique<WindowWorkbench>(core, shell, window);
        m_workbenches.emplace_back(workbench.get());
        return workbench;
    });
}

WorkbenchAssembly::~WorkbenchAssembly() = default;

WindowWorkbench* WorkbenchAssembly::first() const
{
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
