#pragma once

#include "KivBase/Error.h"

#include <cstdint>
#include <expected>
#include <string>

namespace kiv::brain {

// The brain's start-up failures. `description()` is the one line the desktop
// shows when the brain cannot start: "Brain: " and the `cause()`. A log line
// names its area itself, so it takes the cause alone under the area "Brain".
struct BrainError {
    enum class Kind {
        invalidPort,
        listenerFailed,
        portInUse,
        alreadyRunning,
    };

    Kind kind { Kind::alreadyRunning };
    int port { 0 };     // invalidPort, portInUse
    std::string detail; // listenerFailed: the listener's own error text

    static BrainError invalidPort(std::uint16_t port) { return { Kind::invalidPort, port, {} }; }
    static BrainError listenerFailed(std::string text) { return { Kind::listenerFailed, 0, std::move(text) }; }
    static BrainError portInUse(int port) { return { Kind::portInUse, port, {} }; }
    static BrainError alreadyRunning() { return { Kind::alreadyRunning, 0, {} }; }

    static constexpr const char* logArea = "Brain";

    std::string cause() const;
    std::string description() const;
    Error toError() const { return Error { description() }; }

    bool operator==(const BrainError&) const = default;
};

template <typename T>
using BrainExpected = std::expected<T, BrainError>;

} // namespace kiv::brain
