#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv::memory {

inline constexpr const char* setupBrainEncoderID = "kiv:setup-brain";

// How the desktop lends the memory its small setup model's embeddings. Both
// slots start empty and may be filled or replaced at any time; an empty slot
// means the desktop has not wired the feature, and the memory then uses its
// other encoders. One bridge per program, made by its composition root.
class SetupBrainEmbeddingBridge {
public:
    static constexpr const char* encoderID = setupBrainEncoderID;
    static constexpr int dim = 2048;

    using EmbedResponder = std::function<std::optional<std::vector<float>>(std::string_view text)>;
    using ActiveLocalModelCheck = std::function<bool()>;

    void setEmbedResponder(EmbedResponder responder);
    void setIsActiveLocalModel(ActiveLocalModelCheck check);

    // The responders are copied out and called without the bridge's lock.
    EmbedResponder embedResponder() const;
    ActiveLocalModelCheck isActiveLocalModel() const;

    // Both slots filled and the setup model is the selected local model.
    bool isSetupModelActive() const;

private:
    mutable std::mutex m_mutex;
    EmbedResponder m_embedResponder;
    ActiveLocalModelCheck m_isActiveLocalModel;
};

// Embeds through the bridge: trimmed, at most 24,576 characters, widened to
// doubles; nothing for a blank text, an unwired bridge or a failed call.
class SetupBrainEmbedding {
public:
    static constexpr size_t maxInputChars = 24'576;

    explicit SetupBrainEmbedding(const SetupBrainEmbeddingBridge* bridge)
        : m_bridge(bridge)
    {
    }

    std::optional<std::vector<double>> embed(std::string_view text) const;

private:
    const SetupBrainEmbeddingBridge* m_bridge;
};

} // namespace kiv::memory
