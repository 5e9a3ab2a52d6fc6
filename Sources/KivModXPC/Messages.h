/*
 * Gives each direction of the module wire one struct whose variant holds exactly one message. A
 * host opens with Handshake, gets HandshakeAck and, if accepted, LoadMod, and its LoadModResult
 * then settles whether the module is usable. Invoke and InvokeResult, like Request and
 * RequestResult, are paired by reqId so several can be open at once. The defaulted comparisons
 * make two messages equal when they hold the same alternative with equal fields.
 */
#pragma once

#include "KivModXPC/InputEvent.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

// The messages of the module wire. Byte payloads are held as raw bytes in a
// std::string and travel as Base64.
namespace kiv::modxpc {

// Sent by the application to a module host.
struct ParentToChild {
    struct LoadMod {
        std::uint64_t reqId {};
        std::string dylibPath;
        std::string entryPoint; // "" means the default entry point
        std::string modId;
        bool operator==(const LoadMod&) const = default;
    };
    struct Invoke {
        std::uint64_t reqId {};
        std::string channel;
        std::string payload;
        bool operator==(const Invoke&) const = default;
    };
    struct Shutdown {
        std::uint64_t reqId {};
        bool operator==(const Shutdown&) const = default;
    };
    struct HandshakeAck {
        bool accepted {};
        // Set on refusal, empty on acceptance, as checkKitCompatibility fills it.
        std::optional<std::string> reason;
        bool operator==(const HandshakeAck&) const = default;
    };
    struct RequestResult {
        std::uint64_t reqId {};
        std::optional<std::string> payload;
        std::optional<std::string> error;
        bool operator==(const RequestResult&) const = default;
    };
    struct RenderSize {
        std::int32_t widthPx {};
        std::int32_t heightPx {};
        double scaleFactor {};
        bool operator==(const RenderSize&) const = default;
    };
    struct Input {
        InputEvent event;
        bool operator==(const Input&) const = default;
    };

    using Value = std::variant<LoadMod, Invoke, Shutdown, HandshakeAck, RequestResult, RenderSize, Input>;
    // A default-built message holds the first alternative, a LoadMod with empty fields, so the
    // order of the variant matters.
    Value value;

    bool operator==(const ParentToChild&) const = default;
};

// Sent by a module host to the application.
struct ChildToParent {
    struct Handshake {
        std::string kitVersion;
        bool operator==(const Handshake&) const = default;
    };
    // ModSubprocess loads one module per host, so it reads ok and error and does not match reqId.
    struct LoadModResult {
        std::uint64_t reqId {};
        bool ok {};
        std::optional<std::string> error;
        bool operator==(const LoadModResult&) const = default;
    };
    // ModSubprocess::invoke lets error win when both are set and returns an empty string when
    // neither is.
    struct InvokeResult {
        std::uint64_t reqId {};
        std::optional<std::string> payload;
        std::optional<std::string> error;
        bool operator==(const InvokeResult&) const = default;
    };
    struct ShutdownAck {
        std::uint64_t reqId {};
        bool operator==(const ShutdownAck&) const = default;
    };
    struct Log {
        std::string level;
        std::string message;
        bool operator==(const Log&) const = default;
    };
    struct Event {
        std::string channel;
        std::string payload;
        bool operator==(const Event&) const = default;
    };
    struct Request {
        // Chosen by the host and handed back through ModSubprocess::reply; it may equal an id the
        // application uses for its own calls.
        std::uint64_t reqId {};
        std::string channel;
        std::string payload;
        bool operator==(const Request&) const = default;
    };
    struct Farewell {
        bool operator==(const Farewell&) const = default;
    };
    struct SurfaceFrame {
        std::string surfaceName;
        std::int32_t widthPx {};
        std::int32_t heightPx {};
        double scaleFactor {};
        std::uint64_t generation {};
        bool operator==(const SurfaceFrame&) const = default;
    };
    // ModSubprocess keeps the latest of these and replays it to later subscribers.
    struct LayerHostContext {
        std::uint32_t contextId {};
        std::int32_t widthPx {};
        std::int32_t heightPx {};
        double scaleFactor {};
        bool operator==(const LayerHostContext&) const = default;
    };

    using Value = std::variant<Handshake, LoadModResult, InvokeResult, ShutdownAck, Log, Event, Request, Farewell,
        SurfaceFrame, LayerHostContext>;
    Value value;

    bool operator==(const ChildToParent&) const = default;
};

} // namespace kiv::modxpc
