#include "KivBrain/Brain.h"

#include "KivBrain/Agents/AgentRegistry.h"
#include "KivBrain/BrainConfig.h"
#include "KivBrain/Chat/ChatTurnDriver.h"
#include "KivBrain/Models/OllamaManager.h"
#include "KivBase/Environment.h"
#include "KivConfig/AppConfig.h"
#include "KivUserDefaults/UserDefaults.h"

#include <fmt/format.h>

#include <thread>

namespace kiv::brain {

namespace {

GatewayServices gatewayServicesFor(const BrainOptions& options, std::shared_ptr<conversation::ConversationStore> conversationStore,
    std::shared_ptr<AgentRegistry> agentRegistry)
{
    GatewayServices services;
    services.conversationStore = std::move(conversationStore);
    services.agentRegistry = std::move(agentRegistry);
    services.gatewayToken = BrainConfig::gatewayToken();
    services.tokenVerifier = options.tokenVerifier;
    services.pairingRouter = options.pairingRouter;
    services.musicAPIKeyResolver = options.musicAPIKeyResolver;
    services.allowedOrigins = [] { return config::AppConfig::shared().allowedCORSOrigins(); };
    // The variable counts when it exists, also when empty.
    services.chat = ChatStreamRoute::standardChatTurnServices(std::make_shared<OllamaManager>(), base::environmentValue("ANTHROPIC_API_KEY"));
    return services;
}

} // namespace

Expected<std::unique_ptr<Brain>> Brain::create(BrainOptions options)
{
    std::shared_ptr<conversation::ConversationStore> conversationStore;
    std::optional<std::string> persistenceFailure;
    auto opened = conversation::ConversationStore::create(options.directory);
    if (opened) {
        conversationStore = std::move(*opened);
    } else {
        persistenceFailure = opened.error().description();
        auto& storeLog = options.log ? *options.log : BrainLog::shared();
        storeLog.emit(Severity::error, "Brain: ConversationStore unavailable — " + *persistenceFailure + ". Chat will run without durable persistence.");
    }

    auto& log = options.log ? *options.log : BrainLog::shared();
    std::optional<std::string> agentsDirectory;
    if (options.directory)
        agentsDirectory = *options.directory + "/agents";
    auto agentRegistry = std::make_shared<AgentRegistry>(agentsDirectory, defaults::UserDefaults::standard(), log);

    auto gateway = options.gateway;
    if (!gateway) {
        GatewayOptions gatewayOptions;
        gatewayOptions.host = std::string(BrainConfig::host);
        gatewayOptions.bindHost = BrainConfig::bindHost();
        gatewayOptions.port = options.port;
        gateway = std::make_shared<GatewayServer>(std::move(gatewayOptions), gatewayServicesFor(options, conversationStore, agentRegistry));
    }
    return std::unique_ptr<Brain>(new Brain(std::move(options), std::move(gateway), std::move(conversationStore), std::move(persistenceFailure), std::move(agentRegistry)));
}

Brain::Brain(BrainOptions options, std::shared_ptr<GatewayServer> gateway, std::shared_ptr<conversation::ConversationStore> conversationStore,
    std::optional<std::string> persistenceFailure, std::shared_ptr<AgentRegistry> agentRegistry)
    : m_options(std::move(options))
    , m_gateway(std::move(gateway))
    , m_conversationStore(std::move(conversationStore))
    , m_persistenceFailure(std::move(persistenceFailure))
    , m_agentRegistry(std::move(agentRegistry))
{
}

Brain::~Brain() = default;

BrainLog& Brain::log() const
{
    return m_options.log ? *m_options.log : BrainLog::shared();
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
        std::this_thread::sleep_for(listenRetryDelay);
    }
    // Personas load after the listener is up, so a slow agents folder never
    // holds the port closed; a failure leaves the built-in agents' fall-back.
    if (auto loaded = m_agentRegistry->loadAll(); !loaded)
        log().emit(Severity::error, "Brain: agents could not be loaded — " + loaded.error().message);
    auto port = m_gateway->boundPort().value_or(m_gateway->port());
    log().emit(Severity::info,
        fmt::format("Brain online — gateway listening on {}:{} (callers dial {})", m_gateway->bindHost(), port, m_gateway->host()));
    return {};
}

void Brain::stop()
{
    std::lock_guard lock(m_mutex);
    m_gateway->stop();
    log().emit(Severity::info, "Brain offline");
}

bool Brain::isRunning() const
{
    return m_gateway->isRunning();
}

} // namespace kiv::brain
