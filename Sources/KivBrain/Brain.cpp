#include "KivBrain/Brain.h"

#include "KivBrain/Assembly/MemoryLabAssembly.h"
#include "KivBrain/Assembly/ToolsAssembly.h"
#include "KivWebOps/WebOpsTools.h"
#include "KivAutonomy/ShutdownCoordinator.h"
#include "KivShell/ShellTools.h"

#include "KivBrain/Assembly/CodingAgentAssembly.h"
#include "KivBrain/Gateway/GatewayServer.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/CodingAgents/Fleet/HarnessFleet.h"
#include "KivBrain/CodingAgents/Programs/ClaudeCodeEngine.h"
#include "KivBrain/CodingAgents/Tools/HarnessTools.h"
#include "KivBrain/CodingAgents/Tools/ZuraziruLoopTools.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivBrain/Routes/AgentRoutes.h"
#include "KivBrain/TurnRunner.h"
#include "KivMemory/Consolidation/ZuZDistillation.h"
#include "KivMemory/MemoryStores.h"
#include "KivMemory/VectorMemory.h"
#include "KivModXPC/ModuleHosts.h"
#include "KivBrain/Mesh/PairedMeshTrust.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivPairing/KeychainSealedStore.h"

#include "KivBase/DebugTrace.h"
#include "KivBase/Environment.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <exception>
#include <string>

