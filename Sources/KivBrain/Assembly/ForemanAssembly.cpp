#include "KivBrain/Assembly/ForemanAssembly.h"

#include "KivBrain/Assembly/CodingAgentAssembly.h"
#include "KivBrain/CodingAgents/Programs/ForemanChildLauncher.h"

#include "KivBrain/BrainConfig.h"
#include "KivBrain/BrainLog.h"
#include "KivBase/Uuid.h"
#include "KivBrain/DesktopModeBridge.h"
#include "KivBrain/CodingAgents/Programs/ClaudeCodeEngine.h"
#include "KivBrain/CodingAgents/Fleet/HarnessWorker.h"
#include "KivBrain/CodingAgents/Programs/TaskAgentTokens.h"
#include "KivBrain/CodingAgents/Custody/CustodyAfterTask.h"
#include "KivBrain/CodingAgents/Custody/ZuraziruAppAutoOpener.h"
#include "KivBrain/CodingAgents/Custody/ZuraziruArtifactCustody.h"
#include "KivBrain/CodingAgents/Queue/EngineTaskEffects.h"
#include "KivBrain/CodingAgents/Custody/WorkingDirFileStream.h"
#include "KivBrain/Routes/CCPeerRoute.h"
#include "KivBrain/Routes/ZuraziruLiveRoute.h"
#include "KivBase/DebugTrace.h"
#include "KivBrain/CodingAgents/Programs/ZuraziruLauncher.h"
#include "KivBrain/Chat/Roads/CodingAgentRouting.h"
#include "KivBrain/CodingAgents/Fleet/HarnessFleet.h"
#include "KivBrain/CodingAgents/Tools/HarnessTools.h"
#include "KivBrain/CodingAgents/Tools/ZuraziruLoopTools.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruScheduler.h"
#include "KivBrain/CodingAgents/Fleet/HarnessTaskBridge.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruLoadBalancer.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTaskQueue.h"
#include "KivBrain/Routes/CompanionRoutes.h"
#include "KivBrain/Routes/StoreAnswers.h"
#include "KivSQLite/StoreRegistry.h"
#include "KivDidOdura/ModuleBuilder.h"
#include "KivForeman/Foreman.h"
#include "KivImmune/DrevnTriageLoop.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivUserDefaults/UserDefaults.h"

namespace kiv::brain {

namespace {

// The task list as the activity routes read it.
class ForemanTaskSource final : public TaskForeman {
public:
    explicit ForemanTaskSource(std::shared_ptr<const sqlite::StoreSlot<foreman::Foreman>> foreman)
        : m_foreman(std::move(foreman))
    {
    }

    bool isOpen() const override { return m_foreman->get() != nullptr; }

    // No task until foreman.db opens.
    Expected<std::vector<ForemanTask>> allTasks() override
    {
        auto foreman = m_foreman->get();
        if (!foreman)
            return std::vector<ForemanTask> {};
        auto tasks = KIV_TRY(foreman->allTasks());
        std::vector<ForemanTask> listed;
        listed.reserve(tasks.size());
        for (auto& task : tasks) {
            listed.push_back({ task.id, task.module, task.description, statusOf(task.status), task.createdAt, task.startedAt, task.completedAt,
                task.ccPID, task.branch });
        }
        return listed;
    }

private:
    static ForemanTask::Status statusOf(foreman::TaskStatus status)
    {
        switch (status) {
        case foreman::TaskStatus::queued:
            return ForemanTask::Status::queued;
        case foreman::TaskStatus::dispatched:
            return ForemanTask::Status::dispatched;
        case foreman::TaskStatus::inProgress:
            return ForemanTask::Status::inProgress;
        case foreman::TaskStatus::complete:
            return ForemanTask::Status::complete;
        case foreman::TaskStatus::failed:
            return ForemanTask::Status::failed;
        }
        return ForemanTask::Status::failed;
    }

