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
namespace kiv::didodura::workspace {
class WorkspaceModel;
}

namespace kiv::desktop {

// The module maker, where drafts are shown, run, installed and named. Its
// view is the module workspace over the program's one workspace model, so a
// run goes on when the view is remade. Activating it makes its control
// reachable to the app_* tools.
class DidOduraApp final : public DesktopApp {
public:
    static constexpr const char* kViewSource = "qrc:/qt/qml/Kiv/DidOdura/DidOduraWorkspaceView.qml";

    DidOduraApp(MainQueue& mainQueue, appcontrol::KivControlRegistry& controls, std::shared_ptr<didodura::DidOduraAppControl> control,
        didodura::workspace::WorkspaceModel& workspace);

    static constexpr std::string_view kAppID = "kiv.didodura";
    std::string id() const override { return std::string(kAppID); }
    std::string displayName() const override { return "Vaz Evuvi"; }
    std::string icon() const override { return "asset:module-maker-icon"; }
    bool isRemovable() const override { return false; }

    // Registers the control on the main queue; registering again replaces
    // the earlier entry.
    void activate() override;
    std::unique_ptr<AppView> makeView() const override;

private:
    MainQueue& m_mainQueue;
    appcontrol::KivControlRegistry& m_controls;
    std::shared_ptr<didodura::DidOduraAppControl> m_control;
    didodura::workspace::WorkspaceModel& m_workspace;
};

// Registers the module maker with the built-in apps and activates it: it
// has no dock entry of its own, so the registry's start-up activation of
// installed apps would never reach it.
void registerDidOduraApp(appkit::KivAppRegistry& registry, MainQueue& mainQueue, appcontrol::KivControlRegistry& controls,
    std::shared_ptr<didodura::DidOduraAppControl> control, didodura::workspace::WorkspaceModel& workspace);

} // namespace kiv::desktop
