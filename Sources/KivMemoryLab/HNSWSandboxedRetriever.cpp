/*
 * Answers a query over a fixed set of fixtures by fusing a vector ranking with a keyword ranking.
 * A question first makes sure the graph exists, then takes a copy of the settings, embeds the
 * query, ranks by both routes and merges the two lists. The graph and the float vectors are
 * written only during the build and read afterwards without a lock, so retrieve has to call
 * ensureBuilt before anything else. The settings have their own mutex and may change between
 * questions.
 */
#include "KivMemoryLab/HNSWSandboxedRetriever.h"

#include "KivBase/Json.h"
#include "KivMemoryLab/LabFiles.h"
#include "KivVectorIndex/AccelerateDistance.h"
#include "KivVectorIndex/HNSWIndex.h"
#include "KivVectorIndex/RaBitQ.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace kiv::memorylab {

namespace {

namespace distance = vectorindex::acceleratedistance;

// Used for fixtures and queries alike, so both sides of a comparison are narrowed to float and
// scaled in the same way.
std::vector<float> unitFloats(const std::vector<double>& values)
{
    std::vector<float> floats(values.begin(), values.end());
    return distance::l2Normalized(floats);
}

// Normalises each list separately, because cosine and keyword scores have different scales, and
// then adds the weighted scores per id. An id missing from one list gets nothing from it. With
// weights 0.7 and 0.3, an id at the top of both lists scores 1.0 and one that tops only the vector
// list scores 0.7.
std::vector<std::int64_t> convexFuse(const std::vector<ScoredID>& vector, const std::vector<ScoredID>& keyword, double vectorWeight,
    double keywordWeight, std::int64_t topK)
{
    std::map<std::int64_t, double> scores;
    for (const auto& entry : minMaxNormalize(vector))
        scores[entry.id] += entry.score * vectorWeight;
    for (const auto& entry : minMaxNormalize(keyword))
        scores[entry.id] += entry.score * keywordWeight;
    std::vector<ScoredID> fused;
    for (const auto& [id, score] : scores)
        fused.push_back({ id, score });
    return bestFused(fused, topK);
}

// Clamps before the cast, so a huge count becomes the largest int instead of wrapping to a
// negative one.
int boundedInt(std::int64_t value)
{
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, std::numeric_limits<int>::max()));
}

} // namespace

std::vector<ScoredID> minMaxNormalize(std::vector<ScoredID> scored)
{
    if (scored.empty())
        return scored;
    const auto [low, high] = std::ranges::minmax(scored, {}, &ScoredID::score);
    // Both bounds are copies taken before the loop, so rewriting the scores does not shift them.
    // Scores 2, 5 and 8 become 0, 0.5 and 1.
    const double range = high.score - low.score;
    const double lowest = low.score;
    // A range of zero would divide by zero, so a list with one entry or with equal scores takes
    // the 1.0 branch.
    for (auto& entry : scored)
        entry.score = range > 0 ? (entry.score - lowest) / range : 1.0;
    return scored;
}

// The words and usable vectors are computed from the member, not from the moved-out parameter.
// This relies on m_fixtures being declared first in the class, as members are initialised in
// declaration order.
HNSWSandboxedRetriever::HNSWSandboxedRetriever(std::vector<SandboxFixture> fixtures, Knobs knobs, QueryEmbedder embedder)
    : m_fixtures(std::move(fixtures))
    , m_words(wordsOf(m_fixtures))
    , m_vectors(UsableVectors::of(m_fixtures))
    , m_embed(std::move(embedder))
    , m_knobs(knobs)
{
}

// Defined here because the header only forward-declares HNSWIndex, and the unique_ptr needs the
// complete type to delete it.
HNSWSandboxedRetriever::~HNSWSandboxedRetriever() = default;

HNSWSandboxedRetriever::Knobs HNSWSandboxedRetriever::knobs() const
{
    std::lock_guard lock(m_knobsMutex);
    return m_knobs;
}

// Takes effect from the next question that copies the settings; the graph is not rebuilt.
void HNSWSandboxedRetriever::setKnobs(Knobs knobs)
{
    std::lock_guard lock(m_knobsMutex);
    m_knobs = knobs;
}

int HNSWSandboxedRetriever::buildCount() const
{
    std::lock_guard lock(m_buildLock);
    return m_builds;
}

void HNSWSandboxedRetriever::ensureBuilt()
{
    std::lock_guard lock(m_buildLock);
    if (m_builds > 0)
        return;
    // Counted before the graph is created, so a failed creation is not retried. m_index then stays
    // null and questions are answered from the keyword ranking alone.
    ++m_builds;
    auto created = vectorindex::HNSWIndex::create(kGraphM, kGraphEfConstruction, knobs().efSearch);
    if (!created)
        return;
    m_index = std::move(*created);
    for (std::size_t index = 0; index < m_fixtures.size(); ++index) {
        // The usable flags run parallel to the fixtures by position. The check comes first because
        // the embedding is dereferenced below.
        if (!m_vectors.usable[index])
            continue;
        const auto& fixture = m_fixtures[index];
        auto unit = unitFloats(*fixture.embedding);
        // The code is made from the vector before the next line moves it away. Both stores use the
        // fixture's id, which is how a graph hit finds its float vector again.
        m_index->insert(fixture.id, vectorindex::rabitq::encode(unit));
        m_floatVectors[fixture.id] = std::move(unit);
    }
}

