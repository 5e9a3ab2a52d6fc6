/*
 * Builds the gateway from what the other assemblies offer and brings its listener up in two steps.
 * The constructor collects the services, wraps them in the route table and gives that to a new
 * server, unless the options already carry one. `bind` then claims the port with retries, and
 * `open` starts answering callers; both pass the server's error back and log a sentence naming the
 * port's holder when the port is taken. The assemblies are held by reference or bare pointer in
 * places, so they have to outlive the routes.
 */
#include "KivBrain/Assembly/GatewayAssembly.h"

#include "KivBase/PortHolder.h"

#include "KivBrain/Assembly/MeshAssembly.h"

#include "KivBrain/Assembly/ChatAssembly.h"
#include "KivBrain/Assembly/ContinuityAssembly.h"
#include "KivBrain/Assembly/ForemanAssembly.h"
#include "KivBrain/Assembly/MediaAssembly.h"
#include "KivBrain/Assembly/MemoryAssembly.h"
#include "KivBrain/Assembly/ModelAssembly.h"
#include "KivBrain/Assembly/PairingAssembly.h"
#include "KivBrain/Assembly/PeripheryAssembly.h"
#include "KivBrain/Assembly/ToolsAssembly.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Routes/BrainRoutes.h"
#include "KivBrain/Routes/StoreAnswers.h"
#include "KivConversation/ConversationError.h"
#include "KivConfig/AppConfig.h"
#include "KivMemory/Router/MemoryRouter.h"
#include "KivPairing/PairingManager.h"
#include "KivSync/SyncRouter.h"

#include <fmt/format.h>

#include <thread>

