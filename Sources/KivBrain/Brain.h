#pragma once

#include "KivBase/Error.h"
#include "KivBase/Scheduler.h"
#include "KivBase/Uuid.h"
#include "KivBrain/BrainConfig.h"
#include "KivBrain/BrainContext.h"
#include "KivBrain/BrainError.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Creative/CreationsStore.h"
#include "KivBrain/Gateway/GatewayServer.h"
#include "KivBrain/IMessage/IMessageBridge.h"
#include "KivBrain/Routes/GatewayServices.h"
#include "KivBrain/Routes/MCPForgeEndpoint.h"
#include "KivBrain/Tools/CanvasArtifactHooks.h"
#include "KivBrain/Tools/CodingAgentTool.h"
#include "KivBrain/Tools/ToolFamily.h"
#include "KivConversation/ConversationStore.h"
#include "KivForeman/Foreman.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kiv::brain {

class AgentRegistry;
class BrainRoutes;

struct BrainOptions {
    // The data folder for every store, file and secret of the brain; the
    // program's data directory when absent.
    std::optional<std::string> directory;
    // Where the settings domain lives; the program's settings folder when absent.
    std::optional<std::string> settingsDirectory;
    std::uint16_t port { BrainConfig::port };
    // Overrides KIV_BIND_HOST.
    std::optional<std::string> bindHost;
    // A ready gateway to use instead of making one; it gets none of the
    // objects the brain makes.
    std::shared_ptr<GatewayServer> gateway;
    std::shared_ptr<PairingRouter> pairingRouter;
    TokenVerifier tokenVerifier;
    OptionalTextResolver musicAPIKeyResolver;
    std::string comfyUIBaseURL { "http://127.0.0.1:8188" };
    ModelEndpoints endpoints;
    // Where the brain's own lines go; a log of its own on standard output when absent.
    BrainLog* log { nullptr };
    // The desktop's bridge; the brain keeps one of its own when absent.
    DesktopModeBridge* desktopMode { nullptr };
    std::chrono::milliseconds listenRetryDelay { 400 };
    // Starts a coding agent on a dispatched foreman task; none runs here yet,
    // so tasks stay queued until one is given.
    foreman::Launcher foremanLauncher;
    // The voice subsystem's speech slots; empty until the voice engine exists.
    SpeechSlots speech;
    // The image gallery the creations store lists; none means no images.
    std::shared_ptr<CreationsImageLibrary> imageLibrary;
    // Where the per-agent continuity files live; the "Kiv" folder of the
    // brain's paths when absent.
    std::optional<std::string> continuityDirectory;

    // The tool families of the program's features, by family label; the
    // bootstrap registers them in its fixed order at start.
    ToolFamilies toolFamilies;
    // The engine behind the "zuraziru" tool; none means no such tool.
    std::shared_ptr<CodingAgentEngine> codingAgent;
    // The canvas's hook slots and where its hooks write; no canvas, no hooks.
    std::shared_ptr<CanvasHookSlots> canvas;
    CanvasHookSinks canvasSinks;
    // How long an MCP tool call may run before the agent is told it goes on.
    std::chrono::milliseconds mcpToolDeadline { MCPForgeEndpoint::defaultDeadline };
    // One folder per web project; webdesigner/projects in the "Kiv" folder of
    // the brain's paths when absent.
    std::optional<std::string> webProjectsDirectory;
    // Periphery. The rebuild action of the walkie-talkie relay; absent, the
    // brain rebuilds and restarts this very program.
    RebuildTrigger rebuild;
    // The iMessage bridge's Messages database and script runner; absent,
    // ~/Library/Messages/chat.db and a runner that has no Apple Events.
    std::shared_ptr<MessagesDatabase> messagesDatabase;
    std::shared_ptr<ScriptRunner> scriptRunner;
    // Answers an allowed incoming message; the desktop fills it.
    IMessageBridge::Handler iMessageReply;
    // Scheme and host of the cloud completion APIs the completion caller uses.
    std::string anthropicBaseURL { "https://api.anthropic.com" };
    std::string openAIBaseURL { "https://api.openai.com" };

    // What memory knows of the user, put in front of a chat turn's persona
    // prompt; none until the memory index offers the enrichment, and then the
    // prompt stays as it is and nothing is announced.
    chat::UserContextEnricher userContext;

    // The timing seam of the brain's timed jobs; a scheduler thread of the
    // brain's own when absent. Tests pass a manual one.
    std::shared_ptr<Scheduler> scheduler;
};

// The composition root the desktop creates and starts: it builds every
// service of the brain once, over one data folder, hands each route what it
// needs, and brings the gateway up, retrying while another process still
// holds the port.
class Brain {
public:
    static constexpr int listenAttempts = 5;
    static constexpr std::string_view leadPersonaID = "vello";
    // How often health's view of the model server and ffmpeg is renewed.
    static constexpr std::chrono::seconds healthRefreshInterval { 30 };

    static Expected<std::unique_ptr<Brain>> create(BrainOptions options);

    Brain(const Brain&) = delete;
    Brain& operator=(const Brain&) = delete;
    ~Brain();

    // Starts the gateway's listener, loads the personas and starts the
    // background start-up work; fails only when it cannot listen.
    BrainExpected<void> start();

    // Stops the gateway, waits for every chat turn and background task to
    // end, and logs "Brain offline".
    void stop();

    bool isRunning() const;

    // Distils the latest turns of a conversation the user leaves, in the
    // background; the chat engine calls it.
    void distillConversationNow(const Uuid& conversationId);

    // Makes a local model the active chat model; blank names do nothing.
    void setActiveLocalModel(std::string_view name);

    GatewayServer& gateway() { return *m_gateway; }
    const BrainContext& context() const { return *m_context; }
    // The services the brain's routes answer from; absent when a gateway was
    // handed in.
    const GatewayServices* routeServices() const;

    // Whether the conversation store opened; when it did not, chat runs
    // without durable history and the failure says why.
    bool persistenceAvailable() const { return m_context->conversationStore != nullptr; }
    const std::optional<std::string>& persistenceFailure() const { return m_context->persistenceFailure; }
    const std::shared_ptr<conversation::ConversationStore>& conversationStore() const { return m_context->conversationStore; }

private:
    Brain(BrainOptions options, std::unique_ptr<BrainContext> context, std::shared_ptr<BrainRoutes> routes,
        std::shared_ptr<GatewayServer> gateway);
    BrainLog& log() const { return *m_context->log; }
    void loadAgents();
    void initializeMemorySubsystems();
    void initializeMemoryRouter();
    void registerDrevnDispatcher();
    void registerChannelBridges();
    void registerPricingMissPublisher();
    void announceLocalModels();
    void refreshHealthSources();
    void keepHealthSourcesFresh(std::stop_token stop);
    void prewarmLocalChatModel(std::stop_token stop);
    void stopBackgroundWork();
    void initializeVectorMemory();
    void initializeStreamStore();
    void registerContinuityExtractors();
    void startToolBootstrap();
    void startIMessageBridge();
    void startMemoryMigrations();

    const BrainOptions m_options;
    const std::unique_ptr<BrainContext> m_context;
    const std::shared_ptr<BrainRoutes> m_routes;
    std::shared_ptr<GatewayServer> m_gateway;
    std::jthread m_startupWork;
    // The one-shot legacy vectors import, then the embedding model migration.
    std::jthread m_memoryMigrations;
    mutable std::mutex m_mutex;
};

} // namespace kiv::brain
