#include "KivDesktop/Settings/ZuraziruWiring.h"

#include "KivBrain/Brain.h"
#include "KivBrain/CodingAgents/Programs/ZuraziruLauncher.h"
#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivProcess/Executable.h"

namespace kiv::desktop {

namespace {

std::vector<settings::ZuraziruAgentDescriptor> agentTable()
{
    std::vector<settings::ZuraziruAgentDescriptor> agents;
    for (auto agent : brain::allZuraziruAgents)
        agents.push_back({ .id = std::string(brain::rawValue(agent)),
            .display = std::string(brain::displayName(agent)),
            .binary = std::string(brain::binaryName(agent)),
            .hint = std::string(settings::zuraziruInstallHint(brain::rawValue(agent))) });
    return agents;
}

std::shared_ptr<brain::ZuraziruLauncher> idleLauncher(defaults::UserDefaults settings)
{
    auto environment = brain::AgentLookupEnvironment::read();
    auto lookup = std::make_shared<brain::LoginShellLookup>(environment.shell);
    return std::make_shared<brain::ZuraziruLauncher>(std::move(settings), std::move(environment), std::move(lookup));
}

} // namespace

std::shared_ptr<brain::ZuraziruLauncher> ZuraziruWiring::Launchers::current() const
{
    auto launcher = running.load();
    return launcher ? launcher : idle;
}

ZuraziruWiring::ZuraziruWiring(DesktopCore& core, BrainHost& brainHost)
    : m_brainHost(brainHost)
    , m_launchers(std::make_shared<Launchers>())
    , m_services {
        .settings = core.settings,
        .scheduler = core.scheduler,
        .mainQueue = core.mainQueue,
        .lookups = {},
        .isExecutable = [](const std::string& path) { return process::isExecutableFile(path); },
        .openInTerminal = [this](const std::vector<std::string>& command) { m_terminal.open(command); },
        .session = std::make_shared<settings::ClaudeCodeSession>(),
        .agents = agentTable(),
    }
{
    m_launchers->idle = idleLauncher(core.settings);
    std::weak_ptr<Launchers> launchers = m_launchers;
    m_services.lookups.findClaude = [launchers](settings::ClaudeCodeLookups::Freshness freshness) -> std::optional<std::string> {
        auto alive = launchers.lock();
        if (!alive)
            return std::nullopt;
        auto launcher = alive->current();
        // A fresh answer goes into the engine's cache too, so a new install counts for its next turn.
        if (freshness == settings::ClaudeCodeLookups::Freshness::fresh)
            launcher->lookup()->findFresh(std::string(brain::binaryName(brain::ZuraziruAgent::claudeCode)));
        return launcher->resolveBinary(brain::ZuraziruAgent::claudeCode);
    };
    m_services.lookups.findProgram = [launchers](const std::string& name) -> std::optional<std::string> {
        auto alive = launchers.lock();
        return alive ? alive->current()->lookup()->findFresh(name) : std::nullopt;
    };
    m_services.lookups.runInBackground = [this](std::function<void(std::stop_token)> job) { m_jobs.spawn(std::move(job)); };
    m_brainChanged = QObject::connect(&brainHost, &BrainHost::brainChanged, [this] { followBrain(); });
    followBrain();
}

ZuraziruWiring::~ZuraziruWiring()
{
    QObject::disconnect(m_brainChanged);
    m_jobs.drain();
}

void ZuraziruWiring::followBrain()
{
    auto brain = m_brainHost.brain();
    m_launchers->running.store(brain ? brain->hostedServices().codingAgentLauncher : nullptr);
}

} // namespace kiv::desktop
