/*
 * Wires the Agents app into the desktop through two hooks: a factory in `ownApps` and a step in
 * `bootSteps`. Apps built by the factory share one `m_control`, while each view asks
 * `makeViewModel()` for a model of its own. The control hands a request that needs confirmation to
 * `m_confirmations`, and the view models read the same relay, so the user's answer travels back
 * through it. The hooks capture `this`, so the assembly has to live as long as they can be called.
 */
#include "KivDesktop/Agents/AgentsAssembly.h"

#include "KivAgents/AgentsAppControl.h"
#include "KivDesktop/Agents/AgentsAppViewModel.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivDesktop/Shell/ControlledApp.h"
#include "KivDesktop/Shell/DesktopAppHost.h"

namespace kiv::desktop {

AgentsAssembly::AgentsAssembly(DesktopCore& core, const ShellParts& shell, const HostsParts& hosts)
    : m_core(core)
    , m_hosts(hosts)
    , m_control(std::make_shared<agents::AgentsAppControl>(agents::AgentsAppControl::Dependencies {
          .host = core.gateway.dialHostSource(),
          .port = core.gateway.portSource(),
          .mainQueue = core.mainQueue,
          .session = m_fetch,
          .settings = core.settings,
          .registry = core.controls,
          .scheduler = core.scheduler,
          .bearer = [inApp = core.inApp] { return inApp.bearer(); } }))
{
    // Runs on each call of the factory, so `makeViewModel()` is reached only when the app asks for
    // a view's model.
    core.hooks.ownApps.emplace_back("kiv.agents", [this] {
        return std::make_shared<ControlledApp>(ControlledAppFacts { .id = "kiv.agents",
                                                   .displayName = "Agents",
                                                   .icon = "person.2.fill",
                                                   .viewSource = "qrc:/qt/qml/Kiv/Desktop/AgentsAppView.qml" },
            m_core.mainQueue, m_core.controls, m_control, [this] { return makeViewModel(); });
    });
    // The assistant's deletes and resets wait for the Agents app's own alert.
    core.hooks.bootSteps.push_back([this, &appHost = shell.appHost] {
        // `appHost` is captured by reference because the step runs after the constructor has
        // returned; the host must still exist then, though `shell` itself need not.
        m_control->setConfirmationAsker(
            [this, &appHost](const agents::AgentActionConfirmation& request, agents::AgentsAppControl::Answer answer) {
                // Ask before activating, so that a view opened by the activation already finds the
                // request pending in the relay.
                m_confirmations.ask(request, std::move(answer));
                appHost.activate("kiv.agents");
            },
            [this] { m_confirmations.withdraw(); });
    });
}

AgentsAssembly::~AgentsAssembly() = default;

QObject* AgentsAssembly::makeViewModel()
{
    // Host and port are read once, here, whereas `bearer` is a callable that fetches its value at
    // every use. The object has no Qt parent, so the caller must take ownership.
    return new AgentsAppViewModel({ .host = m_core.gateway.dialHost(),
                                      .port = m_core.gateway.port(),
                                      .mainQueue = m_core.mainQueue,
                                      .session = m_fetch,
                                      .activeAgent = m_hosts.services.activeAgent(),
                                      .scheduler = m_core.scheduler,
                                      .center = m_core.center,
                                      .settings = m_core.settings,
                                      .voicesDirectory = m_core.layout.data + "/voices",
                                      .bearer = [inApp = m_core.inApp] { return inApp.bearer(); } },
        m_confirmations, m_core.homeDirectory());
}

} // namespace kiv::desktop
