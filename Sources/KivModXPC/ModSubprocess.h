#pragma once

#include "KivModXPC/FramedFile.h"
#include "KivModXPC/Messages.h"
#include "KivModXPC/SupervisorTypes.h"

#include <condition_variable>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kiv::process {
class ChildProcess;
}

namespace kiv::modxpc {

// The application's supervisor of one module host process: starts
// kiv-modhost on a socket pair, runs the handshake and the module load,
// relays calls, input and render sizes, reports what the module sends, and
// turns the end of the process into a termination reason. One reader thread
// receives frames, one reaper thread waits for the process to end; every
// operation runs under one lock and never holds it across a write to the
// socket or a wait.
class ModSubprocess {
public:
    explicit ModSubprocess(SpawnConfig config);
    // Ends the streams, stops the host (SIGTERM, then SIGKILL after a second)
    // and joins the threads.
    ~ModSubprocess();
    ModSubprocess(const ModSubprocess&) = delete;
    ModSubprocess& operator=(const ModSubprocess&) = delete;

    const SpawnConfig& config() const { return m_config; }

    // Starts the host and returns once the module is loaded. Called once.
    std::expected<void, SpawnError> spawn();

    std::expected<std::string, SpawnError> invoke(const std::string& channel, const std::string& payload);
    void reply(std::uint64_t reqId, std::optional<std::string> payload, std::optional<std::string> error);
    void setRenderSize(std::int32_t widthPx, std::int32_t heightPx, double scaleFactor);
    void forwardInput(const InputEvent& event);
    // Asks a ready host to shut down and waits for its acknowledgement up to
    // the shutdown limit; then, or at once in any other state, SIGTERM.
    // Never waits for the process to end.
    void terminate();
    // Waits up to `limit` for the end of the process to be handled.
    bool waitForTermination(std::chrono::milliseconds limit);

    // A new stream of everything the module sends and of the final lifecycle;
    // ends at once when the host has already ended.
    std::shared_ptr<SupervisorEventStream> subscribe();
    // The supervisor's own stream, which also reports every lifecycle change.
    SupervisorEventStream& events() { return m_events; }

    Lifecycle lifecycle() const;
    // The host's process id while it runs.
    std::optional<int> processID() const;

private:
    struct InvokeResult {
        std::optional<std::string> payload;
        std::optional<std::string> error;
    };
    using HandshakeOutcome = std::expected<void, SpawnError>;

    std::expected<void, SpawnError> launch();
    void readFrames(std::shared_ptr<FramedFile> framed);
    void awaitProcessEnd();
    void dispatch(const ChildToParent& message);
    void handleHandshake(const std::string& kitVersion);
    void handleLoadModResult(bool ok, const std::optional<std::string>& error);
    void readerDidEnd();
    void processDidTerminate(int exitCode, TerminationReason reason);
    // Under the lock.
    void fail(TerminationReason reason);
    void deliverHandshake(HandshakeOutcome outcome);
    void report(SupervisorEvent event);
    void setLifecycle(Lifecycle lifecycle);
    std::uint64_t takeRequestID();
    std::shared_ptr<FramedFile> connection() const;
    // Sends outside the lock; false when it could not be encoded or written.
    std::expected<void, WireError> send(const std::shared_ptr<FramedFile>& framed, const ParentToChild& message);
    void requestProcessTermination();

    const SpawnConfig m_config;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    SupervisorEventStream m_events;
    std::vector<std::weak_ptr<SupervisorEventStream>> m_subscribers;
    std::optional<SupervisorEvent> m_lastLayerHostContext;
    Lifecycle m_lifecycle;
    std::unique_ptr<process::ChildProcess> m_process;
    std::shared_ptr<FramedFile> m_framed;
    std::optional<HandshakeOutcome> m_handshakeOutcome;
    std::map<std::uint64_t, std::optional<InvokeResult>> m_pendingInvokes;
    std::map<std::uint64_t, InvokeResult> m_bufferedInvokeResults;
    bool m_shutdownAcked { false };
    bool m_readerEnded { false };
    // Set once the supervisor asks the host to end, so only an end no one
    // asked for is reported as a failure.
    bool m_endAsked { false };
    std::uint64_t m_nextReqId { 1 };
    base::FileDescriptor m_stopEvent; // wakes the reaper when the supervisor goes
    std::jthread m_reader;
    std::jthread m_reaper;
};

} // namespace kiv::modxpc
