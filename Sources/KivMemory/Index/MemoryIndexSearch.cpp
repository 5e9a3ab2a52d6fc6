/*
 * Ranks memories for a query by meaning, by words, by time or by entity, working mainly on the hot
 * set in m_entries. The two main searches embed the query first and fall back to BM25 keyword hits
 * when no vector comes back. search scores by relevance and can go on to rows outside the hot set,
 * while hybridSearch merges a keyword ranking with a vector ranking. m_lock guards the entries,
 * their lookup, the resident vectors and the keyword index; it is released before vectors are
 * loaded or accesses tracked, so IDs are looked up again afterwards.
 */
#include "KivMemory/Index/IndexFormatting.h"
#include "KivMemory/Index/MemoryIndex.h"
#include "KivMemory/Index/SearchArithmetic.h"
#include "KivMemory/RecordTime.h"
#include "KivMemory/Vector/MemoryRetrieverConfig.h"
#include "KivMemory/Vector/VectorStore.h"
#include "KivBase/KIVLog.h"
#include "KivVectorIndex/AccelerateDistance.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace kiv::memory {

using base::KIVLog;

namespace {

// With topK 20 the keyword pool is 600 hits; with topK 5 the product is 150 and kMinimumPool
// raises it to 300.
constexpr int64_t kPoolPerResult = 30;
constexpr size_t kMinimumPool = 300;
// With topK 5, up to 50 rows are asked of the store outside the hot set.
constexpr int64_t kColdRowsPerResult = 10;
constexpr size_t kQueryPreviewLength = 40;
constexpr int kGraphPathEf = 128;
constexpr int64_t kGraphPathRerankerCandidates = 30;
constexpr double kHybridCosineWeight = 0.7;
constexpr double kHybridImportanceWeight = 0.3;
// Applies to the blend of cosine and importance, not to the cosine alone. A keyword hit with
// cosine 0 and importance 0.4 blends to 0.12 and leaves the vector list, though it stays in the
// keyword list.
constexpr double kHybridKeepAbove = 0.15;
// The memory search's own floor: below it a memory is not about the query.
constexpr double kRelevanceFloor = 0.3;
// The relevance of a memory holding every term of the query.
constexpr double kWholeMatch = 1.0;
constexpr double kFusionVectorWeight = 0.7;
constexpr double kFusionKeywordWeight = 0.3;
// Bounds the difference between the float sums of a level estimate and of
// the exact cosine, beyond the rounding to levels itself.
constexpr double kLevelRoundingSlack = 1e-4;

using SteadyClock = std::chrono::steady_clock;

// a × b without overflow, for limits the caller may pick freely.
size_t asSize(int64_t value)
{
    // Negative limits become 0, since a plain cast would turn -1 into the largest size_t.
    return value <= 0 ? 0 : static_cast<size_t>(value);
}

// No list at all lets each category through; a list that is present but empty lets none through.
bool inCategories(const std::optional<std::vector<std::string>>& categories, const std::string& category)
{
    return !categories || std::ranges::find(*categories, category) != categories->end();
}

double millisecondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

std::string idList(const std::vector<int64_t>& ids)
{
    std::vector<std::string> items;
    for (auto id : ids)
        items.push_back(std::to_string(id));
    return logList(items);
}

std::string scoreList(const std::vector<double>& scores)
{
    std::vector<std::string> items;
    for (auto score : scores)
        items.push_back(formatFixed(score, 3));
    return logList(items);
}

// The result is sorted as well as free of repeats, and termShare's binary search depends on that
// order.
std::vector<std::string> distinctTerms(std::string_view text)
{
    auto terms = BM25Index::tokenize(text);
    std::ranges::sort(terms);
    auto [first, last] = std::ranges::unique(terms);
    terms.erase(first, last);
    return terms;
}

// The share of the query's distinct terms that the text holds, 0 to 1.
double termShare(const std::vector<std::string>& queryTerms, std::string_view text)
{
    // A query may yield no terms at all, and the division below needs at least one.
    if (queryTerms.empty())
        return 0;
    const auto held = distinctTerms(text);
    const auto matched = std::ranges::count_if(queryTerms, [&](const std::string& term) { return std::ranges::binary_search(held, term); });
    // With three distinct query terms of which the text holds two, the share is about 0.667,
    // however often each occurs.
    return static_cast<double>(matched) / static_cast<double>(queryTerms.size());
}

} // namespace

// Copies the MemoryItem part of the entry, so the result stays valid after the lock is released.
// Searches that do no rank fusion pass rank 0.
IndexSearchResult MemoryIndex::resultFrom(const IndexEntry& entry, double score, int rank) const
{
    return { static_cast<const MemoryItem&>(entry), score, rank, entry.sensitivity };
}

