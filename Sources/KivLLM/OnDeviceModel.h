#pragma once

#include "KivBase/Error.h"

#include <functional>
#include <string>

namespace kiv::llm {

// The operating system's on-device language model. Every call opens a fresh
// session with no tools, no instructions and default generation options.
class OnDeviceModel {
public:
    virtual ~OnDeviceModel() = default;

    virtual bool isAvailable() const = 0;

    // The whole reply, or the model's error.
    virtual Expected<std::string> respond(const std::string& prompt) = 0;

    // Hands on each snapshot (the whole reply so far, not an increment) in
    // order; fails with the model's error.
    using SnapshotHandler = std::function<void(const std::string& replySoFar)>;
    virtual Expected<void> streamResponse(const std::string& prompt, const SnapshotHandler& onSnapshot) = 0;
};

// This platform has no on-device model: it is never available.
class UnavailableOnDeviceModel final : public OnDeviceModel {
public:
    bool isAvailable() const override { return false; }
    Expected<std::string> respond(const std::string& prompt) override;
    Expected<void> streamResponse(const std::string& prompt, const SnapshotHandler& onSnapshot) override;
};

} // namespace kiv::llm
