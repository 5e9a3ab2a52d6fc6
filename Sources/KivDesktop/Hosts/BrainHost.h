#pragma once

#include "KivBase/MainQueue.h"
#include "KivBrain/Assembly/BrainOptions.h"
#include "KivDesktop/Core/GatewayAddress.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kiv::brain {
class Brain;
}

namespace kiv::desktop {

// The desktop's owner of the one brain of the process and its gateway. The
// brain is made and started on a thread of its own, so the window never waits
// for the stores to open; the outcome is published on the main thread. Main
// thread only, apart from what it runs on its own threads.
class BrainHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY brainChanged)
    Q_PROPERTY(QString startupError READ startupErrorText NOTIFY startupErrorChanged)
    Q_PROPERTY(QString persistenceFailure READ persistenceFailureText NOTIFY persistenceFailureChanged)

public:
    static constexpr std::string_view kMissingKeyNotice
        = "ANTHROPIC_API_KEY is not set in the environment; cloud models use the key stored in Models → Cloud API Keys, when there is one.";
    static constexpr std::string_view kNoHistoryText = "Conversation history is unavailable.";
    static constexpr std::string_view kStartsOnceFree = "Kiv starts its brain by itself once the port is free.";
    static constexpr std::chrono::seconds kPortWatchInterval { 2 };

    // `options` is the brain as the composition root composes it; its port
    // is the gateway's. The pairing router and token verifier are taken
    // from `pairingRouter` and `tokenVerifier` when `launch` runs.
    // `gateway`, when given, is the program's record of the port, which
    // outlives this host; otherwise the host keeps one of its own.
    BrainHost(brain::BrainOptions options, MainQueue& mainQueue, GatewayAddress* gateway = nullptr, QObject* parent = nullptr);
    // Waits for the brain's start and stop threads.
    ~BrainHost() override;
    BrainHost(const BrainHost&) = delete;
    BrainHost& operator=(const BrainHost&) = delete;

    // The port the running brain's gateway bound; the one asked for before.
    std::uint16_t port() const { return m_gateway->port(); }
    const GatewayAddress& gateway() const { return *m_gateway; }
    const std::shared_ptr<brain::Brain>& brain() const { return m_brain; }
    bool isRunning() const { return m_brain != nullptr; }
    const std::optional<std::string>& startupError() const { return m_startupError; }
    const std::optional<std::string>& persistenceFailure() const { return m_persistenceFailure; }
    bool isStarting() const { return m_startRequested; }

    std::shared_ptr<brain::PairingRouter> pairingRouter;
    brain::TokenVerifier tokenVerifier;
    // Asks the user about each shell command; taken when `launch` runs.
    kiv::shell::ShellConfirmer shellConfirmer;

    // Starts the brain in the background; does nothing while an earlier
    // launch has not been shut down.
    void launch();
    // Forgets a start in progress (its brain is stopped when it arrives),
    // unpublishes the brain and stops it in the background.
    void shutdown();
    // The moment the person asked to quit, which the brain's quit line counts from.
    void quitAskedNow() { m_quitAskedAt = std::chrono::steady_clock::now(); }
    const std::optional<std::chrono::steady_clock::time_point>& quitAskedAt() const { return m_quitAskedAt; }
    // Waits until every start and stop begun so far has finished, at most
    // `limit`; false when time ran out.
    bool waitUntilIdle(std::chrono::milliseconds limit);

Q_SIGNALS:
    void brainChanged();
    void startupErrorChanged();
    void persistenceFailureChanged();

private:
    struct Started {
        std::shared_ptr<brain::Brain> brain;
        std::optional<std::string> error;
        // The gateway's port, when another program held it.
        std::optional<std::uint16_t> heldPort;
    };
    void watchHeldPort(std::uint16_t port);

    Started makeBrain(brain::BrainOptions options) const;
    bool holdUntilPublished(std::uint64_t generation, std::shared_ptr<brain::Brain>& brain);
    void publish(std::uint64_t generation, Started failed);
    void stopInBackground(std::shared_ptr<brain::Brain> brain);
    std::optional<std::chrono::steady_clock::time_point> m_quitAskedAt;
    void runInBackground(std::function<void()> work);
    QString startupErrorText() const { return QString::fromStdString(m_startupError.value_or("")); }
    QString persistenceFailureText() const { return QString::fromStdString(m_persistenceFailure.value_or("")); }

    brain::BrainOptions m_options;
    std::unique_ptr<GatewayAddress> m_ownGateway;
    GatewayAddress* m_gateway;
    MainQueue& m_mainQueue;
    bool m_startRequested { false };
    std::shared_ptr<brain::Brain> m_brain;
    std::optional<std::string> m_startupError;
    std::optional<std::string> m_persistenceFailure;
    // While another program holds the gateway's port: looks again every
    // kPortWatchInterval and starts the brain once it is free.
    QTimer m_portWatch;

    // The launch a finishing start belongs to; a shutdown moves it on, so a
    // start that finishes afterwards stops its brain instead of publishing it.
    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    std::uint64_t m_generation { 0 };
    // A started brain between its start thread and its publication on the
    // main thread. Held here rather than in the queued call, so a shutdown in
    // that moment, or a quit that never runs the call, still stops it.
    std::shared_ptr<brain::Brain> m_held;
    int m_busy { 0 };
    std::vector<std::jthread> m_threads;
    std::shared_ptr<BrainHost*> m_self;
};

} // namespace kiv::desktop
