#include "KivDesktop/Creations/CreationsApp.h"

#include "KivBase/MainQueue.h"
#include "KivDesktop/Creations/CreationsAppControl.h"

namespace kiv::desktop {

CreationsApp::CreationsApp(MainQueue& mainQueue, appcontrol::KivControlRegistry& controls, std::shared_ptr<CreationsAppControl> control)
    : m_mainQueue(mainQueue)
    , m_controls(controls)
    , m_control(std::move(control))
{
}

std::string CreationsApp::id() const
{
    return std::string(CreationsAppControl::kAppID);
}

void CreationsApp::activate()
{
    m_mainQueue.post([&controls = m_controls, control = m_control] { controls.registerApp(control); });
}

} // namespace kiv::desktop
