/*
 * Holds two replaceable callbacks and runs text through one of them to get an embedding. The lock
 * covers only the swap or the copy, so a callback may itself use the bridge, and a copy already
 * taken can still run after its slot is replaced.
 */
#include "KivMemory/Vector/SetupBrainEmbeddingBridge.h"

#include "KivText/Text.h"

namespace kiv::memory {

void SetupBrainEmbeddingBridge::setEmbedResponder(EmbedResponder responder)
{
    std::lock_guard lock(m_mutex);
    m_embedResponder = std::move(responder);
}

void SetupBrainEmbeddingBridge::setIsActiveLocalModel(ActiveLocalModelCheck check)
{
    std::lock_guard lock(m_mutex);
    m_isActiveLocalModel = std::move(check);
}

SetupBrainEmbeddingBridge::EmbedResponder SetupBrainEmbeddingBridge::embedResponder() const
{
    std::lock_guard lock(m_mutex);
    return m_embedResponder;
}

SetupBrainEmbeddingBridge::ActiveLocalModelCheck SetupBrainEmbeddingBridge::isActiveLocalModel() const
{
    std::lock_guard lock(m_mutex);
    return m_isActiveLocalModel;
}

bool SetupBrainEmbeddingBridge::isSetupModelActive() const
{
    if (!embedResponder())
        return false;
    // The slots are read under separate locks, so the answer is a snapshot that a concurrent
    // setter can outdate.
    auto check = isActiveLocalModel();
    return check && check();
}

std::optional<std::vector<double>> SetupBrainEmbedding::embed(std::string_view text) const
{
    auto trimmed = text::trimmedWhitespace(text);
    if (trimmed.empty())
        return std::nullopt;
    auto responder = m_bridge ? m_bridge->embedResponder() : nullptr;
    if (!responder)
        return std::nullopt;
    // Trimming comes before the cut, so surrounding whitespace does not use up the character
    // limit.
    auto floats = responder(text::characterPrefix(trimmed, maxInputChars));
    if (!floats)
        return std::nullopt;
    return std::vector<double>(floats->begin(), floats->end());
}

} // namespace kiv::memory
