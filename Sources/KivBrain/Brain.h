#pragma once

#include "KivBase/Error.h"
#include "KivBrain/BrainConfig.h"
#include "KivBrain/BrainError.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Gateway/GatewayServer.h"
#include "KivConversation/ConversationStore.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kiv::brain {

class AgentRegistry;

struct BrainOptions {
    // The data directory for the brain's stores; absent means each store's default.
    std::optional<std::string> directory;
    std::uint16_t port { BrainConfig::port };
    // A ready gateway to use instead of making one.
    std::shared_ptr<GatewayServer> gateway;
    std::shared_ptr<PairingRouter> pairingRouter;
    TokenVerifier tokenVerifier;
    OptionalTextResolver musicAPIKeyResolver;
    std::string comfyUIBaseURL { "http://127.0.0.1:8188" };
    // Where the brain's own lines go; the process-wide log when absent.
    BrainLog* log { nullptr };
};

// The composition root the desktop creates and starts: it builds the gateway
// and brings it up, retrying while another process still holds the port.
class Brain {
public:
    static constexpr int listenAttempts = 5;
    static constexpr std::chrono::milliseconds listenRetryDelay { 400 };

    static Expected<std::unique_ptr<Brain>> create(BrainOptions options);

    Brain(const Brain&) = delete;
    Brain& operator=(const Brain&) = delete;
    ~Brain();

    // Starts the gateway's listener; fails only when it cannot listen.
    BrainExpected<void> start();

    // Stops the gateway and logs "Brain offline".
    void stop();

    bool isRunning() const;

    GatewayServer& gateway() { return *m_gateway; }

    // Whether the conversation store opened; when it did not, chat runs
    // without durable history and the failure says why.
    bool persistenceAvailable() const { return m_conversationStore != nullptr; }
    const std::optional<std::string>& persistenceFailure() const { return m_persistenceFailure; }
    const std::shared_ptr<conversation::ConversationStore>& conversationStore() const { return m_conversationStore; }

private:
    Brain(BrainOptions options, std::shared_ptr<GatewayServer> gateway, std::shared_ptr<conversation::ConversationStore> conversationStore,
        std::optional<std::string> persistenceFailure, std::shared_ptr<AgentRegistry> agentRegistry);
    BrainLog& log() const;

    BrainOptions m_options;
    std::shared_ptr<GatewayServer> m_gateway;
    const std::shared_ptr<conversation::ConversationStore> m_conversationStore;
    const std::optional<std::string> m_persistenceFailure;
    const std::shared_ptr<AgentRegistry> m_agentRegistry;
    mutable std::mutex m_mutex;
};

} // namespace kiv::brain
