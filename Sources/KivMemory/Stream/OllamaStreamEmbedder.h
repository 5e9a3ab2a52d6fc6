#pragma once

#include "KivMemory/Stream/StreamStore.h"
#include "KivMemory/Vector/OllamaEmbedding.h"

namespace kiv::memory {

// The event stream's own encoder over the local model server: its model is
// the active embedding model as it stood when the stream was made. No local
// fallback: a message the server cannot embed waits for the backfill.
class OllamaStreamEmbedder final : public StreamEmbedder {
public:
    explicit OllamaStreamEmbedder(OllamaEmbedding::Options options);

    std::optional<std::vector<double>> embed(std::string_view text, std::optional<std::chrono::milliseconds> timeLimit) override;
    std::vector<std::optional<std::vector<double>>> batchEmbed(const std::vector<std::string>& texts) override;

private:
    OllamaEmbedding m_encoder;
};

} // namespace kiv::memory
