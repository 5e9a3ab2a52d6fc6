/*
 * Wires up the system sheets once, at construction. The control set is built first because both
 * sheet models are handed controls from it, and the view object comes last because it holds
 * references to the three models. The core only receives hooks: a deferred registration and a
 * window property.
 */
#include "KivDesktop/Workbench/SystemSheetsAssembly.h"

#include "KivBrain/Brain.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivDesktop/Hosts/BrainHost.h"

namespace kiv::desktop {

namespace {

ModulesAppControl::WithdrawTools toolWithdrawal(BrainHost& brainHost)
{
    // The brain is looked up on each call, so a removal reaches whichever brain runs then and does
    // nothing when there is none. The host is held by reference and must outlive the callback.
    return [&brainHost](const std::string& moduleID) {
        const auto& brain = brainHost.brain();
        if (auto* tools = brain ? brain->hostedServices().toolHost : nullptr)
            tools->unregisterTools(moduleID);
    };
}

} // namespace

SystemSheetsAssembly::SystemSheetsAssembly(DesktopCore& core, const ShellParts& shell, const HostsParts& hosts)
    : m_controls(std::make_unique<SystemSheetControlSet>(core.controls, core.center, shell.registry, toolWithdrawal(hosts.brainHost)))
    , m_launchpad(std::make_unique<LaunchpadSheetModel>(shell.registry, m_controls->launchpad(), core.center, core.mainQueue))
    , m_modules(std::make_unique<ModulesSheetModel>(shell.registry, m_controls->modules(), toolWithdrawal(hosts.brainHost), core.center,
          core.mainQueue))
    , m_chatHistory(std::make_unique<ChatHistorySheetModel>(core.center, core.mainQueue))
    , m_views(std::make_unique<SystemSheetViews>(*m_launchpad, *m_modules, *m_chatHistory))
{
    // Both hooks point back into this object, so it must still exist whenever they are used.
    core.hooks.controlRegistrations.push_back([this] { m_controls->registerAll(); });
    core.hooks.windowProperties.insert(QStringLiteral("systemSheets"), QVariant::fromValue<QObject*>(m_views.get()));
}

SystemSheetsAssembly::~SystemSheetsAssembly() = default;

} // namespace kiv::desktop

#include "moc_SystemSheetsAssembly.cpp"
