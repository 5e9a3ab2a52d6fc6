/*
 * Holds the gallery view factory and the app's control; activation hands that control to the
 * registry.
 */
#include "KivDesktop/Creations/CreationsApp.h"

#include "KivBase/MainQueue.h"
#include "KivDesktop/Creations/CreationsAppControl.h"

namespace kiv::desktop {

CreationsApp::CreationsApp(MainQueue& mainQueue, appcontrol::KivControlRegistry& controls, std::shared_ptr<CreationsAppControl> control,
    std::function<std::unique_ptr<AppView>()> makeView)
    : m_mainQueue(mainQueue)
    , m_controls(controls)
    , m_control(std::move(control))
    , m_makeView(std::move(makeView))
{
}

std::string CreationsApp::id() const
{
    return std::string(CreationsAppControl::kAppID);
}

void CreationsApp::activate()
{
    // The task captures the registry and a share of the control, not `this`, so it may outlive
    // this object.
    m_mainQueue.post([&controls = m_controls, control = m_control] { controls.registerApp(control); });
}

} // namespace kiv::desktop