std::vector<ScoredID> HNSWSandboxedRetriever::vectorScoredIDs(const std::vector<double>& queryEmbedding, std::int64_t fetch, int efSearch)
{
    if (!m_index || queryEmbedding.empty() || fetch <= 0 || !isFiniteVector(queryEmbedding))
        return {};
    const auto query = unitFloats(queryEmbedding);
    const float queryNorm = distance::l2Norm(query);
    // Asks the graph for twice as many candidates as needed, as 1-bit codes rank only roughly and
    // the exact cosine may lift a lower hit: a fetch of 30 looks at 60. The comparison keeps the
    // doubling from overflowing.
    const auto wanted = fetch > std::numeric_limits<std::int64_t>::max() / 2 ? std::numeric_limits<std::int64_t>::max() : 2 * fetch;
    std::vector<ScoredID> scored;
    for (const auto& hit : m_index->search(vectorindex::rabitq::encode(query), boundedInt(wanted), efSearch)) {
        auto stored = m_floatVectors.find(hit.id);
        if (stored == m_floatVectors.end())
            continue;
        scored.push_back({ hit.id, static_cast<double>(distance::cosineWithNormalizedQuery(query, queryNorm, stored->second)) });
    }
    // Puts the best cosine first, so the cut below drops the weakest candidates; ties keep the
    // graph's order.
    std::ranges::stable_sort(scored, std::greater {}, &ScoredID::score);
    if (static_cast<std::int64_t>(scored.size()) > fetch)
        scored.resize(static_cast<std::size_t>(fetch));
    return scored;
}

std::vector<std::int64_t> HNSWSandboxedRetriever::retrieve(std::string_view query, std::int64_t topK)
{
    ensureBuilt();
    if (topK <= 0)
        return {};
    // One copy serves the whole question, so a concurrent setKnobs cannot mix old and new settings
    // in it.
    const auto current = knobs();
    const auto fetch = fetchCount(topK, current.fetchMultiplier);
    // Without an embedder, or when it returns nothing, the vector list is empty and only keywords
    // count.
    auto embedding = m_embed ? m_embed(query) : std::nullopt;
    const auto vectorList = embedding ? vectorScoredIDs(*embedding, fetch, current.efSearch) : std::vector<ScoredID> {};
    const auto keywordList = keywordScoredIDs(m_words, query, fetch);
    if (current.fusion == FusionMode::convex)
        return convexFuse(vectorList, keywordList, current.vectorWeight, current.keywordWeight, topK);
    // Reciprocal rank fusion works on positions, so only the ids are passed on and the scores are
    // dropped.
    return rrfFuse(idsOf(vectorList), idsOf(keywordList), current.rrfK, current.vectorWeight, current.keywordWeight, topK);
}

nlohmann::json toJson(const HNSWSandboxedRetriever::Knobs& knobs)
{
    return { { "rrfK", knobs.rrfK }, { "vectorWeight", knobs.vectorWeight }, { "keywordWeight", knobs.keywordWeight },
        { "fetchMultiplier", knobs.fetchMultiplier }, { "efSearch", knobs.efSearch },
        { "fusion", knobs.fusion == HNSWSandboxedRetriever::FusionMode::convex ? "convex" : "rrf" } };
}

// Reads the keys that toJson writes: the shared ones through sandboxKnobsFromJson, then the two
// that belong to this retriever.
Expected<HNSWSandboxedRetriever::Knobs> hnswKnobsFromJson(const nlohmann::json& value)
{
    const auto base = KIV_TRY(sandboxKnobsFromJson(value));
    const auto* ef = json::find(value, "efSearch");
    if (!ef)
        return fail("'efSearch' is missing.");
    const auto efSearch = KIV_TRY(strictInteger(*ef, "'efSearch'"));
    // Checked while the value is still 64 bits wide, as the cast to int below would otherwise
    // change a larger number silently.
    if (efSearch < std::numeric_limits<int>::min() || efSearch > std::numeric_limits<int>::max())
        return fail("'efSearch' is outside the 32-bit range.");
    const auto fusion = KIV_TRY(json::string(value, "fusion"));
    if (fusion != "rrf" && fusion != "convex")
        return fail("'fusion' must be \"rrf\" or \"convex\", not \"" + fusion + "\".");
    return HNSWSandboxedRetriever::Knobs { .rrfK = base.rrfK,
        .vectorWeight = base.vectorWeight,
        .keywordWeight = base.keywordWeight,
        .fetchMultiplier = base.fetchMultiplier,
        .efSearch = static_cast<int>(efSearch),
        .fusion = fusion == "convex" ? HNSWSandboxedRetriever::FusionMode::convex : HNSWSandboxedRetriever::FusionMode::rrf };
}

} // namespace kiv::memorylab
