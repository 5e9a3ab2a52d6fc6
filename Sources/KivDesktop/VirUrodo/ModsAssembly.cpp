#include "KivDesktop/VirUrodo/ModsAssembly.h"

#include "KivAppKit/DevUnlock.h"
#include "KivDesktop/Shell/ControlledApp.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivDesktop/VirUrodo/VirUrodoAppControl.h"

namespace kiv::desktop::virurodo {

ModsAssembly::ModsAssembly(DesktopCore& core, const ShellParts& shell)
    : m_core(core)
    , m_registry(shell.registry)
    , m_devUnlock(shell.devUnlock)
    , m_control(std::make_shared<VirUrodoAppControl>(core.controls, core.center))
    , m_refetch(core.scheduler)
{
    core.hooks.ownApps.emplace_back(std::string(VirUrodoAppControl::kAppID), [this] {
        return std::make_shared<ControlledApp>(ControlledAppFacts { .id = std::string(VirUrodoAppControl::kAppID),
                                                   .displayName = "Mods",
                                                   .icon = "shippingbox",
                                                   .removable = false,
                                                   .viewSource = "qrc:/qt/qml/Kiv/Desktop/ModsAppView.qml" },
            m_core.mainQueue, m_core.controls, m_control, [this] { return makeViewModel(); });
    });
}

ModsAssembly::~ModsAssembly() = default;

QObject* ModsAssembly::makeViewModel()
{
    return new StoreBrowserModel({ .registry = m_registry,
        .catalogue = m_noCatalogue,
        .followed = m_noFollowed,
        .control = *m_control,
        .center = m_core.center,
        .mainQueue = m_core.mainQueue,
        .scheduler = m_core.scheduler,
        .refetch = m_refetch,
        .devMode = [&unlock = m_devUnlock] { return unlock.isDevModeActive(); },
        .reviews = m_noReviews,
        .dock = m_core.dock });
}

} // namespace kiv::desktop::virurodo
