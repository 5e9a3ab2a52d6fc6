#pragma once

#include "KivBrain/Assembly/BrainShared.h"
#include "KivBrain/Routes/GatewayServices.h"

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace kiv::conversation {
class ConversationStore;
class TurnEventBus;
}

namespace kiv::brain {

class AgentRegistry;
class AutonomyAssembly;
class ContinuityAssembly;
class DesktopModeBridge;
class MediaAssembly;
class MemoryAssembly;
class ModelAssembly;
class ToolsAssembly;
class TurnRunner;

// Chat: the conversation store and its turn events, the personas, where
// turns run, and the desktop's bridge the turns mirror into; and the chat
// route's roads over the other assemblies' services.
class ChatAssembly {
public:
    ChatAssembly(BrainShared& shared, const BrainOptions& options);
    ~ChatAssembly();
    ChatAssembly(const ChatAssembly&) = delete;
    ChatAssembly& operator=(const ChatAssembly&) = delete;

    // Personas load after the listener is up, so a slow agents folder never
    // holds the port closed; a failure leaves the built-in agents' fall-back.
    void loadAgents();
    // Stored turns reach the desktop's channel; price-table misses the failure bus.
    void startChannels();
    // Loads the lead persona's preferred local model, or the first local
    // chat model, and makes it the active one.
    void prewarmLocalModel(OllamaManager& ollama, std::stop_token stop);
    void setActiveLocalModel(OllamaManager& ollama, std::string_view name) const;

    struct Sources {
        const ModelAssembly& models;
        const MemoryAssembly& memory;
        const ContinuityAssembly& continuity;
        const ToolsAssembly& tools;
        const AutonomyAssembly& autonomy;
        const MediaAssembly& media;
    };
    void offerRoutes(GatewayServices& services, const Sources& sources) const;

    std::unique_ptr<conversation::TurnEventBus> turnEvents;
    // Absent when the store could not be opened: chat then runs without
    // durable history, and `persistenceFailure` says why.
    std::shared_ptr<conversation::ConversationStore> conversationStore;
    std::optional<std::string> persistenceFailure;
    std::shared_ptr<AgentRegistry> agentRegistry;
    std::unique_ptr<DesktopModeBridge> ownedDesktopMode;
    DesktopModeBridge* desktopMode { nullptr };
    std::shared_ptr<TurnRunner> turns;

private:
    void nameUnreadableAgentFiles();
    chat::ChatTurnServices turnServices(const Sources& sources) const;

    BrainShared& m_shared;
    chat::UserContextEnricher m_userContext;
    std::chrono::milliseconds m_memoryRecallLimit;
};

} // namespace kiv::brain
