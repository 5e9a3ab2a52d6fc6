/*
 * Registers the Agents control with the control registry by way of the main queue.
 */
#include "KivDesktop/AgentsApp.h"

#include "KivAgents/AgentsAppControl.h"
#include "KivAppControl/KivControlRegistry.h"
#include "KivBase/MainQueue.h"

namespace kiv::desktop {

AgentsApp::AgentsApp(MainQueue& mainQueue, appcontrol::KivControlRegistry& controls, std::shared_ptr<agents::AgentsAppControl> control)
    : m_mainQueue(mainQueue)
    , m_controls(controls)
    , m_control(std::move(control))
{
}

void AgentsApp::activate()
{
    // The task holds its own share of the control and not `this`, but the registry must outlive
    // it.
    m_mainQueue.post([&controls = m_controls, control = m_control] { controls.registerApp(control); });
}

} // namespace kiv::desktop
