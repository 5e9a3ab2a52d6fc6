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

namespace kiv::desktop {

class CreationsAppControl;

// The Creations app of the built-in table; activating it puts its surface
// in reach of the assistant's app tools.
class CreationsApp final : public DesktopApp {
public:
    CreationsApp(MainQueue& mainQueue, appcontrol::KivControlRegistry& controls, std::shared_ptr<CreationsAppControl> control,
        std::function<std::unique_ptr<AppView>()> makeView);

    std::string id() const override;
    std::string displayName() const override { return "Creations"; }
    std::string icon() const override { return "wand.and.stars"; }
    bool isRemovable() const override { return true; }
    // Registers the control on the main queue; again on every activation,
    // which leaves one entry under the app's id.
    void activate() override;
    // The gallery, with a gallery model of its own on every call.
    std::unique_ptr<AppView> makeView() const override { return m_makeView(); }

private:
    MainQueue& m_mainQueue;
    appcontrol::KivControlRegistry& m_controls;
    std::shared_ptr<CreationsAppControl> m_control;
    std::function<std::unique_ptr<AppView>()> m_makeView;
};

} // namespace kiv::desktop
