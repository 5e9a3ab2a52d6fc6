#pragma once

#include "KivDesktop/Core/DesktopCore.h"

#include <memory>

namespace kiv::appleapps {
struct DesktopPorts;
}

namespace kiv::desktop {

// What the Mac app tools need of the window: the clipboard and the screen
// grab on the GUI thread and banners through the session's notification
// service, filled into the brain's ports before the brain is made. The
// screen capture's interval runs on the desktop's clock.
class AppleAppsAssembly {
public:
    explicit AppleAppsAssembly(DesktopCore& core);
    ~AppleAppsAssembly();
    AppleAppsAssembly(const AppleAppsAssembly&) = delete;
    AppleAppsAssembly& operator=(const AppleAppsAssembly&) = delete;

    appleapps::DesktopPorts& ports() { return *m_ports; }

private:
    std::shared_ptr<appleapps::DesktopPorts> m_ports;
};

} // namespace kiv::desktop
