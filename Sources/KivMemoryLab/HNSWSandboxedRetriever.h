#pragma once

#include "KivMemoryLab/MemoryRetriever.h"
#include "KivMemoryLab/SandboxFixtures.h"

#include <memory>
#include <mutex>
#include <unordered_map>

namespace kiv::vectorindex {
class HNSWIndex;
}

namespace kiv::memorylab {

// A fixture set searched as the live graph path searches the memory: a graph
// over 1-bit codes of the fixtures' vectors gives candidates, exact cosine on
// the float vectors ranks them, and the ranking is fused with the word
// ranking by reciprocal rank or by a weighted sum of normalised scores. The
// graph is built once, at the first question.
class HNSWSandboxedRetriever final : public MemoryRetriever {
public:
    static constexpr int kGraphM = 32;
    static constexpr int kGraphEfConstruction = 200;

    enum class FusionMode {
        rrf,
        convex,
    };

    struct Knobs {
        double rrfK { 0 };
        double vectorWeight { 0 };
        double keywordWeight { 0 };
        std::int64_t fetchMultiplier { 0 };
        int efSearch { 0 };
        FusionMode fusion { FusionMode::rrf };

        friend bool operator==(const Knobs&, const Knobs&) = default;
    };

    HNSWSandboxedRetriever(std::vector<SandboxFixture> fixtures, Knobs knobs, QueryEmbedder embedder);
    ~HNSWSandboxedRetriever() override;
    HNSWSandboxedRetriever(const HNSWSandboxedRetriever&) = delete;
    HNSWSandboxedRetriever& operator=(const HNSWSandboxedRetriever&) = delete;

    std::vector<std::int64_t> retrieve(std::string_view query, std::int64_t topK) override;
    std::optional<std::int64_t> skippedFixtures() const override { return m_vectors.skipped; }

    Knobs knobs() const;
    void setKnobs(Knobs knobs);

    // How many times the graph has been filled: 0 before the first
    // question, 1 ever after.
    int buildCount() const;
    // The graph, empty until the first question.
    const vectorindex::HNSWIndex* graph() const { return m_index.get(); }

private:
    void ensureBuilt();
    std::vector<ScoredID> vectorScoredIDs(const std::vector<double>& queryEmbedding, std::int64_t fetch, int efSearch);

    const std::vector<SandboxFixture> m_fixtures;
    const std::vector<FixtureWords> m_words;
    const UsableVectors m_vectors;
    const QueryEmbedder m_embed;
    mutable std::mutex m_knobsMutex;
    Knobs m_knobs;
    // Held for the whole build, so a question that arrives meanwhile waits
    // for it instead of building a second time.
    mutable std::mutex m_buildLock;
    int m_builds { 0 };
    std::unique_ptr<vectorindex::HNSWIndex> m_index;
    std::unordered_map<std::int64_t, std::vector<float>> m_floatVectors;
};

nlohmann::json toJson(const HNSWSandboxedRetriever::Knobs& knobs);
// Every key required; "fusion" is "rrf" or "convex".
Expected<HNSWSandboxedRetriever::Knobs> hnswKnobsFromJson(const nlohmann::json& value);

// Each score mapped onto [0, 1] by the list's lowest and highest; a list whose
// scores are all equal maps every entry to 1.
std::vector<ScoredID> minMaxNormalize(std::vector<ScoredID> scored);

} // namespace kiv::memorylab