// Half the weight is the cosine, then 0.2 each for confidence and importance, up to 0.1 for
// accesses and a small term for age. A memory from today with cosine 1, confidence 0.8, importance
// 0.5 and no accesses scores 0.5 + 0.16 + 0.1 + 0 + 0.1 = 0.86. The access term reaches its limit
// at 20.
double MemoryIndex::recallScore(const IndexEntry& entry, const std::vector<double>& query, const std::vector<double>& vector, time::TimePoint now)
{
    const double similarity = 0.5 * cosine(query, vector);
    double score = 0.2 * entry.confidence + (0.2 * entry.importance + similarity) + std::min(0.1, 0.005 * static_cast<double>(entry.accessCount));
    const double ageDays = std::chrono::duration<double>(now - entry.timestamp).count() / kSecondsPerDay;
    // From 7 to 30 days the age changes nothing. A timestamp in the future gives a negative age
    // and counts as less than a day.
    if (ageDays < 1)
        score += 0.1;
    else if (ageDays < 7)
        score += 0.05;
    else if (ageDays > 30)
        score -= 0.03;
    return score;
}

// Without a reader set, the flag counts as off.
bool MemoryIndex::readRadazurSubstrateFlag() const
{
    return m_readRadazurFlag && m_readRadazurFlag();
}

// Nullopt means that no timed encoder is set or that it gave no vector; callers answer both cases
// with keyword hits.
std::optional<std::vector<double>> MemoryIndex::queryVector(std::string_view query)
{
    if (!m_encoder.timedEmbed)
        return std::nullopt;
    return m_encoder.timedEmbed(query, kQueryEmbeddingTimeout);
}

