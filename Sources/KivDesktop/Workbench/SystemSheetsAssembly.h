#pragma once

#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Hosts/HostsAssembly.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/Workbench/SystemSheetAppControls.h"
#include "KivDesktop/Workbench/SystemSheetModels.h"

#include <QObject>

#include <memory>

namespace kiv::desktop {

// What every main window's sheets show (`systemSheets` in its QML).
class SystemSheetViews : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* launchpad READ launchpad CONSTANT)
    Q_PROPERTY(QObject* modules READ modules CONSTANT)
    Q_PROPERTY(QObject* chatHistory READ chatHistory CONSTANT)

public:
    SystemSheetViews(LaunchpadSheetModel& launchpad, ModulesSheetModel& modules, ChatHistorySheetModel& chatHistory)
        : m_launchpad(launchpad)
        , m_modules(modules)
        , m_chatHistory(chatHistory)
    {
    }

    QObject* launchpad() const { return &m_launchpad; }
    QObject* modules() const { return &m_modules; }
    QObject* chatHistory() const { return &m_chatHistory; }

private:
    LaunchpadSheetModel& m_launchpad;
    ModulesSheetModel& m_modules;
    ChatHistorySheetModel& m_chatHistory;
};

// The system sheets: the launchpad, modules and quick-notes controls the
// assistant drives (joining the control registry where the built-in apps
// are registered, and handed to the shell, which mirrors its sheet flags
// into them), and the models of the launchpad, the modules sheet and the
// chat history sheet that the shell's floating panels show. A removed
// module's tools are withdrawn from the running brain.
class SystemSheetsAssembly {
public:
    SystemSheetsAssembly(DesktopCore& core, const ShellParts& shell, const HostsParts& hosts);
    ~SystemSheetsAssembly();
    SystemSheetsAssembly(const SystemSheetsAssembly&) = delete;
    SystemSheetsAssembly& operator=(const SystemSheetsAssembly&) = delete;

    SystemSheetControlSet& controls() { return *m_controls; }
    LaunchpadSheetModel& launchpad() { return *m_launchpad; }
    ModulesSheetModel& modules() { return *m_modules; }

private:
    std::unique_ptr<SystemSheetControlSet> m_controls;
    std::unique_ptr<LaunchpadSheetModel> m_launchpad;
    std::unique_ptr<ModulesSheetModel> m_modules;
    std::unique_ptr<ChatHistorySheetModel> m_chatHistory;
    std::unique_ptr<SystemSheetViews> m_views;
};

} // namespace kiv::desktop
