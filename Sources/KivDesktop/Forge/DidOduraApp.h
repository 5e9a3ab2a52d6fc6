#pragma once

#include "KivDesktop/Shell/DesktopApp.h"

#include <memory>

namespace kiv {
class MainQueue;
}
namespace kiv::appcontrol {
class KivControlRegistry;
}
namespace kiv::appkit {
class KivAppRegistry;
}
namespace kiv::didodura {
class DidOduraAppControl;
}

namespace kiv::desktop {

// The module maker, where drafts are edited, published and installed. Its
// workspace is not part of this build yet, so its view is the unavailable
// one. Activating it makes its control reachable to the app_* tools.
class DidOduraApp final : public DesktopApp {
public:
    DidOduraApp(MainQueue& mainQueue, appcontrol::KivControlRegistry& controls, std::shared_ptr<didodura::DidOduraAppControl> control);

    std::string id() const override { return "kiv.didodura"; }
    std::string displayName() const override { return "Vaz Evuvi"; }
    std::string icon() const override { return "asset:module-maker-icon"; }
    bool isRemovable() const override { return false; }

    // Registers the control on the main queue; registering again replaces
    // the earlier entry.
    void activate() override;

private:
    MainQueue& m_mainQueue;
    appcontrol::KivControlRegistry& m_controls;
    std::shared_ptr<didodura::DidOduraAppControl> m_control;
};

// Registers the module maker with the built-in apps and activates it: it
// has no dock entry of its own, so the registry's start-up activation of
// installed apps would never reach it.
void registerDidOduraApp(appkit::KivAppRegistry& registry, MainQueue& mainQueue, appcontrol::KivControlRegistry& controls,
    std::shared_ptr<didodura::DidOduraAppControl> control);

} // namespace kiv::desktop