// Pools candidates, scores each by relevance, keeps the best topK and then reads the cold tier if
// it could still improve the answer. Results are ordered by relevance, then by the recall blend.
std::vector<IndexSearchResult> MemoryIndex::search(std::string_view query, int64_t topK, double minScore,
    const std::optional<std::vector<std::string>>& categories, AgentRole agentRole)
{
    if (!isReady() || query.empty())
        return {};
    ensureLoaded();

    // With the flag on, the graph search answers alone; if none is set, the result is empty and
    // the code below is not reached.
    if (readRadazurSubstrateFlag()) {
        std::vector<IndexSearchResult> hits;
        if (m_graphSearch)
            hits = m_graphSearch({ std::string(query), topK, kGraphPathEf, kGraphPathRerankerCandidates, agentRole, 0.0 });
        // Score and category are checked after the graph search has applied topK, so fewer than
        // topK hits may remain. The role travels in the request.
        std::erase_if(hits, [&](const IndexSearchResult& hit) { return hit.score < minScore || !inCategories(categories, hit.category); });
        return hits;
    }

    // The query is embedded before any lock is taken, so a slow encoder does not hold up writers.
    auto queryVec = queryVector(query);
    if (!queryVec) {
        KIVLog::debug("Embedding timeout, falling back to BM25", kLogSubsystem);
        std::vector<IndexSearchResult> results;
        std::shared_lock lock(m_lock);
        // These results carry raw BM25 scores, not the 0 to 1 relevance of the main path.
        for (const auto& hit : m_searchEngine.bm25.search(query, asSize(topK))) {
            auto position = m_entryLookup.find(hit.id);
            // A keyword hit counts only if its ID still leads to a valid position in m_entries.
            if (position == m_entryLookup.end() || position->second >= m_entries.size())
                continue;
            const auto& entry = m_entries[position->second];
            if (!inCategories(categories, entry.category) || !canRead(agentRole, entry.sensitivity))
                continue;
            results.push_back(resultFrom(entry, hit.score, 0));
        }
        return results;
    }

    const auto start = SteadyClock::now();
    const size_t poolSize = std::max(kMinimumPool, asSize(saturatingProduct(topK, kPoolPerResult)));
    const auto queryTerms = distinctTerms(query);
    std::unordered_set<int64_t> candidates;
    std::unordered_set<int64_t> keywordMatched;
    size_t floorCount = 0;
    {
        std::shared_lock lock(m_lock);
        for (const auto& hit : m_searchEngine.bm25.search(query, poolSize)) {
            // Keyword hits join the pool whatever their importance or category; the category is
            // checked when they are scored.
            candidates.insert(hit.id);
            keywordMatched.insert(hit.id);
        }
        for (const auto& entry : m_entries) {
            // Skips the entry here only: an unimportant memory can still be a candidate through
            // its words.
            if (entry.importance < kImportanceFloor)
                continue;
            ++floorCount;
            if (inCategories(categories, entry.category))
                candidates.insert(entry.id);
        }
    }
    // Runs with the lock released. The scoring loop walks m_entries afresh, so a candidate that
    // has left the hot set meanwhile is passed over.
    auto loaded = loadEmbeddings(std::vector<int64_t>(candidates.begin(), candidates.end()));

    // A memory is a result only for what it has to do with the query: its
    // meaning (the cosine of the two vectors) or its words (the share of the
    // query's terms it holds). That relevance is what the floor applies to
    // and what the result shows; the recall blend of importance, confidence,
    // recalls and age only orders equally relevant memories. A memory whose
    // vector another encoder made (stored while the model server was away)
    // is still found by its words.
    struct Scored {
        IndexEntry entry;
        double relevance;
        double blend;
    };
    std::vector<Scored> scored;
    size_t hotSetSize = 0;
    int64_t total = 0;
    std::unordered_set<int64_t> hotIDs;
    // The caller must hold m_lock, because this reads m_embeddings and keeps a pointer into it
    // while scoring. Hot and cold entries both go through here, so role, category and floor apply
    // to them alike.
    const auto scoreInto = [&](std::vector<Scored>& into, const IndexEntry& entry, const std::unordered_map<int64_t, std::vector<double>>& freshlyLoaded,
                               bool mentionsQuery) {
        if (!inCategories(categories, entry.category) || !canRead(agentRole, entry.sensitivity))
            return;
        const std::vector<double>* vector = nullptr;
        // The resident vector comes first; the freshly loaded map fills in for entries without
        // one.
        if (auto resident = m_embeddings.find(entry.id); resident != m_embeddings.end())
            vector = &resident->second.values;
        else if (auto fresh = freshlyLoaded.find(entry.id); fresh != freshlyLoaded.end())
            vector = &fresh->second;
        const double words = mentionsQuery ? termShare(queryTerms, entry.text) : 0.0;
        // With neither a vector nor a shared word there is nothing to tie the memory to the query,
        // so it is left out even when minScore is 0.
        if (!vector && words <= 0)
            return;
        const double meaning = vector ? cosine(*queryVec, *vector) : 0.0;
        // The stronger of the two counts, not their sum: cosine 0.2 with two of three terms held
        // gives 0.667.
        const double relevance = std::max(meaning, words);
        if (relevance < minScore)
            return;
        const double blend = vector ? recallScore(entry, *queryVec, *vector, now()) : recallScore(entry, *queryVec, {}, now());
        // The entry is copied, since the list is used after the lock is gone.
        into.push_back({ entry, relevance, blend });
    };
    {
        std::shared_lock lock(m_lock);
        for (const auto& entry : m_entries) {
            if (candidates.contains(entry.id))
                scoreInto(scored, entry, loaded, keywordMatched.contains(entry.id));
        }
        hotSetSize = m_entries.size();
        total = m_totalEntriesInDB;
    }
    // The blend decides only between exactly equal relevances, which is common among whole-word
    // matches at 1.0. The sort is stable, so full ties keep the order in which they were scored.
    const auto best = [](const Scored& a, const Scored& b) { return a.relevance != b.relevance ? a.relevance > b.relevance : a.blend > b.blend; };
    std::ranges::stable_sort(scored, best);
    if (scored.size() > asSize(topK))
        scored.resize(asSize(topK));

    // A memory outside the hot set that holds every word of the query is as
    // relevant as a memory can be: the cold tier is read unless the hot set
    // already gave as many such hits as were asked for, so an old memory is
    // found by its own words however many came after it.
    const bool coldCouldBeStronger = topK > 0 && (scored.size() < asSize(topK) || scored.back().relevance < kWholeMatch);
    // When the hot set already holds as many entries as the database, there are no colder rows to
    // read.
    if (coldCouldBeStronger && static_cast<int64_t>(hotSetSize) < total) {
        {
            std::shared_lock lock(m_lock);
            for (const auto& entry : m_entries)
                hotIDs.insert(entry.id);
        }
        // The hot IDs are passed so that the store can leave out what was scored above.
        auto cold = m_store->searchColdEntries(query, hotIDs, saturatingProduct(topK, kColdRowsPerResult));
        std::vector<int64_t> coldIDs;
        for (const auto& entry : cold)
            coldIDs.push_back(entry.id);
        auto coldLoaded = loadEmbeddings(coldIDs);
        {
            std::shared_lock lock(m_lock);
            // Cold rows come from a search with this query, so their term share is always worked
            // out.
            for (const auto& entry : cold)
                scoreInto(scored, entry, coldLoaded, true);
        }
        // Hot and cold results compete in one order, so a cold whole match can push out a weaker
        // hot one.
        std::ranges::stable_sort(scored, best);
        if (scored.size() > asSize(topK))
            scored.resize(asSize(topK));
    }

    std::vector<int64_t> ids;
    std::vector<double> scores;
    for (const auto& result : scored) {
        ids.push_back(result.entry.id);
        scores.push_back(result.relevance);
    }
    KIVLog::debug(std::to_string(scored.size()) + " results in " + formatFixed(millisecondsSince(start), 1) + "ms (pool="
            + std::to_string(candidates.size()) + ", importance_floor=" + std::to_string(floorCount) + ")",
        kLogSubsystem);
    KIVLog::debug("Recall result: query=" + VectorSearch::normalizeQueryPreview(query, kQueryPreviewLength) + " ids=[" + idList(ids) + "] scores=["
            + scoreList(scores) + "] top=" + (scores.empty() ? std::string("0") : formatFixed(scores.front(), 3)),
        kLogSubsystem);
    // Runs after scoring, so this recall does not raise the scores it has just produced.
    trackAccess(ids);

    std::vector<IndexSearchResult> results;
    results.reserve(scored.size());
    for (const auto& result : scored)
        results.push_back(resultFrom(result.entry, result.relevance, 0));
    return results;
}

