#include "KivDesktop/Hosts/HostsAssembly.h"

#include "KivDesktop/Hosts/AutoResearchRunner.h"
#include "KivDesktop/Hosts/AutonomyHost.h"
#include "KivDesktop/Hosts/BrainCodingAgentQueue.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Hosts/BrainStatusMonitor.h"
#include "KivDesktop/Hosts/ModResearchRunner.h"
#include "KivDesktop/Hosts/ProactiveAgentRunner.h"
#include "KivDesktop/Hosts/QueueCodingHarness.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivDidOdura/InstalledIndexFile.h"
#include "KivDidOdura/ModuleDirectories.h"
#include "KivDidOdura/ModuleLanguage.h"
#include "KivImmune/DrevnTriageLoop.h"
#include "KivMemory/Vector/OllamaTagsCache.h"

namespace kiv::desktop {

namespace {

// The brain's immune triage loop, made with the program's shared pieces;
// the brain's coding queue registers its repair dispatcher when it starts.
class ImmuneTriage final : public TriageLoop {
public:
    explicit ImmuneTriage(immune::DrevnTriageLoop& loop)
        : m_loop(loop)
    {
    }
    void start() override { m_loop.start(); }
    void stop() override { m_loop.stop(); }

private:
    immune::DrevnTriageLoop& m_loop;
};

} // namespace

HostsAssembly::HostsAssembly(DesktopCore& core, AppHostAccess appHost, BrainSubscriptionHolder::RegisterApp registerApp, ModuleDrafts& drafts)
    : m_core(core)
{
    const auto& services = core.options.services;
    m_brainHost = std::make_unique<BrainHost>(core.brainOptions, core.mainQueue, &core.gateway);
    // The brain's status, the agent list and the model catalogue are asked
    // for over HTTP, and the first request opens the HTTP library: they wait
    // for the first frame (the brain is still starting then).
    core.hooks.afterFirstFrame.push_back([this] {
        m_brainStatus->start();
        m_hosts->startMonitors();
    });
    m_brainHost->tokenVerifier = [token = core.inAppToken](const std::string& presented) { return token->accepts(presented); };
    m_brainStatus = std::make_unique<BrainStatusMonitor>(GatewayURL(core.gateway, "/v1/health"), kStatusPollInterval, core.scheduler, core.mainQueue,
        core.inApp.bearer());
    m_hosts = std::make_unique<ServiceHosts>(ServiceHosts::Dependencies { .layout = core.layout,
        .settings = core.settings,
        .trace = core.trace,
        .mainQueue = core.mainQueue,
        .scheduler = core.scheduler,
        .center = core.center,
        .gateway = core.gateway,
        .inApp = core.inApp,
        .ollamaBaseURL = core.options.modelEndpoints.value_or(brain::ModelEndpoints {}).ollamaBaseURL,
        .brainHost = *m_brainHost,
        .brainStatus = *m_brainStatus,
        .dock = core.dock,
        .drafts = drafts });
    m_hosts->appHost = std::move(appHost);
    m_hosts->registerApp = std::move(registerApp);
    if (services.autonomy) {
        m_autonomy = services.autonomy;
    } else {
        // The loop's sleeps need a scheduler that takes calls from its own
        // thread: a test's, else the runner's own thread scheduler.
        auto brain = std::make_shared<AttachedBrain>();
        AutonomyServices autonomy;
        autonomy.makeProactiveAgent = [anyThread = core.options.scheduler](ProactiveAgentSetup setup) {
            return std::make_shared<ProactiveAgentRunner>(std::move(setup), anyThread);
        };
        autonomy.harness = std::make_shared<QueueCodingHarness>(brain);
        autonomy.triage = std::make_shared<ImmuneTriage>(*core.shared->triage);
        addResearch(autonomy);
        m_ownAutonomy = std::make_unique<AutonomyHost>(
            AutonomyHost::Dependencies { .settings = core.settings, .scheduler = &core.scheduler, .services = std::move(autonomy), .brain = brain });
        m_autonomy = m_ownAutonomy.get();
    }
    if (services.codingAgentQueue) {
        m_codingAgents = services.codingAgentQueue;
    } else {
        m_ownCodingAgents = std::make_unique<BrainCodingAgentQueue>([this] { return m_brainHost->brain(); }, core.mainQueue);
        m_codingAgents = m_ownCodingAgents.get();
    }
    core.hooks.windowProperties.insert({ { QStringLiteral("brainStatus"), QVariant::fromValue<QObject*>(m_brainStatus.get()) },
        { QStringLiteral("brainHost"), QVariant::fromValue<QObject*>(m_brainHost.get()) } });
    core.hooks.bootSteps.push_back([this] { boot(); });
    core.hooks.quitSteps.push_back([this] { quit(); });
}

// The hosts go before the brain they reach; a brain that finished starting
// while the program quit is dropped with its host.
HostsAssembly::~HostsAssembly()
{
    m_ownCodingAgents.reset();
    m_hosts.reset();
    m_brainStatus.reset();
    m_brainHost.reset();
}

namespace {

// The installed modules as the loader's index file lists them.
std::vector<autonomy::research::ModResearcherInstalledMod> installedMods(const didodura::InstalledIndexFile& index)
{
    std::vector<autonomy::research::ModResearcherInstalledMod> mods;
    for (const auto& row : index.read())
        mods.push_back({ row.targetAppId, row.displayName, row.bundleDir, row.manifestPath, row.installedAt });
    return mods;
}

} // namespace

// One proposal store on research.db, shared by the daily and the mod
// researcher. The daily one asks the local model server whether it answers;
// its other sources (traces, skills, memory) keep their defaults, so its
// cycles skip for want of traces, and its log line says so.
void HostsAssembly::addResearch(AutonomyServices& autonomy)
{
    auto store = std::make_shared<autonomy::research::ResearchProposalStore>(m_core.layout.data);
    autonomy.proposalStore = std::make_shared<OpenedProposalStore>(store);
    autonomy::research::AutoResearcherCallbacks callbacks;
    const auto ollamaBaseURL = m_core.options.modelEndpoints.value_or(brain::ModelEndpoints {}).ollamaBaseURL;
    callbacks.ollamaURL = [ollamaBaseURL] { return ollamaBaseURL; };
    auto tags = std::make_shared<memory::OllamaTagsCache>(memory::OllamaTagsCache::Options { .baseURL = ollamaBaseURL });
    callbacks.ollamaIsRunning = [tags] { return tags->isAlive(); };
    didodura::InstalledIndexFile index(didodura::ModuleDirectories::resolve(m_core.layout).indexFile(), [] { return time::Clock::now(); });
    // Filled member by member: g++ 12 at -O3 takes the nested designated
    // initialiser's strings for uninitialised.
    autonomy::research::ModResearcher::Dependencies modResearch;
    modResearch.config.ollamaURL = ollamaBaseURL;
    modResearch.config.entryFile = std::string(didodura::language::kEntryFile);
    modResearch.proposalStore = store;
    modResearch.listInstalledMods = [index] { return installedMods(index); };
    modResearch.log = autonomyLog("ModResearcher");
    autonomy.modResearcher = std::make_shared<ModResearchRunner>(std::move(modResearch));
    autonomy.autoResearcher = std::make_shared<AutoResearchRunner>(autonomy::research::AutoResearcher::Dependencies {
        .baseDir = m_core.layout.data,
        .proposalStore = std::move(store),
        .callbacks = std::move(callbacks),
        .log = autonomyLog("AutoResearcher"),
        .settings = m_core.settings,
    });
}

HostsParts HostsAssembly::parts()
{
    return { *m_brainHost, *m_brainStatus, *m_hosts, *m_codingAgents };
}

void HostsAssembly::boot()
{
    m_brainHost->launch();
    m_hosts->fillDockHooks();
    m_hosts->startMeshWhenEnabled();
    m_autonomy->boot();
    m_hosts->bindBrainSubscriptions(*m_autonomy);
}

void HostsAssembly::quit()
{
    m_brainStatus->stop();
    m_brainHost->shutdown();
    m_autonomy->shutdown();
}

} // namespace kiv::desktop