namespace kiv::brain {

namespace {

constexpr std::chrono::seconds moduleHostsStopTimeout { 5 };

// The researcher searches and reads through the web tools' engine, unless
// the options bring ports of their own; in local-only mode a port answers
// as a brain without web access does.
WebResearchPorts researchPorts(WebResearchPorts given, const ToolsAssembly& tools, std::function<bool()> localOnly)
{
    if (!given.search)
        given.search = [search = tools.webOps->researchSearch(), localOnly](const std::string& query, int) {
            return localOnly() ? "Web search failed. No results found for: " + query : search(query);
        };
    if (!given.fetch)
        given.fetch = [fetch = tools.webOps->researchFetch(), localOnly](const std::string& url, int) {
            return localOnly() ? std::string("Fetch failed: web access is not set up") : fetch(url);
        };
    return given;
}

Expected<std::unique_ptr<BrainContext>> compose(const BrainOptions& options)
{
    auto context = std::make_unique<BrainContext>();
    // A program that hosts the brain brings the pieces it shares with it.
    context->shared = options.shared ? options.shared : std::shared_ptr<BrainShared>(BrainShared::open(options));
    auto& shared = *context->shared;
    context->models = std::make_unique<ModelAssembly>(shared, options);
    context->memory = KIV_TRY(MemoryAssembly::open(shared, *context->models));
    // Recall needs the hot set first: it loads while the rest is made and started.
    context->memory->startHotSetLoad();
    context->foreman = std::make_unique<ForemanAssembly>(shared, options);
    // The "zuraziru" tool runs the selected coding agent unless the options bring an engine.
    auto completed = options;
    if (!completed.codingAgent)
        completed.codingAgent = context->foreman->codingAgents->engine;
    completed.toolFamilies.try_emplace("harness", HarnessTools::family(context->foreman->harnessTools));
    completed.toolFamilies.try_emplace("zuraziru_loop", ZuraziruLoopTools::family(context->foreman->loopTools));
    context->continuity
        = std::make_unique<ContinuityAssembly>(shared, context->memory->embeddingSettingsFile(), context->memory->vectorMemory->tags.get());
    context->chat = std::make_unique<ChatAssembly>(shared, completed);
    context->foreman->attachDesktop(context->chat->desktopMode);
    context->foreman->codingAgents->recordTurnsFrom(*context->chat->turnEvents);
    context->memory->openDistillation(context->chat->conversationStore, options.scheduler);
    context->memory->openConsciousness(context->continuity->stream.get(), options.scheduler);
    context->canvas = std::make_unique<CanvasAssembly>(shared, options);
    context->autonomy = std::make_unique<AutonomyAssembly>(shared, context->memory->memoryIndex);
    context->media = std::make_unique<MediaAssembly>(shared, options);
    context->media->attachCreationsList(options.creationsList, *context->canvas);
    if (!completed.canvasSinks.registerCreation)
        completed.canvasSinks.registerCreation = context->media->creationSink();
    if (!completed.imageLibrary)
        completed.imageLibrary = context->media->creationsLibrary();
    completed.toolFamilies.try_emplace("image_gen", context->media->imageToolFamily(context->canvas.get()));
    completed.toolFamilies.try_emplace("music", context->media->musicToolFamily(context->canvas.get()));
    completed.toolFamilies.try_emplace("runway", context->media->runwayToolFamily(context->canvas.get()));
    context->art = std::make_unique<ArtAssembly>(shared, completed, *context->media, context->canvas.get());
    context->art->offerFamilies(completed.toolFamilies);
    completed.toolFamilies.try_emplace("memory_research",
        MemoryLabAssembly::toolFamily(shared, *context->memory, *context->autonomy->shutdown, options.scheduler,
            { .localModelInUse = [registry = context->chat->agentRegistry,
                                     mode = context->chat->desktopMode] { return newAgentModel(registry.get(), mode); },
                .installed = installedModelNames(context->models->ollama) }));
    context->tools = std::make_unique<ToolsAssembly>(shared, completed, context->chat->turns, context->memory->memoryIndex,
        context->autonomy->taskQueue, context->canvas.get());
    context->autonomy->addWebResearcher(shared,
        { researchPorts(options.webResearch, *context->tools, shared.localOnlyMode()), context->memory->stores->zuz.get(),
            context->models->ollama->activeModel(), shared.endpoints.ollamaBaseURL, options.scheduler });
    context->periphery = std::make_unique<PeripheryAssembly>(shared, completed);
    context->mesh = std::make_unique<MeshAssembly>(shared, *context->periphery->meshStatus, *context->memory->federationTrust,
        MeshAssembly::Options { options.meshDiscovery, options.tailscaleToolLocations });
    context->pairing = std::make_unique<PairingAssembly>(shared, completed);
    context->mesh->acceptInvitesOver(context->pairing->manager);
    context->mesh->trustPairedDevicesOf(context->pairing->manager,
        ownerFileCandidates(std::filesystem::path(shared.layout.support).parent_path()),
        [sealed = context->pairing->sealed.get()](const std::filesystem::path& file) { return sealed->read(file.string()); });
    context->pairing->localMeshNodeID.set([runtime = context->mesh->runtime.get()]() -> std::optional<std::string> {
        auto id = runtime->myNodeID();
        return id.empty() ? std::nullopt : std::optional(id);
    });
    context->moduleHosts = options.moduleHosts ? options.moduleHosts : Brain::makeModuleHosts(shared.environment);
    // Module code may still be writing through the brain: it ends first, while the gateway is open.
    context->autonomy->shutdown->onShutdown("Module hosts", moduleHostsStopTimeout,
        [hosts = context->moduleHosts](std::stop_token) { hosts->stopAll(); });
    context->gateway = std::make_unique<GatewayAssembly>(shared, completed,
        GatewayAssembly::Sources { *context->models, *context->memory, *context->foreman, *context->continuity, *context->chat,
            *context->tools, *context->periphery, *context->autonomy, *context->media, *context->pairing, *context->mesh });
    context->mesh->answerPeersThrough(*context->gateway->server);
    return context;
}

} // namespace

std::shared_ptr<modxpc::ModuleHosts> Brain::makeModuleHosts(const BrainEnvironment& environment)
{
    auto logs = std::filesystem::path(base::DebugTrace::defaultPath()).parent_path().string();
    return std::make_shared<modxpc::ModuleHosts>(
        modxpc::ModuleHosts::Settings { modxpc::ModuleHosts::locateBinary(environment.modhostBinary), std::move(logs) });
}

Expected<std::unique_ptr<Brain>> Brain::create(BrainOptions options)
{
    // A log scrubbing rule that does not compile would let its secret through.
    KIV_TRY(BrainLog::checkRedactions());
    auto context = KIV_TRY(compose(options));
    return std::unique_ptr<Brain>(new Brain(std::move(context)));
}

HostedBrainServices Brain::hostedServices() const
{
    const auto& context = *m_context;
    HostedBrainServices services;
    services.dataDirectory = context.shared->layout.data;
    services.activityFeed = context.shared->activityFeed;
    services.agentRegistry = context.chat->agentRegistry;
    services.turnEvents = context.chat->turnEvents.get();
    services.desktopMode = context.chat->desktopMode;
    services.memoryIndex = context.memory->memoryIndex.get();
    services.memoryRouter = context.memory->memoryRouter.get();
    services.continuityStream = context.continuity->stream.get();
    services.creativeInstaller = context.periphery->creativeInstaller.get();
    services.toolHost = context.tools->toolHost.get();
    services.harnessTools = context.foreman->harnessTools;
    services.taskQueue = context.autonomy->taskQueue;
    services.goalEngine = context.autonomy->goalEngine;
    if (context.foreman->harness)
        services.codingTasks = context.foreman->harness->queue;
    if (context.foreman->codingAgents)
        services.codingAgentLauncher = context.foreman->codingAgents->launcher;
    services.mesh = context.mesh.get();
    if (context.pairing) {
        services.pairingHost = context.pairing->host.get();
        services.pairingManager = context.pairing->manager.get();
        services.pairConsents = context.pairing->consents.get();
    }
    services.iMessage = context.periphery->iMessage.get();
    services.images = context.media->images.get();
    return services;
}

Brain::Brain(std::unique_ptr<BrainContext> context)
    : m_context(std::move(context))
{
}

Brain::~Brain()
{
    stopBackgroundWork();
    // The gateway goes before the services its routes borrow from the other assemblies.
    m_context->gateway.reset();
}

BrainExpected<void> Brain::start()
{
    std::lock_guard lock(m_mutex);
    // A task posted in the first moment the port is open is not one an
    // earlier run left behind.
    m_context->foreman->sweepEarlierRun();
    // A paired phone's first request after the port opens finds its token loaded.
    m_context->pairing->start();
    // The port is held from here, so a port taken fails the start before
    // anything else starts, and opened last: a request reaching either port
    // finds every store it writes open and every service it asks started.
    if (auto bound = m_context->gateway->bind(); !bound)
        return bound;
    auto& context = *m_context;
    const auto port = context.gateway->server->boundPort().value_or(context.gateway->server->port());
    context.chat->loadAgents();
    context.tools->start();
    context.memory->start();
    context.autonomy->startWebResearcher(*context.shared);
    context.continuity->start();
    context.memory->startIntake();
    context.continuity->registerExtractors(context.models->ollama);
    context.foreman->start(port);
    context.shared->start();
    context.chat->startChannels();
    context.periphery->start();
    context.mesh->start();
    context.pairing->startListening(
        [server = std::weak_ptr(context.gateway->server)](base::FileDescriptor plainEnd, const boost::asio::ip::tcp::endpoint& caller) {
            if (auto live = server.lock())
                live->serveOverTLS(std::move(plainEnd), caller);
        },
        port);
    if (auto opened = context.gateway->open(); !opened)
        return opened;
    startModelWork();
    return {};
}

void Brain::startModelWork()
{
    // Asking the model server and loading a model take seconds to minutes:
    // start-up does not wait for them.
    m_startupWork = std::jthread([this](std::stop_token stop) {
        // A model server answering something unexpected must not end the process.
        try {
            m_context->models->announceLocalModels(log());
            refreshHealthSources();
            m_context->chat->prewarmLocalModel(*m_context->models->ollama, stop);
            keepHealthSourcesFresh(stop);
        } catch (const std::exception& error) {
            log().emit(Severity::error, std::string("Brain: start-up model work failed — ") + error.what());
        }
    });
}

void Brain::refreshHealthSources()
{
    m_context->models->healthLocalModels->refresh();
    m_context->periphery->healthFFmpegBinary->refresh();
}

void Brain::keepHealthSourcesFresh(std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    while (!stop.stop_requested()) {
        std::unique_lock lock(mutex);
        if (wake.wait_for(lock, stop, healthRefreshInterval, [] { return false; }) || stop.stop_requested())
            return;
        lock.unlock();
        refreshHealthSources();
    }
}

void Brain::distillConversationNow(const Uuid& conversationId)
{
    m_context->memory->distillation->distillConversationNow(conversationId);
}

void Brain::registerConfirmer(shell::ShellConfirmer confirmer)
{
    m_context->tools->shellTools->registerConfirmer(std::move(confirmer));
}

void Brain::setActiveLocalModel(std::string_view name)
{
    m_context->chat->setActiveLocalModel(*m_context->models->ollama, name);
}

void Brain::stopBackgroundWork()
{
    m_context->moduleHosts->stopAll();
    m_context->pairing->stop();
    m_context->mesh->stop();
    m_context->periphery->stop();
    m_context->foreman->stop();
    m_context->autonomy->stopWebResearcher();
    m_context->memory->stop();
    m_context->chat->turns->drain();
    if (m_startupWork.joinable()) {
        m_startupWork.request_stop();
        m_startupWork.join();
    }
}

void Brain::stop(std::optional<std::chrono::steady_clock::time_point> askedAt)
{
    std::lock_guard lock(m_mutex);
    // The registered clean-up runs while the gateway still answers; the
    // whole stop is held to the one limit the shutdown line names.
    m_context->autonomy->shutdown->shutdown([this] {
        m_context->gateway->server->stop();
        stopBackgroundWork();
    }, askedAt);
    log().emit(Severity::debug, "Brain offline");
}

bool Brain::isRunning() const
{
    return m_context->gateway->server->isRunning();
}

} // namespace kiv::brain
