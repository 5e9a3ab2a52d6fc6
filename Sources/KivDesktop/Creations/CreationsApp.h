#pragma once

#include "KivDesktop/Shell/DesktopApp.h"

#include <memory>

namespace kiv {
class MainQueue;
}
namespace kiv::appcontrol {
class KivControlRegistry;
}

namespace kiv::desktop {

class CreationsAppControl;

// The Creations app of the built-in table; activating it puts its surface
// in reach of the assistant's app tools.
class CreationsApp final : public DesktopApp {
public:
    CreationsApp(MainQueue& mainQueue, appcontrol::KivControlRegistry& controls, std::shared_ptr<CreationsAppControl> control);

    std::string id() const override;
    std::string displayName() const override { return "Creations"; }
    std::string icon() const override { return "wand.and.stars"; }
    bool isRemovable() const override { return true; }
    // Registers the control on the main queue; again on every activation,
    // which leaves one entry under the app's id.
    void activate() override;

private:
    MainQueue& m_mainQueue;
    appcontrol::KivControlRegistry& m_controls;
    std::shared_ptr<CreationsAppControl> m_control;
};

} // namespace kiv::desktop
