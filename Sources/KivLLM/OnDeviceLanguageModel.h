#pragma once

#include "KivBase/Error.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kiv::llm {

// The operating system's on-device language model, for the brain's chat
// backend and the library wrapper alike.
class OnDeviceLanguageModel {
public:
    virtual ~OnDeviceLanguageModel() = default;

    virtual bool isAvailable() const = 0;

    // Receives the whole reply generated so far; returning false stops the
    // generation.
    using SnapshotHandler = std::function<bool(const std::string& replySoFar)>;

    // Opens a session with `instructions` (none when absent), streams the
    // reply to `prompt` and hands each snapshot on. `maxTokens` absent means
    // no length limit. Fails with the model's own error text.
    virtual Expected<void> streamResponse(const std::optional<std::string>& instructions, const std::string& prompt,
        std::optional<std::int64_t> maxTokens, const SnapshotHandler& onSnapshot)
        = 0;
};

// This platform has no on-device model: it is never available.
class UnavailableOnDeviceModel final : public OnDeviceLanguageModel {
public:
    bool isAvailable() const override { return false; }
    Expected<void> streamResponse(const std::optional<std::string>&, const std::string&, std::optional<std::int64_t>,
        const SnapshotHandler&) override
    {
        return fail("no on-device language model on this system");
    }
};

} // namespace kiv::llm