namespace {

// A pooled memory's blend read from its levels, and how far the exact one can
// lie from it either way.
struct LevelEstimate {
    size_t position { 0 };
    int64_t id { 0 };
    double importance { 0 };
    double blend { 0 };
    double slack { 0 };
    // Points into the resident vectors, so an estimate may be used only while the lock it was made
    // under is held.
    const ResidentEmbedding* resident { nullptr };
};

// Leaves out only memories that cannot be among the fetched results: their
// blend at best stays below the blend at worst of `fetchLimit` others, or
// below the floor every vector result must pass.
std::vector<const LevelEstimate*> shortList(const std::vector<LevelEstimate>& estimates, size_t fetchLimit)
{
    std::vector<const LevelEstimate*> chosen;
    // Minus infinity means no cut: with no more estimates than fetchLimit, only the fixed floor
    // applies.
    double cut = -std::numeric_limits<double>::infinity();
    if (fetchLimit > 0 && estimates.size() > fetchLimit) {
        std::vector<double> lowest;
        lowest.reserve(estimates.size());
        for (const auto& estimate : estimates)
            lowest.push_back(estimate.blend - estimate.slack);
        // Puts the fetchLimit-th largest of the worst-case blends in its place without a full
        // sort. With limit 2, slack 0.05 and blends 0.9, 0.8, 0.72 and 0.5, the cut is 0.75; the
        // third can reach 0.77 and stays, the fourth reaches 0.55 and goes.
        std::ranges::nth_element(lowest, lowest.begin() + static_cast<ptrdiff_t>(fetchLimit - 1), std::greater {});
        cut = lowest[fetchLimit - 1];
    }
    for (const auto& estimate : estimates) {
        const double highest = estimate.blend + estimate.slack;
        // Compares the best case, so an estimate that is too low by up to its slack does not lose
        // its memory.
        if (highest >= cut && highest > kHybridKeepAbove)
            chosen.push_back(&estimate);
    }
    return chosen;
}

} // namespace

// The vector side of the fused search: every hot-set memory that a keyword
// hit names or whose importance reaches the floor, by the cosine of its float
// copy with the query. Keyword hits are scored in full; the floor's memories
// by their byte levels first, and in full only those that can still be among
// the results.
// Candidates come in hot-set order; vectors not resident yet are read from
// the file and scored after the others, at their hot-set place.
MemoryIndex::HybridCandidates MemoryIndex::scoreHybridCandidates(const std::vector<BM25Index::Hit>& keywordHits, const std::vector<double>& query,
    size_t fetchLimit)
{
    std::vector<int64_t> keywordIDs;
    keywordIDs.reserve(keywordHits.size());
    for (const auto& hit : keywordHits)
        keywordIDs.push_back(hit.id);
    // Sorted for the binary search made for each hot-set entry below.
    std::ranges::sort(keywordIDs);
    const auto queryUnit = ResidentEmbedding::unitFloats(query);
    const auto similarity = [&](const std::vector<float>& unit) {
        // Both sides are scaled to unit length, so the dot product is the cosine. Vectors of
        // different lengths cannot be compared and count as 0.
        return unit.size() == queryUnit.size() ? static_cast<double>(vectorindex::acceleratedistance::dot(queryUnit, unit)) : 0.0;
    };
    float queryL1 = 0;
    for (float v : queryUnit)
        queryL1 += std::fabs(v);
    // Half a step per component at most, and room for the float sums' own
    // rounding.
    const auto slackOf = [&](const ResidentEmbedding& resident) {
        // An error of half a step in each component moves the dot product by at most half a step
        // times the sum of the query's absolute values. With step 0.01 and a sum of 10 that is
        // 0.05, and the slack is 0.7 × (0.05 + 0.0001) = 0.03507.
        return kHybridCosineWeight * (0.5 * static_cast<double>(resident.levelStep) * queryL1 + kLevelRoundingSlack);
    };
    // When set, each resident candidate gets its full cosine and the estimates are not used.
    const bool exhaustive = m_exhaustiveHybridScoring.load(std::memory_order_relaxed);

    HybridCandidates scored;
    std::vector<std::pair<size_t, int64_t>> notResident;
    {
        std::shared_lock lock(m_lock);
        const auto residentAt = residentAtPositionLocked();
        std::vector<LevelEstimate> estimates;
        for (size_t position = 0; position < m_entries.size(); ++position) {
            const auto& entry = m_entries[position];
            const bool floor = entry.importance >= kImportanceFloor;
            scored.floorCount += floor ? 1 : 0;
            const bool keyword = std::ranges::binary_search(keywordIDs, entry.id);
            // Importance or a keyword hit is enough to enter the pool; an entry with neither costs
            // no vector work.
            if (!floor && !keyword)
                continue;
            ++scored.poolSize;
            // The size check treats a position beyond the end of the list as not resident.
            const ResidentEmbedding* resident = position < residentAt->size() ? (*residentAt)[position] : nullptr;
            if (!resident) {
                // The position is kept with the ID so the entry can take its hot-set place after
                // the later load.
                notResident.emplace_back(position, entry.id);
                continue;
            }
            // Keyword hits show their cosine beside the result, so it is exact.
            const auto& embedding = *resident;
            // Levels can stand in for the floats only if they match the query's length and have a
            // positive step; otherwise the full cosine is computed.
            const bool estimable = embedding.levels.size() == queryUnit.size() && embedding.levelStep > 0;
            if (exhaustive || keyword || !estimable) {
                scored.candidates.push_back({ entry.id, position, similarity(embedding.unit), entry.importance });
                continue;
            }
            // The dot product over byte levels is in units of the step, and multiplying by
            // levelStep brings it back to the cosine's scale.
            const double cosine = static_cast<double>(embedding.levelStep * vectorindex::acceleratedistance::dotWithLevels(queryUnit, embedding.levels));
            const double blend = kHybridCosineWeight * cosine + kHybridImportanceWeight * entry.importance;
            estimates.push_back({ position, entry.id, entry.importance, blend, slackOf(embedding), &embedding });
        }
        // Done before the lock is released, because the estimates point into the resident vectors.
        for (const LevelEstimate* estimate : shortList(estimates, fetchLimit))
            scored.candidates.push_back({ estimate->id, estimate->position, similarity(estimate->resident->unit), estimate->importance });
    }
    // Keyword hits were added before the short-listed entries, so this restores hot-set order.
    // hybridSearch sorts stably by blend, and equal blends therefore keep this order.
    std::ranges::stable_sort(scored.candidates, {}, &HybridCandidate::position);
    if (notResident.empty())
        return scored;

    std::vector<int64_t> ids;
    for (const auto& [position, id] : notResident)
        ids.push_back(id);
    // The shared lock has been released here; the entries are looked up again once the vectors are
    // in.
    auto loaded = loadEmbeddings(ids);
    {
        std::shared_lock lock(m_lock);
        for (const auto& [position, id] : notResident) {
            // The entry may have moved or gone while the lock was free, so the importance comes
            // from its current place. The old position serves only for ordering.
            auto at = m_entryLookup.find(id);
            if (at == m_entryLookup.end() || at->second >= m_entries.size())
                continue;
            const double importance = m_entries[at->second].importance;
            // A vector that has become resident in the meantime is preferred to the loaded copy.
            // An entry with neither is no vector candidate, but a keyword hit can still be found
            // by its words.
            if (auto resident = m_embeddings.find(id); resident != m_embeddings.end())
                scored.candidates.push_back({ id, position, similarity(resident->second.unit), importance });
            else if (auto fresh = loaded.find(id); fresh != loaded.end())
                scored.candidates.push_back({ id, position, similarity(ResidentEmbedding::unitFloats(fresh->second)), importance });
        }
    }
    std::ranges::stable_sort(scored.candidates, {}, &HybridCandidate::position);
    return scored;
}

