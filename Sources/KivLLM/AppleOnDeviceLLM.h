#pragma once

#include "KivLLM/OnDeviceLanguageModel.h"
#include "KivLLM/TextStream.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace kiv::llm {

// One-shot and streamed replies from the on-device model, with no memory
// between calls and no tools. Failures go only to the configured logger.
class AppleOnDeviceLLM {
public:
    struct Configuration {
        // May be called from any thread, concurrently.
        std::function<void(const std::string&)> logger;
    };

    // The platform's model (never available here) when `model` is null.
    explicit AppleOnDeviceLLM(Configuration configuration, std::shared_ptr<OnDeviceLanguageModel> model = nullptr);

    bool isAvailable() const;

    Configuration configuration() const;
    void setConfiguration(Configuration configuration);

    // The reply text; nothing when the model is unavailable or fails.
    std::optional<std::string> send(const std::string& message, const std::optional<std::string>& systemPrompt);

    // Returns at once. Each non-empty snapshot is one text, the whole reply so
    // far; consumers replace what they show. An unavailable model gives an
    // empty stream, a failing one a stream that ends early.
    TextStream stream(const std::string& message, const std::optional<std::string>& systemPrompt);

private:
    static std::string assemblePrompt(const std::string& message, const std::optional<std::string>& systemPrompt);

    mutable std::mutex m_mutex;
    Configuration m_configuration;
    std::shared_ptr<OnDeviceLanguageModel> m_model;
};

} // namespace kiv::llm
