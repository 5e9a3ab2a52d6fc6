#include "KivDesktop/Vovuvirodi/VovuvirodiAssembly.h"

#include "KivDesktop/Shell/ControlledApp.h"
#include "KivVovuvirodi/Vovuvirodi.h"

namespace kiv::desktop {

VovuvirodiAssembly::VovuvirodiAssembly(DesktopCore& core)
    : m_pageFolders(core.options.vovuvirodiPageFolder ? std::vector { *core.options.vovuvirodiPageFolder } : vovuvirodi::defaultPageFolders())
{
    core.hooks.ownApps.emplace_back(kAppID, [this, &core] {
        return std::make_shared<ControlledApp>(ControlledAppFacts { .id = kAppID,
                                                   .displayName = "Vovuvirodi",
                                                   .icon = "sparkles",
                                                   .removable = true,
                                                   .viewSource = "qrc:/qt/qml/Kiv/Vovuvirodi/VovuvirodiAppView.qml" },
            core.mainQueue, core.controls, nullptr, [this] { return vovuvirodi::makeVovuvirodiPage(m_pageFolders); });
    });
}

} // namespace kiv::desktop
