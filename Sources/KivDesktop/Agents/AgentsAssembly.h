#pragma once

#include "KivAgents/AgentConfirmationRelay.h"
#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Hosts/HostsAssembly.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivNet/SafeFetch.h"

#include <memory>

namespace kiv::agents {
class AgentsAppControl;
}

namespace kiv::desktop {

// The Agents app: its surface for the assistant (with its own agent store
// over the gateway), the alert that confirms the assistant's deletes and
// resets, and the app with one view model per view.
class AgentsAssembly {
public:
    AgentsAssembly(DesktopCore& core, const ShellParts& shell, const HostsParts& hosts);
    ~AgentsAssembly();
    AgentsAssembly(const AgentsAssembly&) = delete;
    AgentsAssembly& operator=(const AgentsAssembly&) = delete;

    agents::AgentsAppControl& control() { return *m_control; }

private:
    // The model of one Agents app view; the view takes it over.
    QObject* makeViewModel();

    DesktopCore& m_core;
    HostsParts m_hosts;
    // Outlive the control registry's use of the app control.
    net::FetchSession m_fetch;
    agents::AgentConfirmationRelay m_confirmations;
    std::shared_ptr<agents::AgentsAppControl> m_control;
};

} // namespace kiv::desktop