namespace kiv::brain {

namespace {

// The order of the offers counts: each one fills fields of the same `services`, and the sync block
// at the end reads `conversationStore` and `pairingManager` out of it, so it has to follow the
// offers that set them.
GatewayServices routeServicesFor(BrainShared& shared, const GatewayAssembly::Sources& sources)
{
    GatewayServices services;
    services.gatewayToken = shared.environment.gatewayToken;
    services.stores = shared.stores.get();
    sources.pairing.offerRoutes(services);
    // The origins are asked of the config at each call, so the list is not frozen at startup. The
    // closure keeps a bare pointer, and the config must outlive the routes.
    services.allowedOrigins = [appConfig = shared.appConfig.get()] { return appConfig->allowedCORSOrigins(); };
    services.activityFeed = shared.activityFeed;
    services.webProjectsRoot = shared.layout.webProjects;
    services.publishedModulesRoot = shared.layout.publishedModulesDirectory();
    sources.models.offerRoutes(services);
    sources.chat.offerRoutes(services, { sources.models, sources.memory, sources.continuity, sources.tools, sources.autonomy, sources.media });
    sources.foreman.offerRoutes(services, shared.immuneBus.get());
    sources.periphery.offerRoutes(services);
    services.meshRuntime = sources.mesh.runtime.get();
    // The capture binds to the mesh assembly itself, not to `sources`, so the `Sources` struct may
    // be a temporary of the constructor call. The mesh assembly may not.
    services.startMesh = [&mesh = sources.mesh] { mesh.start(); };
    services.meshInvites = &sources.mesh.invites;
    services.stopMesh = [&mesh = sources.mesh] { mesh.stop(); };
    sources.continuity.offerRoutes(services);
    sources.tools.offerRoutes(services);
    sources.memory.offerRoutes(services, sources.continuity.stream.get());
    sources.media.offerRoutes(services);
    sync::SyncServices sync;
    sync.store = services.conversationStore;
    sync.unservedStore = [stores = shared.stores] { return storeanswer::unservedStoreToEveryCall(stores.get(), conversation::ConversationStoreNames::kDatabaseName); };
    // Without a memory router the hook stays empty, and likewise `deviceIDForToken` below without
    // a pairing manager.
    if (auto* router = sources.memory.memoryRouter.get())
        sync.rememberExchange = [router](const std::string& user, const std::string& assistant, const std::string& model) {
            router->processExchange(user, assistant, model, {}, {});
        };
    if (auto manager = services.pairingManager)
        sync.deviceIDForToken = [manager](const std::string& token) { return manager->deviceID(token); };
    sync.log = [log = shared.log](const std::string& line) { log->emit(Severity::info, line); };
    services.syncRouter = std::make_shared<sync::SyncRouter>(std::move(sync));
    return services;
}

} // namespace

GatewayAssembly::GatewayAssembly(BrainShared& shared, const BrainOptions& options, const Sources& sources)
    : server(options.gateway)
    , m_shared(shared)
    , m_listenRetryDelay(options.listenRetryDelay)
    , m_portSource(options.portSource)
{
    // With a server handed in, `routes` stays null, which is what makes `routeServices` answer
    // null.
    if (server)
        return;
    auto services = routeServicesFor(shared, sources);
    // The video routes call the family the models call.
    if (auto video = options.toolFamilies.find("video_animation"); video != options.toolFamilies.end())
        services.videoTools = video->second.execute;
    // The services are moved into the route table here, so any field set on the local after this
    // line would not reach a route. That is why the video tools are filled in first.
    routes = std::make_shared<BrainRoutes>(std::move(services));
    GatewayOptions gatewayOptions;
    // Two addresses are kept: the listener binds to `bindHost`, while `host` is the form of it
    // that callers dial.
    gatewayOptions.host = BrainConfig::dialHost(shared.environment.bindHost);
    gatewayOptions.bindHost = shared.environment.bindHost;
    gatewayOptions.port = options.port;
    gatewayOptions.logsOwnPolls = shared.log->verbosity() == Verbosity::verbose;
    server = std::make_shared<GatewayServer>(std::move(gatewayOptions), routes);
}

GatewayAssembly::~GatewayAssembly() = default;

const GatewayServices* GatewayAssembly::routeServices() const
{
    return routes ? &routes->services() : nullptr;
}

std::string GatewayAssembly::describedSource(PortSource source)
{
    switch (source) {
    case PortSource::byDefault:
        return "the default";
    case PortSource::settings:
        return "set in Settings > General";
    case PortSource::variable:
        return fmt::format("set by {}", kPortVariable);
    }
    // Reached only by a value outside the enumerators; it keeps every path returning a text.
    return "the default";
}

std::string GatewayAssembly::portInUseSentence(std::uint16_t port, PortSource source)
{
    // The advice follows the source: a port set by the variable can only be moved there, so
    // Settings is left out of it.
    const std::string fix = source == PortSource::variable
        ? fmt::format("quit it, or set {} to a free port (0 takes any free one)", kPortVariable)
        : fmt::format("quit it, or choose another port in Settings > General or with {}", kPortVariable);
    return fmt::format("Kiv cannot start: port {} ({}) is held by {}; {}", port, describedSource(source), base::describedPortHolder(port), fix);
}

std::string GatewayAssembly::portInUseLine(std::uint16_t port) const
{
    return "[Gateway] " + portInUseSentence(port, m_portSource);
}

BrainExpected<void> GatewayAssembly::bind()
{
    auto& log = *m_shared.log;
    // With five attempts there are at most four sleeps, since the last failure returns before
    // sleeping: a delay of 200 ms blocks the calling thread for 800 ms in all.
    for (int attempt = 1;; ++attempt) {
        auto started = server->bind();
        if (started)
            break;
        // Waiting helps only against a port in use, so another failure goes back at once, unlogged
        // here.
        if (started.error().kind != BrainError::Kind::portInUse)
            return started;
        if (attempt == listenAttempts) {
            log.emit(Severity::error,
                portInUseLine(started.error().port));
            return started;
        }
        std::this_thread::sleep_for(m_listenRetryDelay);
    }
    return {};
}

BrainExpected<void> GatewayAssembly::open()
{
    if (auto opened = server->open(); !opened) {
        if (opened.error().kind == BrainError::Kind::portInUse)
            m_shared.log->emit(Severity::error, portInUseLine(opened.error().port));
        return opened;
    }
    auto& log = *m_shared.log;
    // The bound port comes first because a configured port of 0 means any free one, and the log
    // line has to name the port callers can reach.
    auto port = server->boundPort().value_or(server->port());
    log.emit(Severity::info, fmt::format("[Gateway] Brain online — gateway listening on {}:{} (callers dial {})", server->bindHost(), port, server->host()));
    return {};
}

} // namespace kiv::brain
