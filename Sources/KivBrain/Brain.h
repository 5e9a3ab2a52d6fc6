#pragma once

#include "KivAutonomy/ShutdownCoordinator.h"
#include "KivBase/Error.h"
#include "KivBase/Uuid.h"
#include "KivBrain/Assembly/BrainOptions.h"
#include "KivBrain/BrainContext.h"
#include "KivBrain/BrainError.h"
#include "KivBrain/HostedBrainServices.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kiv::brain {

// The composition root the program creates and starts: it composes the
// brain's assemblies once, over one data layout, and brings the gateway up.
// A program that hosts the brain composes the same assemblies over its own
// shared pieces, beside its own.
class Brain {
public:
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
    // end, and logs "Brain offline". The quit's line counts from `askedAt`,
    // when the person asked to quit, else from this call.
    // The program that ends its quit after this stop writes the quit's line itself.
    void stop(std::optional<std::chrono::steady_clock::time_point> askedAt = std::nullopt,
        autonomy::QuitLine line = autonomy::QuitLine::here);

    bool isRunning() const;

    // Distils the latest turns of a conversation the user leaves, in the
    // background; the chat engine calls it.
    void distillConversationNow(const Uuid& conversationId);

    // Installs the confirmer of the shell tool and of the Mac app tools that
    // act, or removes it when empty; calls that start afterwards ask it,
    // whatever KIV_SHELL_ALLOW says.
    void registerConfirmer(shell::ShellConfirmer confirmer);

    // Makes a local model the active chat model; blank names do nothing.
    void setActiveLocalModel(std::string_view name);

    GatewayServer& gateway() { return *m_context->gateway->server; }
    modxpc::ModuleHosts& moduleHosts() { return *m_context->moduleHosts; }
    // The module hosts a program hands its brain and its module loader:
    // kiv-modhost beside the program (or KIV_MODHOST_BINARY), logs beside
    // the desktop trace, $XDG_STATE_HOME/ai.qavo.Kiv/logs by default.
    static std::shared_ptr<modxpc::ModuleHosts> makeModuleHosts(const BrainEnvironment& environment);
    const BrainContext& context() const { return *m_context; }
    // What the program hosting this brain calls into while it runs.
    HostedBrainServices hostedServices() const;
    // The services the brain's routes answer from; absent when a gateway was
    // handed in.
    const GatewayServices* routeServices() const { return m_context->gateway->routeServices(); }

    // Whether the conversation store opened; when it did not, chat runs
    // without durable history and the failure says why.
    bool persistenceAvailable() const { return m_context->chat->conversationStore != nullptr; }
    const std::optional<std::string>& persistenceFailure() const { return m_context->chat->persistenceFailure; }
    const std::shared_ptr<conversation::ConversationStore>& conversationStore() const { return m_context->chat->conversationStore; }

private:
    explicit Brain(std::unique_ptr<BrainContext> context);
    BrainLog& log() const { return *m_context->shared->log; }
    void startModelWork();
    void refreshHealthSources();
    void keepHealthSourcesFresh(std::stop_token stop);
    void stopBackgroundWork();

    const std::unique_ptr<BrainContext> m_context;
    // Asking the model server and loading a model, off the start-up path.
    std::jthread m_startupWork;
    mutable std::mutex m_mutex;
};

} // namespace kiv::brain
