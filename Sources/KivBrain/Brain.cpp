#include "KivBrain/Brain.h"

#include "KivBrain/BrainComposition.h"

#include "KivAutonomy/ShutdownCoordinator.h"

#include "KivBrain/Assembly/CodingAgentAssembly.h"
#include "KivBrain/Assembly/PeripheryAssembly.h"
#include "KivBrain/CodingAgents/Fleet/HarnessFleet.h"
#include "KivBrain/Gateway/GatewayServer.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivBrain/Routes/FFmpegRoutes.h"
#include "KivBrain/TurnRunner.h"
#include "KivMemory/Consolidation/ZuZDistillation.h"
#include "KivMemory/MemoryStores.h"
#include "KivMemory/VectorMemory.h"
#include "KivModXPC/ModuleHosts.h"
#include "KivMesh/Runtime/MeshRuntime.h"

#include "KivBase/DebugTrace.h"
#include "KivBase/Environment.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <exception>
#include <string>

namespace kiv::brain {

std::shared_ptr<modxpc::ModuleHosts> Brain::makeModuleHosts(const BrainEnvironment& environment)
{
    return brain::makeModuleHosts(environment);
}

Expected<std::unique_ptr<Brain>> Brain::create(BrainOptions options)
{
    // A log scrubbing rule that does not compile would let its secret through.
    KIV_TRY(BrainLog::checkRedactions());
    auto context = KIV_TRY(composeBrain(options));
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
        [server = std::weak_ptr(context.gateway->server)](
            base::FileDescriptor plainEnd, const boost::asio::ip::tcp::endpoint& caller, net::SharedHold hold) {
            if (auto live = server.lock())
                live->serveOverTLS(std::move(plainEnd), caller, std::move(hold));
        },
        port, context.gateway->portSource(), context.gateway->server->connectionBudget());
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
            log().emit(Severity::error, std::string("[Brain] start-up model work failed — ") + error.what());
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

void Brain::stop(std::optional<std::chrono::steady_clock::time_point> askedAt, autonomy::QuitLine line)
{
    std::lock_guard lock(m_mutex);
    // An encode would hold the quit to its own end, for a caller who is
    // being cut off anyway.
    m_context->periphery->ffmpegExec->stop();
    // The registered clean-up runs while the gateway still answers; the
    // whole stop is held to the one limit the shutdown line names.
    m_context->autonomy->shutdown->shutdown([this] {
        m_context->gateway->server->stop();
        stopBackgroundWork();
    }, askedAt, line);
    log().emit(Severity::debug, "[Brain] offline");
}

bool Brain::isRunning() const
{
    return m_context->gateway->server->isRunning();
}

} // namespace kiv::brain
