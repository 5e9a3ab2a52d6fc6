#include "KivBrain/Assembly/CodingAgentAssembly.h"

#include "KivBase/DebugTrace.h"
#include "KivBase/Environment.h"
#include "KivBase/MainQueue.h"
#include "KivBrain/CodingAgents/Programs/ClaudeCodeEngine.h"
#include "KivBrain/CodingAgents/Programs/ForemanChildLauncher.h"
#include "KivBrain/CodingAgents/River/RiverFeed.h"
#include "KivBrain/CodingAgents/River/RiverState.h"
#include "KivBrain/CodingAgents/Programs/ZuraziruLauncher.h"
#include "KivImmune/ImmuneBus.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivBrain/BrainLog.h"

#include <fmt/format.h>

#include <mutex>
#include <unistd.h>


namespace kiv::brain {

// Forge notices reach observers on the main thread once the fleet's main
// queue is known; until then on the posting thread.
struct CodingAgentAssembly::NoticeRoute {
    explicit NoticeRoute(notify::NotificationCenter& notices)
        : center(notices)
    {
    }

    notify::NotificationCenter& center;
    std::mutex mutex;
    std::shared_ptr<MainQueue> mainQueue;

    void post(std::string name, nlohmann::json userInfo)
    {
        std::shared_ptr<MainQueue> queue;
        {
            std::lock_guard lock(mutex);
            queue = mainQueue;
        }
        if (!queue) {
            center.post(std::move(name), std::move(userInfo));
            return;
        }
        queue->post([center = &center, name = std::move(name), userInfo = std::move(userInfo)] { center->post(name, userInfo); });
    }
};

namespace {

std::map<std::string, std::string> processEnvironment()
{
    return base::environmentVariables();
}

} // namespace

CodingAgentAssembly::CodingAgentAssembly(BrainShared& shared, const BrainOptions&)
    : m_notices(std::make_shared<NoticeRoute>(*shared.notifications))
    , m_log(*shared.log)
{
    auto environment = AgentLookupEnvironment::read();
    auto lookup = std::make_shared<LoginShellLookup>(environment.shell);
    launcher = std::make_shared<ZuraziruLauncher>(shared.settings, std::move(environment), lookup);
    nodeProbe = std::make_shared<ZuraziruNodeProbe>(lookup);
    auto home = shared.environment.homeDirectory.empty() ? base::homeDirectory() : shared.environment.homeDirectory;
    std::weak_ptr<NoticeRoute> notices = m_notices;
    auto mainThreadNotices = [notices](std::string name, nlohmann::json userInfo) {
        if (auto route = notices.lock())
            route->post(std::move(name), std::move(userInfo));
    };
    auto immediateNotices = [center = shared.notifications](std::string name, nlohmann::json userInfo) {
        center->post(std::move(name), std::move(userInfo));
    };
    engine = std::make_shared<ClaudeCodeEngine>(ClaudeCodeEngine::Services {
        .launcher = launcher,
        .nodeProbe = nodeProbe,
        .settings = shared.settings,
        .log = *shared.log,
        .immuneBus = shared.immuneBus.get(),
        .mainThreadNotices = mainThreadNotices,
        .immediateNotices = immediateNotices,
        .trace = base::DebugTrace(base::DebugTrace::defaultPath()),
        .homeDirectory = home,
        .processEnvironment = processEnvironment(),
        .runner = { .immuneBus = shared.immuneBus.get() },
    });
    river = std::make_shared<RiverState>(home);
    foremanChildren = std::make_shared<ForemanChildLauncher>(launcher,
        ForemanChildLauncher::Folders { engine->allowedHarnessRoots().front(), shared.layout.zuraziruArtifactsDirectory() }, *shared.log);
}

CodingAgentAssembly::~CodingAgentAssembly() { stop(); }

void CodingAgentAssembly::attach(std::weak_ptr<foreman::Foreman> foreman, std::shared_ptr<MainQueue> mainQueue)
{
    foremanChildren->attach(std::move(foreman));
    std::lock_guard lock(m_notices->mutex);
    m_notices->mainQueue = std::move(mainQueue);
}

void CodingAgentAssembly::offerRoutes(GatewayServices& services) const
{
    std::weak_ptr<ClaudeCodeEngine> weakEngine = engine;
    services.chat.codingAgent.claudePath = [weakEngine] {
        auto alive = weakEngine.lock();
        return alive ? alive->claudePathPublic() : std::string();
    };
    std::weak_ptr<ZuraziruLauncher> weakLauncher = launcher;
    services.health.codingAgentBinaryResolves = [weakLauncher] {
        auto alive = weakLauncher.lock();
        return alive && alive->isAvailable();
    };
}

void CodingAgentAssembly::recordTurnsFrom(conversation::TurnEventBus& turns)
{
    riverFeed = std::make_unique<RiverFeed>(turns, river);
}

void CodingAgentAssembly::start()
{
    if (m_nodeProbe.joinable())
        return;
    m_nodeProbe = std::jthread([probe = nodeProbe, &log = m_log] {
        if (!probe->refresh())
            log.emit(Severity::warn, fmt::format("[Zuraziru] {}", probe->whyUnavailable()));
    });
}

void CodingAgentAssembly::stop()
{
    engine->stop();
    foremanChildren->stop();
    if (riverFeed)
        riverFeed->stop();
    if (m_nodeProbe.joinable())
        m_nodeProbe.join();
}

} // namespace kiv::brain
