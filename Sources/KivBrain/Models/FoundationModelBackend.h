#pragma once

#include "KivBrain/Models/AsyncStream.h"
#include "KivLLM/OnDeviceLanguageModel.h"

#include "KivBase/NlohmannJson.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

using llm::OnDeviceLanguageModel;
using llm::UnavailableOnDeviceModel;

class BrainLog;

// The on-device model as a chat backend shaped like the local server's plain
// chat. Holds no state of its own; any number of streams may run at once.
class FoundationModelBackend {
public:
    static constexpr std::string_view kModelID = "apple-foundation-model";
    static constexpr std::string_view kDisplayName = "Apple On-Device";
    static constexpr std::string_view kTierLabel = "fast";

    // The platform's model when `model` is null. `log` must outlive the
    // backend's streams.
    explicit FoundationModelBackend(BrainLog& log, std::shared_ptr<OnDeviceLanguageModel> model = nullptr);

    bool isAvailable() const;
    // One {"id", "name", "tier"} entry when available, else none.
    std::vector<nlohmann::json> availableModelsPayload() const;
    static bool isAppleFoundationModel(std::string_view model);

    // The reply in pieces; empty when the model is unavailable. Never fails:
    // a generation error is logged and ends the stream.
    AsyncStream<std::string> streamChat(const std::vector<nlohmann::json>& messages,
        const std::optional<std::string>& systemPrompt, std::optional<std::int64_t> maxTokens) const;

    // One paragraph per message with a non-empty text, system messages left out.
    static std::string assembleTranscript(const std::vector<nlohmann::json>& messages);

private:
    std::shared_ptr<OnDeviceLanguageModel> m_model;
    BrainLog& m_log;
};

} // namespace kiv::brain
