/*
 * Ranks the fixtures for a question by vector and by words, then fuses the two lists. The
 * constructor does the per-fixture work once and its results stay constant; the knobs are the only
 * state that changes, and a mutex guards them.
 */
#include "KivMemoryLab/SandboxedRetriever.h"

#include <algorithm>
#include <cmath>

namespace kiv::memorylab {

namespace {

double cosine(const std::vector<double>& q, const std::vector<double>& f)
{
    double dot = 0;
    double nq = 0;
    double nf = 0;
    for (std::size_t i = 0; i < q.size(); ++i) {
        dot += q[i] * f[i];
        nq += q[i] * q[i];
        nf += f[i] * f[i];
    }
    // A vector of zeros scores 0 instead of dividing by zero. For (3, 4) and (4, 3) the result is
    // 24 / (5 * 5) = 0.96.
    const double denominator = std::sqrt(nf) * std::sqrt(nq);
    return denominator > 0 ? dot / denominator : 0;
}

} // namespace

// The words and vector flags are computed from m_fixtures, since the parameter has been moved
// from, so that member must stay declared ahead of them.
SandboxedRetriever::SandboxedRetriever(std::vector<SandboxFixture> fixtures, SandboxKnobs knobs, QueryEmbedder embedder)
    : m_fixtures(std::move(fixtures))
    , m_words(wordsOf(m_fixtures))
    , m_vectors(UsableVectors::of(m_fixtures))
    , m_embed(std::move(embedder))
    , m_knobs(knobs)
{
}

SandboxKnobs SandboxedRetriever::knobs() const
{
    std::lock_guard lock(m_knobsMutex);
    return m_knobs;
}

void SandboxedRetriever::setKnobs(SandboxKnobs knobs)
{
    std::lock_guard lock(m_knobsMutex);
    m_knobs = knobs;
}

std::vector<std::int64_t> SandboxedRetriever::vectorRankedIDs(const std::vector<double>& queryEmbedding, std::int64_t limit) const
{
    if (limit <= 0 || queryEmbedding.empty() || !isFiniteVector(queryEmbedding))
        return {};
    std::vector<ScoredID> scored;
    for (std::size_t index = 0; index < m_fixtures.size(); ++index) {
        const auto& fixture = m_fixtures[index];
        // The flag is tested first because it also proves that the embedding exists. Equal sizes
        // keep cosine, which loops over the question's length, inside both vectors.
        if (!m_vectors.usable[index] || fixture.embedding->size() != queryEmbedding.size())
            continue;
        scored.push_back({ fixture.id, cosine(queryEmbedding, *fixture.embedding) });
    }
    std::ranges::stable_sort(scored, std::greater {}, &ScoredID::score);
    if (static_cast<std::int64_t>(scored.size()) > limit)
        scored.resize(static_cast<std::size_t>(limit));
    return idsOf(scored);
}

std::vector<std::int64_t> SandboxedRetriever::keywordRankedIDs(std::string_view query, std::int64_t limit) const
{
    return idsOf(keywordScoredIDs(m_words, query, limit));
}

std::vector<std::int64_t> SandboxedRetriever::retrieve(std::string_view query, std::int64_t topK)
{
    if (topK <= 0)
        return {};
    const auto fetch = fetchCount(topK, knobs().fetchMultiplier);
    // An empty std::function throws when called, hence the test. Without an embedding the vector
    // list is empty and the ranking rests on words alone. No lock is held during this call, as
    // knobs() returns a copy.
    auto embedding = m_embed ? m_embed(query) : std::nullopt;
    const auto current = knobs();
    const auto vectorList = embedding ? vectorRankedIDs(*embedding, fetch) : std::vector<std::int64_t> {};
    const auto keywordList = keywordRankedIDs(query, fetch);
    return rrfFuse(vectorList, keywordList, current.rrfK, current.vectorWeight, current.keywordWeight, topK);
}

} // namespace kiv::memorylab
