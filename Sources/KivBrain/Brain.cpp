#include "KivBrain/Brain.h"

#include "KivBase/Environment.h"
#include "KivBrain/ActivityFeed.h"
#include "KivBrain/Agents/AgentRegistry.h"
#include "KivBrain/Chat/ChatTurnDriver.h"
#include "KivBrain/Chat/CreationToolChoice.h"
#include "KivBrain/Chat/SmartRouter.h"
#include "KivBrain/Chat/ToolLoopWiring.h"
#include "KivBrain/DesktopModeBridge.h"
#include "KivBrain/MeshStatusBridge.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivBrain/Models/OllamaToolCapabilities.h"
#include "KivBrain/Routes/BrainRoutes.h"
#include "KivBrain/Tools/BrainToolHost.h"
#include "KivBrain/TurnRunner.h"
#include "KivConfig/AppConfig.h"
#include "KivConfig/KeychainManager.h"
#include "KivConversation/TurnEventBus.h"
#include "KivKeychain/Keychain.h"
#include "KivUsage/UsageStore.h"

#include <fmt/format.h>

#include <exception>
#include <string>
#include <thread>

namespace kiv::brain {

namespace {

constexpr std::string_view cloudKeyName = "ANTHROPIC_API_KEY";

std::string trimmedSpacesAndTabs(std::string_view text)
{
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

std::unique_ptr<BrainContext> buildContext(const BrainOptions& options)
{
    BrainPaths paths { options.directory.value_or(base::kivDataDirectory()), options.settingsDirectory.value_or(base::kivConfigDirectory()) };
    auto context = std::make_unique<BrainContext>(defaults::UserDefaults(paths.settingsFile()));
    context->paths = std::move(paths);
    context->environment = BrainEnvironment::read();
    if (options.bindHost)
        context->environment.bindHost = *options.bindHost;
    context->endpoints = options.endpoints;

    if (options.log) {
        context->log = options.log;
    } else {
        context->ownedActivityFeed = std::make_unique<ActivityFeed>();
        context->ownedLog = std::make_unique<BrainLog>(*context->ownedActivityFeed, stdout, BrainLog::verbosityFromEnvironment());
        context->log = context->ownedLog.get();
    }
    context->activityFeed = &context->log->feed();

    const auto& dataDirectory = context->paths.dataDirectory;
    context->keychain = keychain::Keychain::forDataDirectory(dataDirectory);
    context->apiKeys = std::make_unique<config::KeychainManager>(*context->keychain);
    context->appConfig = std::make_unique<config::AppConfig>(context->settings, *context->keychain);
    context->usage = std::make_shared<usage::UsageStore>(context->paths.usageDatabase());
    context->usage->initialize();

    context->turnEvents = std::make_unique<conversation::TurnEventBus>();
    auto opened = conversation::ConversationStore::create(dataDirectory, conversation::StoreOptions { .bus = context->turnEvents.get() });
    if (opened) {
        context->conversationStore = std::move(*opened);
    } else {
        context->persistenceFailure = opened.error().description();
        context->log->emit(Severity::error,
            "Brain: ConversationStore unavailable — " + *context->persistenceFailure + ". Chat will run without durable persistence.");
    }
    context->agentRegistry = std::make_shared<AgentRegistry>(context->paths.agentsDirectory(), context->settings, *context->log);

    context->toolHost = std::make_unique<BrainToolHost>();
    context->ollamaCapabilities = std::make_unique<OllamaCapability>(context->settings, *context->log);
    OllamaManagerOptions ollamaOptions;
    ollamaOptions.settings = context->settings;
    ollamaOptions.log = context->log;
    ollamaOptions.diagnosticsDirectory = dataDirectory;
    ollamaOptions.capabilities = context->ollamaCapabilities.get();
    context->ollama = std::make_shared<OllamaManager>(context->endpoints.ollamaBaseURL, std::move(ollamaOptions));

    if (options.desktopMode) {
        context->desktopMode = options.desktopMode;
    } else {
        context->ownedDesktopMode = std::make_unique<DesktopModeBridge>();
        context->desktopMode = context->ownedDesktopMode.get();
    }
    context->meshStatus = std::make_unique<MeshStatusBridge>();
    context->turns = std::make_shared<TurnRunner>();
    return context;
}

ChatTurnServices chatServicesFor(const BrainContext& context)
{
    ChatTurnServices services;
    services.ollamaManager = context.ollama;
    services.installedModels = std::make_shared<InstalledModelCache>(InstalledModelCache::tagsFetch(context.ollama->baseURL()));
    services.apiKey = context.environment.cloudAPIKeyVariable;
    // Only the key the user stored: the environment's was read once, above.
    auto* apiKeys = context.apiKeys.get();
    services.storedAPIKey = [apiKeys] {
        auto keys = apiKeys->getAllAPIKeys();
        auto found = keys.find(std::string(cloudKeyName));
        return found == keys.end() ? std::string() : found->second;
    };
    auto* appConfig = context.appConfig.get();
    services.localOnlyMode = [appConfig] { return appConfig->localOnlyMode(); };
    services.usageStore = context.usage;
    services.localRoad = ChatStreamRoute::localRoadOver(context.ollama,
        LocalRoadServices {
            .toolHost = context.toolHost.get(),
            .toolLoop = ChatStreamRoute::standardLocalToolLoop(),
            .settings = context.settings,
            .log = context.log,
        });
    services.cloudRoad = ChatStreamRoute::cloudRoadOver(CloudRoadServices {
        .clientOptions = context.endpoints.messagesAPI,
        .toolHost = context.toolHost.get(),
        .toolLoop = ChatStreamRoute::standardCloudToolLoop(),
        .creationToolChoice = ChatStreamRoute::creationToolChoice,
        .usage = context.usage.get(),
        .log = context.log,
    });
    return services;
}

std::vector<LocalModelInfo> localChatModels(OllamaManager& ollama)
{
    std::vector<LocalModelInfo> models;
    for (const auto& model : ollama.availableModelsPayload())
        models.push_back({ model.value("id", ""), model.value("name", ""), model.value("tier", "") });
    return models;
}

GatewayServices routeServicesFor(const BrainContext& context, const BrainOptions& options)
{
    GatewayServices services;
    services.conversationStore = context.conversationStore;
    services.agentRegistry = context.agentRegistry;
    services.gatewayToken = context.environment.gatewayToken;
    services.tokenVerifier = options.tokenVerifier;
    services.pairingRouter = options.pairingRouter;
    services.musicAPIKeyResolver = options.musicAPIKeyResolver;
    auto* appConfig = context.appConfig.get();
    services.allowedOrigins = [appConfig] { return appConfig->allowedCORSOrigins(); };
    auto ollama = context.ollama;
    services.health.availableLocalModels = [ollama] { return localChatModels(*ollama); };
    services.desktopMode = context.desktopMode;
    services.meshStatus = context.meshStatus.get();
    services.activityFeed = context.activityFeed;
    services.toolHost = context.toolHost.get();
    services.turnEventBus = context.turnEvents.get();
    services.chat = chatServicesFor(context);
    services.turns = context.turns;
    return services;
}

} // namespace

BrainEnvironment BrainEnvironment::read()
{
    BrainEnvironment environment;
    if (const char* key = std::getenv(cloudKeyName.data()))
        environment.cloudAPIKeyVariable = std::string(key);
    environment.bindHost = BrainConfig::bindHost();
    environment.gatewayToken = BrainConfig::gatewayToken();
    return environment;
}

BrainContext::BrainContext(defaults::UserDefaults settingsDomain)
    : settings(std::move(settingsDomain))
{
}

BrainContext::~BrainContext() = default;

Expected<std::unique_ptr<Brain>> Brain::create(BrainOptions options)
{
    // A log scrubbing rule that does not compile would let its secret through.
    KIV_TRY(BrainLog::checkRedactions());
    auto context = buildContext(options);
    std::shared_ptr<BrainRoutes> routes;
    auto gateway = options.gateway;
    if (!gateway) {
        routes = std::make_shared<BrainRoutes>(routeServicesFor(*context, options));
        GatewayOptions gatewayOptions;
        gatewayOptions.host = std::string(BrainConfig::host);
        gatewayOptions.bindHost = context->environment.bindHost;
        gatewayOptions.port = options.port;
        gateway = std::make_shared<GatewayServer>(std::move(gatewayOptions), routes);
    }
    return std::unique_ptr<Brain>(new Brain(std::move(options), std::move(context), std::move(routes), std::move(gateway)));
}

Brain::Brain(BrainOptions options, std::unique_ptr<BrainContext> context, std::shared_ptr<BrainRoutes> routes,
    std::shared_ptr<GatewayServer> gateway)
    : m_options(std::move(options))
    , m_context(std::move(context))
    , m_routes(std::move(routes))
    , m_gateway(std::move(gateway))
{
}

Brain::~Brain()
{
    stopBackgroundWork();
    // The gateway goes before the services its routes borrow from the context.
    m_gateway.reset();
}

const GatewayServices* Brain::routeServices() const
{
    return m_routes ? &m_routes->services() : nullptr;
}

BrainExpected<void> Brain::start()
{
    std::lock_guard lock(m_mutex);
    for (int attempt = 1;; ++attempt) {
        auto started = m_gateway->start();
        if (started)
            break;
        if (started.error().kind != BrainError::Kind::portInUse)
            return started;
        if (attempt == listenAttempts) {
            log().emit(Severity::error,
                fmt::format("Brain failed to start — port {} in use. Quit other Brain instances and retry.", started.error().port));
            return started;
        }
        std::this_thread::sleep_for(m_options.listenRetryDelay);
    }
    auto port = m_gateway->boundPort().value_or(m_gateway->port());
    log().emit(Severity::info,
        fmt::format("Brain online — gateway listening on {}:{} (callers dial {})", m_gateway->bindHost(), port, m_gateway->host()));
    loadAgents();
    // Asking the model server and loading a model take seconds to minutes:
    // start-up does not wait for them.
    m_startupWork = std::jthread([this](std::stop_token stop) {
        // A model server answering something unexpected must not end the process.
        try {
            announceLocalModels();
            prewarmLocalChatModel(stop);
        } catch (const std::exception& error) {
            log().emit(Severity::error, std::string("Brain: start-up model work failed — ") + error.what());
        }
    });
    return {};
}

void Brain::loadAgents()
{
    // Personas load after the listener is up, so a slow agents folder never
    // holds the port closed; a failure leaves the built-in agents' fall-back.
    auto loaded = m_context->agentRegistry->loadAll();
    if (!loaded) {
        log().emit(Severity::error, "Brain: agent loading failed — " + loaded.error().message);
        return;
    }
    log().emit(Severity::info, fmt::format("Loaded {} agents.", m_context->agentRegistry->count()));
}

void Brain::announceLocalModels()
{
    auto& ollama = *m_context->ollama;
    if (!ollama.isRunning())
        return;
    auto models = ollama.fetchModels();
    log().emit(Severity::info, fmt::format("Brain: Ollama is running with {} models available", models.size()));
}

void Brain::prewarmLocalChatModel(std::stop_token stop)
{
    auto& ollama = *m_context->ollama;
    auto installed = ollama.models();
    if (installed.empty() || stop.stop_requested())
        return;
    auto lead = m_context->agentRegistry->get(std::string(leadPersonaID));
    std::string preferred = trimmedSpacesAndTabs(lead ? lead->preferredModel : std::string());
    auto isLocalChatModel = [](const std::string& model) {
        return !SmartRouter::isCloudModelName(model) && !OllamaManager::isEmbeddingModel(model);
    };
    bool usable = !preferred.empty() && isLocalChatModel(preferred) && std::ranges::find(installed, preferred) != installed.end();
    std::string chosen = preferred;
    if (!usable) {
        auto fallback = std::ranges::find_if(installed, isLocalChatModel);
        if (fallback == installed.end())
            return;
        chosen = *fallback;
        log().emit(Severity::warn, fmt::format("Prewarm: vello.preferredModel={} not usable locally — falling back to {}", preferred, chosen));
    }
    ollama.setActiveModel(chosen);
    m_context->desktopMode->setCurrentLocalModelMirror(chosen);
    log().emit(Severity::info, "✓ Prewarm + active-model lock: " + chosen);
}

void Brain::setActiveLocalModel(std::string_view name)
{
    auto trimmed = trimmedSpacesAndTabs(name);
    if (trimmed.empty())
        return;
    m_context->ollama->setActiveModel(trimmed);
    m_context->desktopMode->setCurrentLocalModelMirror(trimmed);
}

void Brain::stopBackgroundWork()
{
    m_context->turns->drain();
    if (m_startupWork.joinable()) {
        m_startupWork.request_stop();
        m_startupWork.join();
    }
}

void Brain::stop()
{
    std::lock_guard lock(m_mutex);
    m_gateway->stop();
    stopBackgroundWork();
    log().emit(Severity::info, "Brain offline");
}

bool Brain::isRunning() const
{
    return m_gateway->isRunning();
}

} // namespace kiv::brain
