#pragma once

#include "KivDesktop/Shell/DesktopApp.h"

#include <functional>
#include <memory>

namespace kiv {
class MainQueue;
}
namespace kiv::appcontrol {
class KivControlRegistry;
}
namespace kiv::agents {
class AgentsAppControl;
}

namespace kiv::desktop {

// The built-in app in which the person manages agents. Activating it makes
// its control surface reachable by the assistant's app-control tools.
class AgentsApp final : public DesktopApp {
public:
    // `makeModel` makes the model of one view; the view owns it.
    AgentsApp(MainQueue& mainQueue, appcontrol::KivControlRegistry& controls, std::shared_ptr<agents::AgentsAppControl> control,
        std::function<QObject*()> makeModel);

    std::string id() const override { return "kiv.agents"; }
    std::string displayName() const override { return "Agents"; }
    std::string icon() const override { return "person.2.fill"; }
    bool isRemovable() const override { return false; }

    // Registers the control on the main queue; the registry files it by id,
    // so activating again leaves one entry.
    void activate() override;
    // A new view with a model of its own on every call.
    std::unique_ptr<AppView> makeView() const override;

private:
    MainQueue& m_mainQueue;
    appcontrol::KivControlRegistry& m_controls;
    std::shared_ptr<agents::AgentsAppControl> m_control;
    std::function<QObject*()> m_makeModel;
};

} // namespace kiv::desktop