// Ranks the keyword hits and the vector candidates separately, joins the two by rank in fuseRanks
// and returns the first topK. It does not load the hot set, so the caller must have called
// ensureLoaded before.
std::vector<IndexSearchResult> MemoryIndex::hybridSearch(std::string_view query, int64_t topK, AgentRole agentRole)
{
    if (!isReady() || query.empty())
        return {};
    const auto start = SteadyClock::now();
    const auto knobs = m_retrieverConfig ? m_retrieverConfig->current() : MemoryRetrieverKnobs::defaults();
    const size_t wanted = asSize(topK);
    // Both lists are fetched deeper than the answer, so a memory that is middling in each can
    // still win on the sum. With topK 5 and a multiplier of 4 the limit is 20; a multiplier below
    // 1 still leaves topK.
    const size_t fetchLimit = std::max(wanted, asSize(saturatingProduct(topK, knobs.fetchMultiplier)));
    std::vector<BM25Index::Hit> keywordHits;
    {
        std::shared_lock lock(m_lock);
        // The lock covers only the keyword search and is free while the query is embedded.
        keywordHits = m_searchEngine.bm25.search(query, fetchLimit);
    }

    auto queryVec = queryVector(query);
    if (!queryVec) {
        std::vector<IndexSearchResult> results;
        std::shared_lock lock(m_lock);
        // Without a vector, only the first topK keyword hits are looked at; those that are gone or
        // not readable for the role are not replaced by later ones.
        for (size_t i = 0; i < keywordHits.size() && i < wanted; ++i) {
            auto position = m_entryLookup.find(keywordHits[i].id);
            if (position == m_entryLookup.end() || position->second >= m_entries.size())
                continue;
            const auto& entry = m_entries[position->second];
            if (canRead(agentRole, entry.sensitivity))
                results.push_back(resultFrom(entry, keywordHits[i].score, 0));
        }
        return results;
    }

    auto scored = scoreHybridCandidates(keywordHits, *queryVec, fetchLimit);
    std::unordered_set<int64_t> keywordMatched;
    for (const auto& hit : keywordHits)
        keywordMatched.insert(hit.id);
    std::vector<std::pair<int64_t, double>> vectorList;
    for (const auto& candidate : scored.candidates) {
        // Cosine 0.3 with importance 0.5 gives 0.21 + 0.15 = 0.36.
        const double blend = kHybridCosineWeight * candidate.cosine + kHybridImportanceWeight * candidate.importance;
        // An important memory that neither matches a word nor comes near the
        // query's meaning would only pad the answer: "hi" is not about a bicycle.
        if (!keywordMatched.contains(candidate.id) && candidate.cosine < kRelevanceFloor)
            continue;
        if (blend > kHybridKeepAbove)
            vectorList.emplace_back(candidate.id, blend);
    }
    std::ranges::stable_sort(vectorList, std::greater {}, &std::pair<int64_t, double>::second);
    if (vectorList.size() > fetchLimit)
        vectorList.resize(fetchLimit);

    std::unordered_map<int64_t, double> normalizedKeyword;
    // Relies on the keyword hits coming best first: the front score is the divisor, so a hit of 4
    // under a best of 8 becomes 0.5. A best score of 0 makes all of them 0 and avoids the
    // division.
    const double bestKeyword = keywordHits.empty() ? 0 : keywordHits.front().score;
    for (size_t i = 0; i < keywordHits.size(); ++i) {
        normalizedKeyword.emplace(keywordHits[i].id, bestKeyword > 0 ? keywordHits[i].score / bestKeyword : 0);
    }

    std::vector<int64_t> keywordIDs;
    for (const auto& hit : keywordHits)
        keywordIDs.push_back(hit.id);
    std::vector<int64_t> vectorIDs;
    for (const auto& [id, blend] : vectorList)
        vectorIDs.push_back(id);
    // Only the order of the two ID lists matters from here on; BM25 scores and blends are on
    // different scales and are not added together.
    const auto fused = fuseRanks(keywordIDs, vectorIDs, knobs.rrfK, knobs.keywordWeight, knobs.vectorWeight);

    // Only the few shown results are looked up, so the cosines are searched
    // by id rather than hashed.
    auto cosines = std::move(scored.candidates);
    std::ranges::sort(cosines, {}, &HybridCandidate::id);
    // The score shown is the cosine where one was computed, else the keyword score relative to the
    // best hit, else 0. Since the order comes from the fused ranks, shown scores need not fall
    // from one result to the next.
    const auto displayed = [&](int64_t id) {
        if (auto found = std::ranges::lower_bound(cosines, id, {}, &HybridCandidate::id); found != cosines.end() && found->id == id)
            return found->cosine;
        if (auto found = normalizedKeyword.find(id); found != normalizedKeyword.end())
            return found->second;
        return 0.0;
    };
    const size_t topCount = std::min(fused.size(), wanted);
    KIVLog::debug("Hybrid search: bm25=" + std::to_string(keywordHits.size()) + " vector=" + std::to_string(vectorList.size())
            + " fused=" + std::to_string(topCount) + " in " + formatFixed(millisecondsSince(start), 1) + "ms",
        kLogSubsystem);
    std::vector<int64_t> topIDs;
    std::vector<double> topScores;
    for (size_t i = 0; i < topCount; ++i) {
        topIDs.push_back(fused[i].id);
        topScores.push_back(displayed(fused[i].id));
    }
    trackAccess(topIDs);
    KIVLog::debug("RRF result: query=" + VectorSearch::normalizeQueryPreview(query, kQueryPreviewLength) + " ids=[" + idList(topIDs) + "] scores=["
            + scoreList(topScores) + "] pool=" + std::to_string(scored.poolSize) + " importance_floor=" + std::to_string(scored.floorCount)
            + " top=" + (topScores.empty() ? std::string("0.000") : formatFixed(topScores.front(), 3)),
        kLogSubsystem);

    std::vector<IndexSearchResult> results;
    // The entries are looked up again under a new lock, and an ID that has left the hot set since
    // the fusion is dropped.
    std::shared_lock lock(m_lock);
    for (size_t i = 0; i < topCount; ++i) {
        auto position = m_entryLookup.find(topIDs[i]);
        if (position == m_entryLookup.end() || position->second >= m_entries.size())
            continue;
        const auto& entry = m_entries[position->second];
        // The rank is the 1-based place in the fused order, so a skipped entry leaves a gap in the
        // numbers.
        if (canRead(agentRole, entry.sensitivity))
            results.push_back(resultFrom(entry, topScores[i], static_cast<int>(i + 1)));
    }
    return results;
}

