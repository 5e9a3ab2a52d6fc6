/*
 * Builds the setup model and everything that leans on it, then plugs the results into the shared
 * core: the brain's slots, the memory's embedding bridge, the quit steps and the window
 * properties. Changes travel outwards: the installer tells the agent and the coordinator, and the
 * agent tells the concierge model. The running brain travels inwards, from the host's signal to a
 * weak pointer under a mutex, which the agent locks when it needs the brain. The concierge parts
 * have to exist before the onboarding, which takes references to them. The coding tool setup and
 * the host are attached later.
 */
#include "KivDesktop/Onboarding/OnboardingAssembly.h"

#include "KivBrain/Agents/AgentRegistry.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Brain.h"
#include "KivBrain/Routes/BrainRoutes.h"
#include "KivConfig/AppConfig.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Hosts/LLMCatalog.h"
#include "KivDesktop/Onboarding/OnboardingCoordinator.h"
#include "KivDesktop/Onboarding/SetupBrainDownloadModel.h"
#include "KivDesktop/Onboarding/SetupConciergeModel.h"
#include "KivDesktop/Shell/KivAppDelegate.h"
#include "KivMemory/Vector/SetupBrainEmbeddingBridge.h"

namespace kiv::desktop {

namespace {

std::string setupModelFolder(const DesktopCore& core)
{
    return core.layout.kivHome + "/setup-brain";
}

} // namespace

// Members are initialised in the order the header declares them, whatever the order written here,
// and later ones hold references or pointers to earlier ones: the brain to the runtime, the
// embedding server and the download to the brain. Moving a declaration can therefore hand out an
// object that is not built yet. For the binary directory the option wins, then the environment,
// then the installed directory. The core is held by reference and must outlive this object.
OnboardingAssembly::OnboardingAssembly(DesktopCore& core)
    : m_core(core)
    , m_runtime(core.options.setupBrainBinDirectory ? *core.options.setupBrainBinDirectory
              : core.shared->environment.setupBrainBinDirectory.value_or(onboarding::SetupModelRuntime::installedBinDirectory()))
    , m_brain({ .modelDirectory = setupModelFolder(core), .runtime = &m_runtime },
          core.options.setupModelManifest.value_or(onboarding::SetupModelManifest::published()))
    , m_embeddingServer({ .brain = m_brain, .http = core.http, .scheduler = core.scheduler, .mainQueue = core.mainQueue, .port = core.options.setupEmbeddingPort })
    , m_download(std::make_unique<SetupBrainDownloadModel>(SetupBrainDownloadModel::Dependencies {
          .brain = m_brain, .http = core.http, .caFile = core.options.setupModelCAFile, .mainQueue = core.mainQueue }))
    , m_ollama({ .baseURL = core.brainOptions.endpoints.ollamaBaseURL, .http = core.http, .maxTagsBytes = LLMCatalog::kMaxTagsBytes })
    , m_ollamaBackend({ .candidates = onboarding::LinuxOllamaInstallBackend::candidatesFor(core.homeDirectory(), LLMCatalog::defaultServerPaths()),
          .archive = core.options.ollamaArchive,
          .installDirectory = core.layout.kivHome + "/ollama",
          .http = &core.http,
          .caFile = core.options.ollamaArchiveCAFile })
    , m_pause(core.scheduler, core.mainQueue)
    , m_machine(core.homeDirectory())
    , m_soundInputs(core.mainQueue)
{
    // The onboarding dereferences the installer, the agent and the concierge, so it is made last.
    wireBrainAndMemory();
    makeConcierge();
    makeOnboarding();
    // The step captures this object, so it has to run while the assembly exists. The destructor
    // makes the same two calls, so on a normal quit they can be made twice.
    core.hooks.quitSteps.push_back([this] {
        m_pause.interrupt();
        m_ollamaBackend.stopServer();
    });
}

// The brain and the memory may call in until they are stopped, which
// happens before this assembly goes; the slots are emptied all the same.
OnboardingAssembly::~OnboardingAssembly()
{
    m_pause.interrupt();
    m_ollamaBackend.stopServer();
    // The coordinator goes first because it holds references to the concierge, the agent and the
    // installer. A reset pointer is null, which the onChange handlers test before they call.
    m_coordinator.reset();
    m_concierge.reset();
    m_core.desktopMode.updateSlots([](brain::DesktopModeSlots& slots) {
        slots.setupBrainResponder = {};
        slots.setupBrainAvailable = {};
    });
    // The responders hold plain pointers to the embedding server and the mode bridge, so they are
    // dropped before the server shuts down.
    if (auto* bridge = m_core.shared->setupEmbeddingBridge.get()) {
        bridge->setEmbedResponder({});
        bridge->setIsActiveLocalModel({});
    }
    m_embeddingServer.shutdown();
}

void OnboardingAssembly::wireBrainAndMemory()
{
    m_core.desktopMode.updateSlots([brain = &m_brain](brain::DesktopModeSlots& slots) {
        slots.setupBrainResponder = [brain](const std::string& prompt, std::optional<std::string> system) {
            // A missing system prompt and an empty one count the same: both nullopt and "" give
            // the default prompt, while "Be brief" is passed on as it is.
            bool hasSystem = system && !system->empty();
            return brain->respond(prompt, hasSystem ? *system : onboarding::SetupBrain::defaultSystemPrompt);
        };
        slots.setupBrainAvailable = [brain] { return brain->isAvailable(); };
    });
    auto* bridge = m_core.shared->setupEmbeddingBridge.get();
    // Without a bridge the memory gets no embeddings from here, but the brain's slots above are
    // already filled.
    if (!bridge)
        return;
    bridge->setEmbedResponder([server = &m_embeddingServer](std::string_view text) { return server->embed(text); });
    // The mode is asked at each call, so a change of local model takes effect without wiring the
    // bridge again.
    bridge->setIsActiveLocalModel(
        [mode = &m_core.desktopMode] { return mode->currentLocalModel() == brain::DesktopModeBridge::setupBrainModelID; });
}

// The host publishes its brain on the main thread; the concierge runs on
// a thread of its own and reads the copy kept here.
void OnboardingAssembly::followBrain(BrainHost& host)
{
    // Runs once by hand for a brain that is already there, then at each change. The connection is
    // tied to the host and not to this assembly, so the assembly must still exist whenever the
    // host signals.
    auto follow = [this, &host] {
        {
            // The lock covers only the assignment. The agent's brain port takes the same mutex,
            // which is not recursive, so telling the agent with it held could deadlock.
            std::lock_guard lock(m_brainMutex);
            m_runningBrain = host.brain();
        }
        // A brain that went away only empties the weak pointer; the agent is told of arrivals
        // alone.
        if (host.brain() && m_agent)
            m_agent->brainArrived();
    };
    follow();
    QObject::connect(&host, &BrainHost::brainChanged, &host, follow);
}

const onboarding::MachineInfo& OnboardingAssembly::machine() const
{
    // The coordinator keeps this reference, so machine info given through the options must live as
    // long as the coordinator does.
    return m_core.options.machineInfo ? *m_core.options.machineInfo : m_machine;
}

void OnboardingAssembly::useCodingToolSetup(QObject* factory)
{
    m_coordinator->setCodingToolSetup(factory);
}

void OnboardingAssembly::makeConcierge()
{
    m_installer = std::make_unique<onboarding::OllamaInstaller>(onboarding::OllamaInstaller::Options {
        .endpoints = m_ollama, .backend = m_ollamaBackend, .pause = m_pause, .onChange = [this] {
            // Both pointers are null while this assembly is still being built, so a change
            // reported that early is dropped. The agent takes the change in before the coordinator
            // hears of it.
            if (m_agent)
                m_agent->absorbInstaller();
            if (m_coordinator)
                m_coordinator->installerChanged();
        } });
    auto& core = m_core;
    m_agent = std::make_unique<onboarding::SetupConciergeAgent>(onboarding::SetupConciergeAgent::Options {
        .installer = *m_installer,
        .endpoints = m_ollama,
        .machine = machine(),
        .isAppleSilicon = [] { return onboarding::isAppleSilicon(); },
        .brain = [this]() -> std::optional<onboarding::SetupConciergeAgent::BrainPort> {
            std::shared_ptr<brain::Brain> running;
            {
                // Assigning and locking the same weak pointer from two threads is a data race
                // without the mutex.
                std::lock_guard lock(m_brainMutex);
                running = m_runningBrain.lock();
            }
            if (!running)
                return std::nullopt;
            // Each closure owns a share of the brain, so the brain stays alive as long as the port
            // is kept, even if the host lets go of it meanwhile. Take a port for the task at hand
            // and do not store it.
            return onboarding::SetupConciergeAgent::BrainPort {
                .setActiveLocalModel = [running](const std::string& model) { running->setActiveLocalModel(model); },
                .pinForegroundPersonas = [running](const std::string& model) -> Expected<std::vector<std::string>> {
                    const auto* routes = running->routeServices();
                    auto registry = running->hostedServices().agentRegistry;
                    if (!routes || !registry)
                        return fail("the brain has no agent registry to pin in");
                    return registry->pinForegroundAgents(model, brain::servableModels(*routes));
                } };
        },
        // The settings domain is the brain's too, and guards itself.
        .storePreferredModel = [settings = core.settings](const std::string& model) mutable {
            (void)settings.setString(KivAppDelegate::kPreferredLocalModelKey, model);
        },
        .mirrorLocalModel = [mode = &core.desktopMode](const std::string& model) { mode->setCurrentLocalModelMirror(model); },
        .setupBrain = &m_brain,
        .onChange = [this] {
            // Null until the concierge model is made just below, since that model needs the
            // finished agent.
            if (m_concierge)
                m_concierge->agentChanged();
        } });
    m_concierge = std::make_unique<SetupConciergeModel>(*m_agent, core.mainQueue);
}

void OnboardingAssembly::makeOnboarding()
{
    // Made first: g++ 12 at -O3 takes a nested designated initialiser's
    // string for uninitialised.
    onboarding::SetupConciergeGate::Options gate;
    // The gate asks the same server address, with the same size limit, as the endpoints the
    // installer uses.
    gate.baseURL = m_core.brainOptions.endpoints.ollamaBaseURL;
    gate.maxTagsBytes = LLMCatalog::kMaxTagsBytes;
    m_coordinator = std::make_unique<OnboardingCoordinator>(OnboardingCoordinator::Dependencies {
        .settings = m_core.settings,
        .scheduler = m_core.scheduler,
        .mainQueue = m_core.mainQueue,
        .setupBrain = m_brain,
        .download = *m_download,
        .installer = *m_installer,
        .concierge = *m_concierge,
        .agent = *m_agent,
        .urlOpener = m_core.urlOpener,
        .config = *m_core.shared->appConfig,
        .center = m_core.center,
        .gate = std::move(gate),
        .machine = machine(),
        .mediaPermission = m_core.options.mediaPermission ? *m_core.options.mediaPermission : m_soundInputs });
    // Windows get a plain pointer; the coordinator stays owned here.
    m_core.hooks.windowProperties.insert(QStringLiteral("onboarding"), QVariant::fromValue<QObject*>(m_coordinator.get()));
}

} // namespace kiv::desktop
