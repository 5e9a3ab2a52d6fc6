/*
 * Hooks the administration app into the desktop in two steps: construction leaves an id and a
 * factory with the core's own apps, and the app that factory makes builds a new model each time it
 * is asked for one, from the core's, the shell's and the store's services.
 */
#include "KivDesktop/ModAdmin/ModAdminAssembly.h"

#include "KivDesktop/ModAdmin/ModAdminModel.h"
#include "KivDesktop/Shell/BuiltinApps.h"
#include "KivDesktop/Shell/ControlledApp.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/VirUrodo/VirUrodoAssembly.h"

namespace kiv::desktop {

ModAdminAssembly::ModAdminAssembly(DesktopCore& core, const ShellParts& shell, VirUrodoAssembly& store)
    : m_core(core)
    , m_registry(shell.registry)
    , m_devUnlock(shell.devUnlock)
    , m_store(store)
{
    // Both this factory and the one in makeApp() capture `this`, so the assembly has to outlive
    // the hooks and the apps made from them.
    core.hooks.ownApps.emplace_back(kModAdminAppID, [this] { return makeApp(); });
}

std::shared_ptr<DesktopApp> ModAdminAssembly::makeApp()
{
    return std::make_shared<ControlledApp>(ControlledAppFacts { .id = kModAdminAppID,
                                               .displayName = "Zav Ovudu",
                                               .icon = kModAdminIcon,
                                               .removable = false,
                                               .viewSource = kViewSource.data() },
        m_core.mainQueue, m_core.controls, nullptr, [this] { return makeViewModel(); });
}

QObject* ModAdminAssembly::makeViewModel()
{
    // Created without a QObject parent, so nothing here deletes it.
    return new modadmin::ModAdminModel({ .registry = m_registry,
        .devUnlock = m_devUnlock,
        .homeDirectory = m_core.homeDirectory(),
        .center = m_core.center,
        .mainQueue = m_core.mainQueue,
        .bridge = m_store.bridge(),
        .submissions = m_store.submissions(),
        .catalog = m_store.catalogManager(),
        .ledger = m_store.soakLedger(),
        .payouts = m_store.payouts(),
        .dock = m_core.dock });
}

} // namespace kiv::desktop