// Weighted reciprocal rank fusion: each list adds weight / (rrfK + rank), with ranks from 1. With
// rrfK 60 and both weights 1, an ID first in one list and third in the other gets 1/61 + 1/63,
// about 0.0323, and beats one that is first in a single list with 0.0164.
std::vector<MemoryIndex::FusedHit> MemoryIndex::fuseRanks(const std::vector<int64_t>& keyword, const std::vector<int64_t>& vector, double rrfK,
    double keywordWeight, double vectorWeight)
{
    struct Ranked {
        FusedHit hit;
        size_t bestRank;
    };
    std::vector<Ranked> ranked;
    std::unordered_map<int64_t, size_t> positions;
    const auto addRank = [&](const std::vector<int64_t>& ids, double weight) {
        std::unordered_set<int64_t> seen;
        for (size_t i = 0; i < ids.size(); ++i) {
            // A repeated ID counts once per list, at its first and best rank.
            if (!seen.insert(ids[i]).second)
                continue;
            // positions maps an ID to its slot in ranked, so the second list adds to the score the
            // first one started.
            auto [found, added] = positions.try_emplace(ids[i], ranked.size());
            if (added)
                ranked.push_back({ { ids[i], 0 }, i + 1 });
            auto& entry = ranked[found->second];
            entry.hit.score += weight / (rrfK + static_cast<double>(i + 1));
            entry.bestRank = std::min(entry.bestRank, i + 1);
        }
    };
    addRank(keyword, keywordWeight);
    addRank(vector, vectorWeight);
    // Equal scores go to the better single rank and then to the lower ID. That settles each tie,
    // so the result does not depend on the sort being stable.
    std::ranges::sort(ranked, [](const Ranked& a, const Ranked& b) {
        if (a.hit.score != b.hit.score)
            return a.hit.score > b.hit.score;
        if (a.bestRank != b.bestRank)
            return a.bestRank < b.bestRank;
        return a.hit.id < b.hit.id;
    });
    std::vector<FusedHit> fused;
    fused.reserve(ranked.size());
    for (const auto& entry : ranked)
        fused.push_back(entry.hit);
    return fused;
}

