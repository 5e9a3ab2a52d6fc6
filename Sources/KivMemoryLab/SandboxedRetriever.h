#pragma once

#include "KivMemoryLab/MemoryRetriever.h"
#include "KivMemoryLab/SandboxFixtures.h"

#include <mutex>

namespace kiv::memorylab {

// Answers questions over a fixture set by brute force: every fixture ranked
// by cosine to the question's vector and, apart, by the question's words,
// the two rankings fused by weighted reciprocal rank. Touches no live store.
class SandboxedRetriever final : public MemoryRetriever {
public:
    SandboxedRetriever(std::vector<SandboxFixture> fixtures, SandboxKnobs knobs, QueryEmbedder embedder);

    std::vector<std::int64_t> retrieve(std::string_view query, std::int64_t topK) override;
    std::optional<std::int64_t> skippedFixtures() const override { return m_vectors.skipped; }

    // Read at every call; replaced between calls.
    SandboxKnobs knobs() const;
    void setKnobs(SandboxKnobs knobs);

    // The fixtures with a vector of the question's length, by cosine, best
    // first (equal scores in fixture order), at most `limit`.
    std::vector<std::int64_t> vectorRankedIDs(const std::vector<double>& queryEmbedding, std::int64_t limit) const;
    std::vector<std::int64_t> keywordRankedIDs(std::string_view query, std::int64_t limit) const;

private:
    const std::vector<SandboxFixture> m_fixtures;
    const std::vector<FixtureWords> m_words;
    const UsableVectors m_vectors;
    const QueryEmbedder m_embed;
    mutable std::mutex m_knobsMutex;
    SandboxKnobs m_knobs;
};

} // namespace kiv::memorylab
