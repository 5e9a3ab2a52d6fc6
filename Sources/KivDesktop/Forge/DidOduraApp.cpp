#include "KivDesktop/Forge/DidOduraApp.h"

#include "KivAppControl/KivControlRegistry.h"
#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/MainQueue.h"
#include "KivDidOdura/Tools/DidOduraAppControl.h"

namespace kiv::desktop {

DidOduraApp::DidOduraApp(MainQueue& mainQueue, appcontrol::KivControlRegistry& controls, std::shared_ptr<didodura::DidOduraAppControl> control)
    : m_mainQueue(mainQueue)
    , m_controls(controls)
    , m_control(std::move(control))
{
}

void DidOduraApp::activate()
{
    m_mainQueue.post([&controls = m_controls, control = m_control] { controls.registerApp(control); });
}

void registerDidOduraApp(appkit::KivAppRegistry& registry, MainQueue& mainQueue, appcontrol::KivControlRegistry& controls,
    std::shared_ptr<didodura::DidOduraAppControl> control)
{
    auto app = std::make_shared<DidOduraApp>(mainQueue, controls, std::move(control));
    registry.registerApp(app);
    app->activate();
}

} // namespace kiv::desktop