// Loads the hot set itself and returns the raw BM25 scores in the order the keyword index gives
// them.
std::vector<IndexSearchResult> MemoryIndex::keywordSearch(std::string_view query, int64_t topK)
{
    if (!isReady() || query.empty())
        return {};
    ensureLoaded();
    std::vector<IndexSearchResult> results;
    std::shared_lock lock(m_lock);
    for (const auto& hit : m_searchEngine.bm25.search(query, asSize(topK))) {
        auto position = m_entryLookup.find(hit.id);
        if (position != m_entryLookup.end() && position->second < m_entries.size())
            results.push_back(resultFrom(m_entries[position->second], hit.score, 0));
    }
    return results;
}

// Scans only the hot set, as it stands, with both ends of the range included. The importance
// serves as sort key and as the score shown; equal ones keep hot-set order.
std::vector<IndexSearchResult> MemoryIndex::temporalSearch(time::TimePoint from, time::TimePoint to, int64_t topK,
    const std::optional<std::vector<std::string>>& categories) const
{
    // Pointers into m_entries avoid copying entries that the limit cuts off; they hold only
    // because the lock is kept until the results are built.
    std::vector<const IndexEntry*> kept;
    std::shared_lock lock(m_lock);
    for (const auto& entry : m_entries) {
        if (entry.timestamp >= from && entry.timestamp <= to && inCategories(categories, entry.category))
            kept.push_back(&entry);
    }
    std::ranges::stable_sort(kept, [](const IndexEntry* a, const IndexEntry* b) { return a->importance > b->importance; });
    if (kept.size() > asSize(topK))
        kept.resize(asSize(topK));
    std::vector<IndexSearchResult> results;
    for (const auto* entry : kept)
        results.push_back(resultFrom(*entry, entry->importance, 0));
    return results;
}

// Stretches the scores over 0 to 1: 2, 4 and 6 become 0, 0.5 and 1. When all are equal, a single
// score included, each becomes 1.0, which also avoids dividing by zero.
std::vector<std::pair<int64_t, double>> MemoryIndex::minMaxNormalize(const std::vector<std::pair<int64_t, double>>& scores)
{
    if (scores.empty())
        return {};
    auto [low, high] = std::ranges::minmax(scores, {}, &std::pair<int64_t, double>::second);
    const double range = high.second - low.second;
    std::vector<std::pair<int64_t, double>> normalized;
    normalized.reserve(scores.size());
    for (const auto& [id, score] : scores)
        normalized.emplace_back(id, range > 0 ? (score - low.second) / range : 1.0);
    return normalized;
}

// Joins vector scores with BM25 scores by weighted sum after bringing both to 0 to 1. If either
// side is empty, the vector list is returned as it came, with its own scores.
std::vector<std::pair<IndexEntry, float>> MemoryIndex::fuseRadazurStreams(std::string_view query,
    const std::vector<std::pair<IndexEntry, float>>& vectorScored, AgentRole agentRole, int64_t fetchLimit) const
{
    if (vectorScored.empty())
        return vectorScored;
    std::vector<std::pair<int64_t, double>> keywordList;
    std::unordered_map<int64_t, IndexEntry> keywordEntries;
    {
        std::shared_lock lock(m_lock);
        for (const auto& hit : m_searchEngine.bm25.search(query, asSize(fetchLimit))) {
            auto position = m_entryLookup.find(hit.id);
            if (position == m_entryLookup.end() || position->second >= m_entries.size())
                continue;
            const auto& entry = m_entries[position->second];
            if (!canRead(agentRole, entry.sensitivity))
                continue;
            keywordList.emplace_back(hit.id, hit.score);
            // Copied because the lock ends before the results are built, and a hit found only by
            // keyword has no entry in vectorScored.
            keywordEntries.emplace(hit.id, entry);
        }
    }
    if (keywordList.empty())
        return vectorScored;
    std::vector<std::pair<int64_t, double>> vectorList;
    std::unordered_map<int64_t, const IndexEntry*> entries;
    for (const auto& [entry, score] : vectorScored) {
        vectorList.emplace_back(entry.id, static_cast<double>(score));
        // These pointers refer to the caller's list, which outlives the call, so nothing is copied
        // here.
        entries.emplace(entry.id, &entry);
    }
    std::vector<std::pair<int64_t, double>> fused;
    std::unordered_map<int64_t, size_t> positions;
    const auto addShare = [&](int64_t id, double share) {
        auto [found, added] = positions.try_emplace(id, fused.size());
        if (added)
            fused.emplace_back(id, 0.0);
        fused[found->second].second += share;
    };
    // Say A and B have vector scores 0.9 and 0.5, and B and C have keyword scores 4 and 2. A gets
    // 0.7 × 1, B gets 0 + 0.3 × 1 and C gets 0, so the order is A, B, C.
    for (const auto& [id, score] : minMaxNormalize(vectorList))
        addShare(id, kFusionVectorWeight * score);
    for (const auto& [id, score] : minMaxNormalize(keywordList))
        addShare(id, kFusionKeywordWeight * score);
    std::ranges::stable_sort(fused, std::greater {}, &std::pair<int64_t, double>::second);
    std::vector<std::pair<IndexEntry, float>> results;
    for (const auto& [id, score] : fused) {
        // An entry on both sides is taken from the vector list. The fused list is not cut here, so
        // it can be longer than fetchLimit.
        if (auto entry = entries.find(id); entry != entries.end())
            results.emplace_back(*entry->second, static_cast<float>(score));
        else if (auto keyword = keywordEntries.find(id); keyword != keywordEntries.end())
            results.emplace_back(keyword->second, static_cast<float>(score));
    }
    return results;
}

