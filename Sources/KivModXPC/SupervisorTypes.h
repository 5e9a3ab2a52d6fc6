#pragma once

#include "KivBase/Channel.h"
#include "KivModXPC/Messages.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

// What the application's supervisor of one module host process is given,
// what it reports and how it fails.
namespace kiv::modxpc {

struct SpawnConfig {
    std::string modId;
    std::string dylibPath;
    std::string entryPoint;
    std::string modhostBinary;
    // Set over the allow-listed environment the host gets; names that look
    // like secrets are refused.
    std::map<std::string, std::string> extraEnv;
    std::int64_t handshakeTimeoutMs { 15000 };
    std::int64_t shutdownTimeoutMs { 2000 };
    // Unset, a module call waits for its answer, the channel's end or the
    // host's end, however long the module takes (a first frame on a busy
    // machine can take minutes); a caller that cannot wait sets a limit.
    std::optional<std::int64_t> invokeTimeoutMs;
    // Where modhost-<id>.log is written; empty: the host's output is dropped.
    std::string logDirectory;
};

struct TerminationReason {
    enum class Kind {
        crashed,
        exitedAbnormal,
        spawnFailed,
        handshakeFailed,
        requested,
    };
    Kind kind { Kind::requested };
    int code { 0 }; // the signal of `crashed`, the status of `exitedAbnormal`
    std::string text; // of `spawnFailed` and `handshakeFailed`

    std::string description() const;
    bool operator==(const TerminationReason&) const = default;
};

struct Lifecycle {
    enum class Kind {
        spawning,
        handshaking,
        ready,
        terminating,
        terminated,
    };
    Kind kind { Kind::spawning };
    int exitCode { 0 };
    TerminationReason reason;

    static Lifecycle terminated(int exitCode, TerminationReason reason) { return { Kind::terminated, exitCode, std::move(reason) }; }
    std::string description() const;
    bool operator==(const Lifecycle&) const = default;
};

struct SpawnError {
    enum class Kind {
        modhostNotFound,
        spawnIO,
        channel,
        rejected,
        notReady,
        timeout,
    };
    Kind kind;
    std::string text; // the path, the text or the label
    Lifecycle state; // of `notReady`

    std::string description() const;
};

struct SupervisorEvent {
    struct LifecycleChanged {
        Lifecycle lifecycle;
        bool operator==(const LifecycleChanged&) const = default;
    };
    // What the module sent, passed on as it arrived.
    using Log = ChildToParent::Log;
    using ModEvent = ChildToParent::Event;
    using ModRequest = ChildToParent::Request;
    using SurfaceFrame = ChildToParent::SurfaceFrame;
    using LayerHostContext = ChildToParent::LayerHostContext;
    using Value = std::variant<LifecycleChanged, Log, ModEvent, ModRequest, SurfaceFrame, LayerHostContext>;
    Value value;
    bool operator==(const SupervisorEvent&) const = default;
};

// One stream of supervisor events. A reader that falls behind cannot grow it
// without bound: only the newest surface frame waits, and beyond
// `kMaxWaiting` other events the oldest is dropped (with one log event per
// burst).
class SupervisorEventStream {
public:
    static constexpr std::size_t kMaxWaiting = 256;

    void push(SupervisorEvent event);
    // Waits for the next event; nothing once the stream ended and is drained.
    std::optional<SupervisorEvent> next() { return m_events.pop(); }
    std::optional<SupervisorEvent> next(std::stop_token stop) { return m_events.pop(stop); }
    std::optional<SupervisorEvent> tryNext() { return m_events.tryPop(); }
    void end() { m_events.close(); }
    bool ended() const { return m_events.isClosed(); }

private:
    Channel<SupervisorEvent> m_events;
    bool m_dropping { false };
};

} // namespace kiv::modxpc
