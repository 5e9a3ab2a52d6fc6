/*
 * Adapts the Ollama encoder to the stream's embedder interface, passing each call on to the one
 * encoder it owns.
 */
#include "KivMemory/Stream/OllamaStreamEmbedder.h"

namespace kiv::memory {

OllamaStreamEmbedder::OllamaStreamEmbedder(OllamaEmbedding::Options options)
    : m_encoder(std::move(options))
{
}

std::optional<std::vector<double>> OllamaStreamEmbedder::embed(std::string_view text, std::optional<std::chrono::milliseconds> timeLimit)
{
    // The encoder takes its limit in fractional seconds, so 1500 ms becomes 1.5.
    if (timeLimit)
        return m_encoder.timedEmbed(text, std::chrono::duration<double>(*timeLimit).count());
    return m_encoder.embed(text);
}

std::vector<std::optional<std::vector<double>>> OllamaStreamEmbedder::batchEmbed(const std::vector<std::string>& texts)
{
    return m_encoder.batchEmbed(texts);
}

} // namespace kiv::memory