    std::shared_ptr<const sqlite::StoreSlot<foreman::Foreman>> m_foreman;
};

ZuraziruTaskQueue::WaitRequest waitRequestOf(const chat::CodingTaskRequest& task)
{
    return {
        .prompt = task.prompt,
        .conversationContext = task.conversationContext,
        .conversationID = task.conversationID,
        .callerAgentID = task.callerAgentID,
        .priority = task.priority,
        .workingDirectory = task.workingDirectory,
        .timeoutSeconds = task.timeout.count(),
        .origin = task.origin,
    };
}

// On the registry's thread when another program held the file at start.
void openForeman(sqlite::StoreSlot<foreman::Foreman>& slot, const std::string& database, foreman::Launcher launcher, ForemanChildLauncher& children,
    BrainLog& log)
{
    std::optional<sqlite::StoreState> state;
    auto opened = foreman::Foreman::create(database, std::move(launcher), &state);
    if (!opened) {
        if (state)
            slot.failed(std::move(*state));
        log.emit(Severity::warn, "[Foreman] init failed — " + opened.error().message + ". /v1/foreman/* will return 503.");
        return;
    }
    std::shared_ptr<foreman::Foreman> open = std::move(*opened);
    children.attach(open);
    slot.fill(std::move(open));
}

HarnessOutcome unavailable()
{
    return HarnessOutcome::failed(agentfailure::text("The coding-task queue has stopped.", "Restart Kiv, then ask again.", {}), std::nullopt);
}

} // namespace

ForemanAssembly::ForemanAssembly(BrainShared& shared, const BrainOptions& options)
    : custody(std::make_shared<ZuraziruArtifactCustody>(shared.layout.zuraziruArtifactsDirectory(), *shared.log))
    , fileStream(std::make_shared<WorkingDirFileStream>(WorkingDirFileStream::Options {
          .log = *shared.log,
          .notifications = *shared.notifications,
          .trace = base::DebugTrace(base::DebugTrace::defaultPath()),
          .homeDirectory = shared.environment.homeDirectory,
          .moduleDraftsRoot = shared.layout.moduleDraftsDirectory(),
      }))
    , harness(HarnessFleet::make({
          .scheduler = options.scheduler,
          .mainQueue = options.mainQueue,
          .log = *shared.log,
          .notifications = *shared.notifications,
          .artifactRoot = shared.layout.zuraziruArtifactsDirectory(),
          .homeDirectory = shared.environment.homeDirectory,
          .effects = std::make_shared<EngineTaskEffects>(custody, fileStream),
      }))
    , harnessBridge(std::make_unique<HarnessTaskBridge>(harness->queue, harness->balancer))
    , instanceSecrets(std::make_shared<InstanceSecrets>())
    , agentTokens(TaskAgentTokens::make())
    , harnessTools(std::make_shared<HarnessTools>(HarnessTools::Services {
          .queue = harness->queue,
          .balancer = harness->balancer,
          .settings = shared.settings,
          .immuneBus = shared.immuneBus.get(),
      }))
    , loopScheduler(std::make_shared<ZuraziruScheduler>(ZuraziruScheduler::Options {
          .scheduler = harness->scheduler,
          .queue = harness->queue,
          .log = *shared.log,
          .dataDirectory = shared.layout.data,
      }))
    , loopTools(std::make_shared<ZuraziruLoopTools>(ZuraziruLoopTools::Services {
          .scheduler = loopScheduler,
          .settings = shared.settings,
          .homeDirectory = shared.environment.homeDirectory,
      }))
    , codingAgents(std::make_unique<CodingAgentAssembly>(shared, options))
    , m_shared(shared)
{
    fileStream->attach(harness->mainQueue, harness->scheduler);
    attachCustody(options);
    liveRoute = std::make_shared<ZuraziruLiveRoute>(ZuraziruLiveRoute::Services {
        .homeDirectory = shared.environment.homeDirectory,
        .scheduler = harness->scheduler,
        .stop = m_liveStop.get_token(),
    });
    liveProbe = std::make_shared<LiveSessionProbe>(liveRoute, harness->scheduler);
    peerRoute = std::make_shared<CCPeerRoute>(CCPeerRoute::Services { .balancer = harness->balancer, .homeDirectory = shared.environment.homeDirectory });
    worker = makeWorker();
    auto launcher = options.foremanLauncher ? options.foremanLauncher : ForemanChildLauncher::closureOver(codingAgents->foremanChildren);
    const auto database = shared.layout.foremanDatabase();
    shared.stores->add("foreman.db", database, "backups/foreman", [slot = std::weak_ptr(foreman)]() -> std::optional<sqlite::StoreState> {
        auto alive = slot.lock();
        if (!alive)
            return std::nullopt;
        // An open foreman.db is in the state its statements meet while it runs.
        if (auto open = alive->get())
            return open->storeState();
        return alive->state();
    });
    codingAgents->attach({}, harness->mainQueue);
    shared.stores->openOrWait("foreman.db", [slot = foreman, children = codingAgents->foremanChildren, log = shared.log, database, launcher] {
        openForeman(*slot, database, launcher, *children, *log);
    });
}

ForemanAssembly::~ForemanAssembly() = default;

void ForemanAssembly::attachCustody(const BrainOptions& options)
{
    auto postOnMain = [mainQueue = harness->mainQueue, center = m_shared.notifications](std::string name, nlohmann::json userInfo) {
        mainQueue->post([center, name = std::move(name), userInfo = std::move(userInfo)] { center->post(name, userInfo); });
    };
    auto open = [this, mainQueue = harness->mainQueue](const std::string& appID) {
        auto* desktop = m_desktopMode.load();
        auto slot = desktop ? desktop->slots().openAppByID : nullptr;
        if (slot)
            mainQueue->post([slot = std::move(slot), appID] { slot(appID); });
    };
    custody->attach({
        .forge = std::make_shared<CustodyAfterTask>(CustodyAfterTask::Services {
            .log = *m_shared.log,
            .postOnMain = std::move(postOnMain),
            .scheduler = harness->scheduler,
            .install = options.draftInstall,
        }),
        .opener = std::make_shared<ZuraziruAppAutoOpener>(ZuraziruAppAutoOpener::Services {
            .log = *m_shared.log,
            // The repository is the agent's: its git runs get no key or token of ours.
            .gitEnvironment = didodura::BuildSettings::fromEnvironment().environment,
            .open = std::move(open),
            .isInstalled = options.draftInstall.isInstalled,
        }),
    });
}

std::unique_ptr<HarnessWorker> ForemanAssembly::makeWorker()
{
    std::weak_ptr<ClaudeCodeEngine> engine = codingAgents->engine;
    std::weak_ptr<ZuraziruArtifactCustody> weakCustody = custody;
    return std::make_unique<HarnessWorker>(HarnessWorker::Services {
        .queue = harness->queue,
        .balancer = harness->balancer,
        .streamHub = harness->streamHub,
        .runAgent =
            [engine](const ClaudeCodeRunRequest& request) {
                auto alive = engine.lock();
                return alive ? alive->run(request) : ClaudeCodeEngine::notConfigured();
            },
        .taskFolder =
            [weakCustody](std::string_view taskID) {
                auto alive = weakCustody.lock();
                return alive ? alive->taskDirectory(taskID) : std::nullopt;
            },
        .gatewayPort = [this] { return m_gatewayPort.load(); },
        .agentTokens = agentTokens,
        .immuneBus = m_shared.immuneBus.get(),
        .log = *m_shared.log,
        .mainQueue = harness->mainQueue,
        .mirrorExchange =
            [this](const MirroredExchange& exchange) {
                auto* desktop = m_desktopMode.load();
                auto mirror = desktop ? desktop->slots().mirrorZuraziruExchange : nullptr;
                if (mirror)
                    mirror(exchange);
            },
        .afterTaskRecord =
            [weakCustody](std::function<void()> commit) {
                if (auto alive = weakCustody.lock())
                    alive->afterQueuedWork(std::move(commit));
            },
    });
}

void ForemanAssembly::offerRoutes(GatewayServices& services, immune::ImmuneBus* immuneBus) const
{
    services.foreman = std::make_shared<ForemanTaskSource>(foreman);
    services.foremanRoutes = { foreman, immuneBus, harnessBridge.get(),
        [stores = m_shared.stores] { return storeanswer::unservedStore(stores.get(), "foreman.db"); } };
    auto* balancer = harness->balancer.get();
    services.health.healthyCodingAgentInstances = [balancer] { return static_cast<int>(balancer->instanceCount().healthy); };
    services.taskStreamHub = harness->streamHub;
    services.harnessRoutes = { harness->queue, harness->balancer, instanceSecrets, harness->mainQueue };
    services.agentTokens = agentTokens;
    codingAgents->offerRoutes(services);
    services.liveRoute = liveRoute;
    services.peerRoute = peerRoute;
    services.health.ccLiveAvailable = [probe = liveProbe] { return probe->available(); };

    // A waiting caller keeps the queue while it waits; the queue wakes it on stop.
    auto& codingAgent = services.chat.codingAgent;
    std::weak_ptr<ZuraziruTaskQueue> queue = harness->queue;
    std::weak_ptr<ZuraziruLoadBalancer> weakBalancer = harness->balancer;
    codingAgent.healthyInstanceCount = [weakBalancer] {
        auto alive = weakBalancer.lock();
        return alive ? static_cast<int>(alive->instanceCount().healthy) : 0;
    };
    codingAgent.zuraziruReady = [tools = std::weak_ptr<const HarnessTools>(harnessTools)] {
        auto alive = tools.lock();
        return alive && alive->zuraziruReady();
    };
    codingAgent.enqueueAndWait = [queue](const chat::CodingTaskRequest& task) {
        auto alive = queue.lock();
        return alive ? alive->enqueueAndWait(waitRequestOf(task)) : unavailable();
    };
}

void ForemanAssembly::sweepEarlierRun()
{
    harness->queue->start();
}

void ForemanAssembly::start(std::uint16_t gatewayPort)
{
    m_gatewayPort = gatewayPort;
    harness->start();
    loopScheduler->start();
    codingAgents->start();
    // Without an agent the worker would claim every task only to fail it.
    if (codingAgents->launcher->isAvailable())
        worker->start();
    else
        m_shared.log->emit(Severity::debug, "[Harness·Worker] not started — no coding agent executable found");
    std::weak_ptr<ZuraziruTaskQueue> queue = harness->queue;
    m_shared.triage->registerDispatcher([queue](const std::string& prompt, const std::string& agentID, std::chrono::seconds timeout,
                                            std::stop_token stop) {
        auto alive = queue.lock();
        if (!alive)
            return immune::RepairOutcome::unfinished;
        auto outcome = alive->enqueueAndWait(
            {
                .prompt = prompt,
                .conversationID = Uuid::random().text(),
                .callerAgentID = agentID,
                .priority = 0,
                .timeoutSeconds = timeout.count(),
                .origin = TaskOrigin::inApp,
            },
            stop);
        switch (outcome.kind()) {
        case HarnessOutcome::Kind::completed:
        case HarnessOutcome::Kind::forwarded:
            return immune::RepairOutcome::repaired;
        case HarnessOutcome::Kind::failed:
            return immune::RepairOutcome::failed;
        default:
            // Still under way, or collapsed onto a repair that is: not done yet.
            return immune::RepairOutcome::unfinished;
        }
    });
    m_shared.log->emit(Severity::debug, "[Drevn] harness dispatcher registered");
}

void ForemanAssembly::stop()
{
    m_liveStop.request_stop();
    loopScheduler->stop();
    worker->stop();
    // Ends the run under way, so the worker's last pass ends too.
    codingAgents->stop();
    worker->join();
    harness->stop();
    custody->stop();
}

} // namespace kiv::brain
