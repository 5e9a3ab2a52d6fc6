/*
 * Builds the hosts that live beside the brain host and ties them to whichever brain is running.
 * The constructor makes the clients, startMonitors() sets them going, and each brainChanged signal
 * renews the subscription to agent changes. The creations sync exists only after
 * syncCreationsOver(), and startMeshWhenEnabled() does nothing before that.
 */
#include "KivDesktop/Hosts/ServiceHosts.h"

#include "KivDesktop/Hosts/DesktopBridges.h"

#include "KivBrain/Agents/AgentRegistry.h"
#include "KivBrain/Brain.h"

#include <QPointer>

namespace kiv::desktop {

ServiceHosts::ServiceHosts(Dependencies dependencies)
    : m_deps(std::move(dependencies))
    , m_activeAgent(m_deps.settings, [this](agents::ActiveAgentState::Property property) {
        if (property != agents::ActiveAgentState::Property::selectedAgentID)
            return;
        // m_agentRegistry is declared ahead of m_activeAgent, so a notification during
        // construction finds a null pointer here, not an uninitialised one.
        if (m_agentRegistry)
            m_agentRegistry->followActiveAgent(m_activeAgent.selectedAgentID());
        if (onActiveAgentChanged)
            onActiveAgentChanged(m_activeAgent.selectedAgentID());
    })
{
    m_agentRegistry = std::make_unique<AgentRegistryClient>(GatewayURL(m_deps.gateway, "/v1/agents"), m_deps.mainQueue, m_activeAgent, m_deps.inApp);
    m_llmCatalog = std::make_unique<LLMCatalog>(m_deps.ollamaBaseURL, m_deps.scheduler, m_deps.mainQueue);
    m_modelSwitch = std::make_unique<ModelSwitchCoordinator>();
    m_brainSubscriptions = std::make_unique<BrainSubscriptionHolder>(m_deps.trace, m_deps.mainQueue,
        [this](std::shared_ptr<appkit::KivApp> app) {
            if (registerApp)
                registerApp(std::move(app));
        });
}

ServiceHosts::~ServiceHosts() = default;

void ServiceHosts::syncCreationsOver(std::shared_ptr<MeshRequests> mesh, std::shared_ptr<brain::CreationsImageLibrary> images)
{
    // The engine holds a reference to *m_meshRequests, so the old engine must go before the
    // assignment below can free the old requests.
    m_creationsSync.reset();
    m_meshRequests = std::move(mesh);
    m_creationsSync = std::make_unique<CreationsSyncEngine>(*m_meshRequests,
        std::make_shared<brain::CreationsStore>(m_deps.layout.data, std::move(images)), m_deps.scheduler, m_deps.mainQueue, m_deps.center);
}

std::shared_ptr<brain::HostedMesh> ServiceHosts::mesh() const
{
    auto running = m_deps.brainHost.brain();
    auto* mesh = running ? running->hostedServices().mesh : nullptr;
    if (!mesh)
        return nullptr;
    // Shares ownership of the whole brain while pointing at its mesh: a caller holding the result
    // keeps the brain alive.
    return std::shared_ptr<brain::HostedMesh>(running, mesh);
}

void ServiceHosts::startMonitors()
{
    m_llmCatalog->start();
    m_agentRegistry->start(m_deps.brainStatus);
    QObject::connect(&m_deps.brainHost, &BrainHost::brainChanged, m_agentRegistry.get(), [this] { followAgentModels(); });
    followAgentModels();
}

// Another client of the gateway (curl, the phone, an agent's tool) may add
// or delete an agent or change its model while the window shows it; the
// brain says so in process.
void ServiceHosts::followAgentModels()
{
    // Ends the subscription to the previous brain first, so with no brain or no registry none is
    // left.
    m_agentModels.reset();
    auto running = m_deps.brainHost.brain();
    auto registry = running ? running->hostedServices().agentRegistry : nullptr;
    if (!registry)
        return;
    // The observer only posts; the client is tested on the main queue, and one destroyed meanwhile
    // reads as null.
    m_agentModels = registry->observeChanges(
        [client = QPointer<AgentRegistryClient>(m_agentRegistry.get()), &queue = m_deps.mainQueue](const std::string&) {
            queue.post([client] {
                if (client)
                    client->changedElsewhere();
            });
        });
}

void ServiceHosts::fillDockHooks()
{
    desktop::fillDockHooks(m_deps.dock, appHost, &m_deps.drafts);
}

void ServiceHosts::startMeshWhenEnabled()
{
    if (m_creationsSync && m_deps.settings.boolForKey(kMeshRuntimeEnabledKey))
        m_creationsSync->start();
}

void ServiceHosts::bindBrainSubscriptions(AutonomyHost& autonomy)
{
    m_brainSubscriptions->bind(m_deps.brainHost, appHost, autonomy);
}

} // namespace kiv::desktop