// Newest first, with entries exactly at since included. Matches are copied under the lock and
// sorted after it is released.
std::vector<IndexEntry> MemoryIndex::recentEntries(time::TimePoint since, int64_t limit)
{
    ensureLoaded();
    std::vector<IndexEntry> recent;
    {
        std::shared_lock lock(m_lock);
        for (const auto& entry : m_entries) {
            if (entry.timestamp >= since)
                recent.push_back(entry);
        }
    }
    std::ranges::stable_sort(recent, std::greater {}, &IndexEntry::timestamp);
    if (recent.size() > asSize(limit))
        recent.resize(asSize(limit));
    return recent;
}

// Unlike the overload above, this leaves out an entry exactly at the cutoff, keeps hot-set order
// and sets no limit.
std::vector<IndexEntry> MemoryIndex::recentEntries(double seconds)
{
    ensureLoaded();
    const auto cutoff = now() - std::chrono::duration_cast<time::Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<IndexEntry> recent;
    std::shared_lock lock(m_lock);
    for (const auto& entry : m_entries) {
        if (entry.timestamp > cutoff)
            recent.push_back(entry);
    }
    return recent;
}

// Asks the store, not the hot set, so no load is needed; without a store the count is 0.
int64_t MemoryIndex::countAddedWithin(double seconds)
{
    const auto cutoff = now() - std::chrono::duration_cast<time::Clock::duration>(std::chrono::duration<double>(seconds));
    return m_store ? m_store->countAddedSince(cutoff) : 0;
}

std::vector<IndexEntry> MemoryIndex::allEntries()
{
    ensureLoaded();
    std::shared_lock lock(m_lock);
    // The copy is made while the lock is still held, so it shows one consistent state.
    return m_entries;
}

std::unordered_map<int64_t, std::vector<double>> MemoryIndex::embeddingsForIDs(const std::vector<int64_t>& ids)
{
    // The load comes before the lock, then the resident vector is preferred to the loaded one. An
    // ID with neither gets no key in the result.
    auto loaded = loadEmbeddings(ids);
    std::unordered_map<int64_t, std::vector<double>> vectors;
    std::shared_lock lock(m_lock);
    for (auto id : ids) {
        if (auto resident = m_embeddings.find(id); resident != m_embeddings.end())
            vectors[id] = resident->second.values;
        else if (auto fresh = loaded.find(id); fresh != loaded.end())
            vectors[id] = fresh->second;
    }
    return vectors;
}

// Uses the encoder call without a time limit, unlike queryVector.
std::optional<std::vector<double>> MemoryIndex::embedQuery(std::string_view text)
{
    return m_encoder.embed ? m_encoder.embed(text) : std::nullopt;
}

std::vector<std::string> MemoryIndex::entityNames() const
{
    std::vector<std::string> names;
    {
        std::shared_lock lock(m_lock);
        names.reserve(m_searchEngine.entityIndex.size());
        for (const auto& [name, ids] : m_searchEngine.entityIndex) {
            // A name whose list of memories is empty is left out.
            if (!ids.empty())
                names.push_back(name);
        }
    }
    // Sorted after the lock is released, as the names are already copies.
    std::ranges::sort(names);
    return names;
}

std::map<std::string, int64_t> MemoryIndex::categoryCounts()
{
    return m_store ? m_store->categoryCountsFromDB() : std::map<std::string, int64_t> {};
}

std::vector<IndexSearchResult> MemoryIndex::searchByEntity(std::string_view name, int64_t topK) const
{
    std::shared_lock lock(m_lock);
    // The entity index works on the entries passed to it, so the lock is held for the whole call;
    // the hot set is not loaded here.
    return m_searchEngine.searchByEntity(name, asSize(topK), m_entries);
}

} // namespace kiv::memory
