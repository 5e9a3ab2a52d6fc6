#include "KivMemory/Vector/LocalEmbedding.h"

#include "KivMemory/Vector/OllamaTagsCache.h"
#include "KivBase/KIVLog.h"

namespace kiv::memory {

using base::KIVLog;

LocalEmbedding::LocalEmbedding(Options options)
    : m_ollama(std::move(options.ollama))
    , m_setupBrain(options.setupBridge)
    , m_tags(options.tags)
    , m_setupBridge(options.setupBridge)
    , m_now(std::move(options.now))
{
}

std::chrono::steady_clock::time_point LocalEmbedding::now() const
{
    return m_now ? m_now() : std::chrono::steady_clock::now();
}

bool LocalEmbedding::setupModelActive() const
{
    return m_setupBridge && m_setupBridge->isSetupModelActive();
}

void LocalEmbedding::ensureProbed()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_lastProbeAt && now() - *m_lastProbeAt < probeTTL && m_ollamaAvailable)
            return;
    }
    bool alive = m_tags && m_tags->isAlive();
    std::lock_guard lock(m_mutex);
    const bool cameBack = alive && m_ollamaAvailable == false;
    m_ollamaAvailable = alive;
    m_lastProbeAt = now();
    if (cameBack)
        KIVLog::info("Embedding encoder: ollama (" + m_ollama.embeddingModel() + ") — Ollama answers again", kLogSubsystem);
    if (m_startupLogEmitted)
        return;
    m_startupLogEmitted = true;
    if (alive) {
        KIVLog::debug("Embedding encoder: ollama (" + m_ollama.embeddingModel() + ")", kLogSubsystem);
        return;
    }
    // The encoder's id keeps its stored name, so vectors already made with it still match.
    KIVLog::info(std::string("Embedding encoder: fallback (") + FallbackSentenceEmbedding::encoderID
            + ") — Ollama unreachable, using the built-in hashed word and character n-gram encoder",
        kLogSubsystem);
}

void LocalEmbedding::reprobe()
{
    std::lock_guard lock(m_mutex);
    m_lastProbeAt.reset();
}

bool LocalEmbedding::ollamaAvailable()
{
    ensureProbed();
    std::lock_guard lock(m_mutex);
    return m_ollamaAvailable.value_or(false);
}

std::string LocalEmbedding::activeEncoderID()
{
    if (setupModelActive())
        return setupBrainEncoderID;
    return ollamaAvailable() ? m_ollama.embeddingModel() : FallbackSentenceEmbedding::encoderID;
}

std::vector<std::string> LocalEmbedding::retrievalEncoderIDs()
{
    if (setupModelActive())
        return { setupBrainEncoderID };
    if (!ollamaAvailable())
        return { FallbackSentenceEmbedding::encoderID };
    std::vector<std::string> ids { m_ollama.embeddingModel() };
    auto legacyDefault = EmbeddingModel::defaultModel().name;
    if (ids.front() != legacyDefault)
        ids.push_back(legacyDefault);
    return ids;
}

void LocalEmbedding::markOllamaFailed()
{
    std::lock_guard lock(m_mutex);
    if (m_ollamaAvailable.value_or(true)) {
        KIVLog::warn(std::string("Embedding encoder: ollama path failed mid-call — switching to the built-in fallback (") + FallbackSentenceEmbedding::encoderID + ")",
            kLogSubsystem);
    }
    m_ollamaAvailable = false;
    m_lastProbeAt = now();
}

std::optional<LocalEmbedding::LabelledVector> LocalEmbedding::embedWith(std::string_view text,
    const std::function<std::optional<EmbeddingVector>()>& ollamaCall)
{
    auto fallback = [&]() -> std::optional<LabelledVector> {
        auto vector = m_apple.embed(text);
        if (!vector)
            return std::nullopt;
        return LabelledVector { std::move(*vector), FallbackSentenceEmbedding::encoderID };
    };
    if (setupModelActive()) {
        if (auto vector = m_setupBrain.embed(text))
            return LabelledVector { std::move(*vector), setupBrainEncoderID };
        return fallback();
    }
    if (ollamaAvailable()) {
        if (auto vector = ollamaCall())
            return LabelledVector { std::move(*vector), m_ollama.embeddingModel() };
        markOllamaFailed();
    }
    return fallback();
}

std::optional<EmbeddingVector> LocalEmbedding::embed(std::string_view text)
{
    auto labelled = embedLabelled(text);
    return labelled ? std::optional(std::move(labelled->vector)) : std::nullopt;
}

std::optional<LocalEmbedding::LabelledVector> LocalEmbedding::embedLabelled(std::string_view text)
{
    return embedWith(text, [&] { return m_ollama.embed(text); });
}

std::optional<EmbeddingVector> LocalEmbedding::timedEmbed(std::string_view text, double timeout)
{
    auto labelled = embedWith(text, [&] { return m_ollama.timedEmbed(text, timeout); });
    return labelled ? std::optional(std::move(labelled->vector)) : std::nullopt;
}

} // namespace kiv::memory
