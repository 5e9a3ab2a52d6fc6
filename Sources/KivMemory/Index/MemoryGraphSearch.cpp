/*
 * Answers a recall from a graph of 1-bit codes kept beside float copies of the same vectors. A
 * search first makes sure the graph exists, takes shared references to it, embeds the query, lets
 * the graph pick candidates, scores them by cosine, and gives them to the memory index for
 * blending with its keyword stream; a reranker may then reorder the head of the list. The mutex
 * guards only the pointers and flags, so building, embedding and searching run without it. The hot
 * set is read afresh for each search, which is how the fixed graph follows removals and changed
 * access rules.
 */
#include "KivMemory/Index/MemoryGraphSearch.h"

#include "KivMemory/Index/SearchArithmetic.h"
#include "KivReranker/RerankerProvider.h"
#include "KivBase/KIVLog.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivVectorIndex/AccelerateDistance.h"
#include "KivVectorIndex/RaBitQ.h"

#include <algorithm>
#include <climits>
#include <unordered_set>

namespace kiv::memory {

using base::KIVLog;
namespace distance = vectorindex::acceleratedistance;

namespace {

constexpr size_t kBitsPerCodeByte = 8;
// Cosine distances run from 0 to 2; a node without a float copy sorts
// behind every one that has one.
constexpr double kMissingVectorDistance = 3.0;

std::vector<float> normalizedFloats(const std::vector<double>& vector)
{
    std::vector<float> floats(vector.begin(), vector.end());
    return distance::l2Normalized(floats);
}

// The graph compares codes byte by byte and float queries against whole
// bytes of bits, so its vectors are padded with zeros to a multiple of eight.
std::vector<float> paddedToWholeBytes(const std::vector<float>& vector)
{
    auto padded = vector;
    // Ten values become 16, since (10 + 7) / 8 * 8 = 16 in whole numbers; eight stay eight.
    padded.resize((vector.size() + kBitsPerCodeByte - 1) / kBitsPerCodeByte * kBitsPerCodeByte, 0.0f);
    return padded;
}


} // namespace

// ---- The switch ----

RadazurSubstrateSwitch::RadazurSubstrateSwitch(defaults::UserDefaults& settings)
    : m_settings(settings)
{
}

bool RadazurSubstrateSwitch::enabled() const { return m_settings.boolForKey(kKey); }

void RadazurSubstrateSwitch::set(bool on)
{
    // A failed write is only logged: the caller gets no answer, and the line naming the new state
    // is left out.
    if (auto written = m_settings.setBool(kKey, on); !written) {
        KIVLog::warn("Radazur substrate flag not saved: " + written.error().message, MemoryIndex::kLogSubsystem);
        return;
    }
    KIVLog::info(std::string("Radazur substrate flag: ") + (on ? "ON" : "OFF"), MemoryIndex::kLogSubsystem);
}

std::function<bool()> RadazurSubstrateSwitch::readerOf(defaults::UserDefaults& settings)
{
    // The settings are read at every call, so a flipped switch counts from the next call on
    // without building the reader again.
    return [&settings] { return settings.boolForKey(kKey); };
}

// ---- The graph path ----

MemoryGraphSearch::MemoryGraphSearch(Options options)
    : m_index(options.index)
    , m_encoder(std::move(options.encoder))
    , m_snapshotFile(std::move(options.snapshotPath), [](vectorindex::HNSWSnapshotFile::LogLevel level, const std::string& line) {
        // The snapshot file reports through this callback, which puts its lines under the memory
        // index's subsystem in the log.
        if (level == vectorindex::HNSWSnapshotFile::LogLevel::warning)
            KIVLog::warn(line, MemoryIndex::kLogSubsystem);
        else
            KIVLog::info(line, MemoryIndex::kLogSubsystem);
    })
{
}

GraphSearchPath MemoryGraphSearch::path()
{
    return [this](const GraphSearchRequest& request) { return search(request); };
}

bool MemoryGraphSearch::isBuilt() const
{
    std::lock_guard lock(m_mutex);
    return m_built;
}

size_t MemoryGraphSearch::floatVectorCount() const
{
    std::lock_guard lock(m_mutex);
    return m_floatVectors ? m_floatVectors->size() : 0;
}

MemoryGraphSearch::Prepared MemoryGraphSearch::prepared() const
{
    // The graph and its float copies are taken together under one lock, so they belong to the same
    // build. The shared pointers keep both alive for a running search even if invalidate() drops
    // them meanwhile.
    std::lock_guard lock(m_mutex);
    return { m_graph, m_floatVectors };
}

// A preparation already under way is not stopped: it sets the graph again when it finishes,
// because m_buildInFlight stays as it is.
void MemoryGraphSearch::invalidate()
{
    std::lock_guard lock(m_mutex);
    m_graph.reset();
    m_floatVectors.reset();
    m_built = false;
}

void MemoryGraphSearch::invalidatePersistence() { m_snapshotFile.invalidatePersistence(); }

void MemoryGraphSearch::install(std::unique_ptr<vectorindex::HNSWIndex> index, FloatVectors floatVectors)
{
    std::lock_guard lock(m_mutex);
    m_graph = std::move(index);
    m_floatVectors = std::make_shared<const FloatVectors>(std::move(floatVectors));
    m_built = true;
}

void MemoryGraphSearch::ensureBuilt()
{
    if (!m_index)
        return;
    {
        std::lock_guard lock(m_mutex);
        // Testing and claiming happen under the same lock, so two searches that arrive together
        // cannot both start a build.
        if (m_built || m_buildInFlight)
            return;
        m_buildInFlight = true;
    }
    // Clears the claim on every way out, also when something throws. After a failed build m_built
    // is still false, so the next search tries again; a claim left standing would block that for
    // good.
    struct ClearInFlight {
        MemoryGraphSearch& owner;
        ~ClearInFlight()
        {
            std::lock_guard lock(owner.m_mutex);
            owner.m_buildInFlight = false;
        }
    } clearInFlight { *this };

    // One copy of the hot set serves both the snapshot check and the build, so both speak of the
    // same ids.
    const auto hotSet = m_index->allEntries();
    std::unordered_set<int64_t> expectedIds;
    for (const auto& entry : hotSet)
        expectedIds.insert(entry.id);
    if (auto restored = m_snapshotFile.tryRestore(expectedIds)) {
        // Counted first, because the next line moves the map away.
        const auto entries = restored->floatVectors.size();
        install(std::move(restored->index), std::move(restored->floatVectors));
        KIVLog::info("HNSW substrate restored from snapshot — " + std::to_string(entries) + " entries", MemoryIndex::kLogSubsystem);
        return;
    }
    build(hotSet);
}

void MemoryGraphSearch::build(const std::vector<IndexEntry>& hotSet)
{
    auto created = vectorindex::HNSWIndex::create(kGraphM, kGraphEfConstruction, kGraphEfSearch);
    // On failure nothing is published, and the search that asked for the graph answers with an
    // empty list.
    if (!created) {
        KIVLog::warn("HNSW substrate build failed: " + created.error().message, MemoryIndex::kLogSubsystem);
        return;
    }
    std::shared_ptr<vectorindex::HNSWIndex> graph = std::move(*created);

    std::vector<int64_t> ids;
    ids.reserve(hotSet.size());
    for (const auto& entry : hotSet)
        ids.push_back(entry.id);
    const auto stored = m_index->embeddingsForIDs(ids);

    FloatVectors floatVectors;
    floatVectors.reserve(hotSet.size());
    size_t inserted = 0;
    for (const auto& entry : hotSet) {
        auto vector = stored.find(entry.id);
        // An entry without a stored vector stays out of the graph and the float copies, and so
        // gets no cosine score in a search.
        if (vector == stored.end() || vector->second.empty())
            continue;
        auto normalized = normalizedFloats(vector->second);
        auto padded = paddedToWholeBytes(normalized);
        // The graph takes the padded vector, while the map keeps the unpadded one, which must have
        // the query's length for the exact cosines.
        graph->insert(entry.id, vectorindex::rabitq::encode(padded), padded);
        floatVectors.emplace(entry.id, std::move(normalized));
        ++inserted;
    }

    {
        std::lock_guard lock(m_mutex);
        m_graph = graph;
        // The map is copied rather than moved because the snapshot below still needs it.
        m_floatVectors = std::make_shared<const FloatVectors>(floatVectors);
        m_built = true;
    }
    KIVLog::info("HNSW substrate built — " + std::to_string(inserted) + " of " + std::to_string(m_index->hotSetSize()) + " entries indexed",
        MemoryIndex::kLogSubsystem);
    // Saving comes after publishing and outside the lock, so other searches can use the graph
    // while the file is written.
    m_snapshotFile.persist(*graph, floatVectors);
}

std::vector<IndexSearchResult> MemoryGraphSearch::search(const GraphSearchRequest& request, reranker::RerankerProvider* reranker)
{
    if (!m_index || !m_index->isReady() || request.query.empty())
        return {};
    // The hot set must be loaded before the graph is prepared, since the graph is made from its
    // entries.
    m_index->ensureLoaded();
    ensureBuilt();
    const auto [graph, floatVectors] = prepared();
    // Reached with nothing while another call is still building, or after a build that failed.
    if (!graph || !floatVectors)
        return {};

    const auto embedded = m_encoder.timedEmbed ? m_encoder.timedEmbed(request.query, MemoryIndex::kQueryEmbeddingTimeout) : std::nullopt;
    if (!embedded || embedded->empty())
        return {};
    // The query is normalised just as the stored vectors were; the padded form goes to the graph
    // and the plain one to the cosines.
    const auto query = normalizedFloats(*embedded);
    const float queryNorm = distance::l2Norm(query);
    const auto paddedQuery = paddedToWholeBytes(query);

    // With topK 10 and four candidates per result this gives 40; a rerankerCandidateCount of 50
    // raises it to 50.
    const int64_t candidateCount = std::max(saturatingProduct(request.topK, kCandidatesPerResult), request.rerankerCandidateCount);
    // No graph can answer more hits than it has nodes.
    const int graphHits = static_cast<int>(std::min<int64_t>({ candidateCount, static_cast<int64_t>(floatVectors->size()), INT_MAX }));
    // Each candidate's float vector is read once: the cosines the graph
    // ranked its beam by are kept for the scoring below.
    std::vector<std::pair<int64_t, float>> cosines;
    const auto exactDistances = [&](std::span<const int64_t> ids, std::span<double> distances) {
        std::vector<size_t> positions;
        std::vector<std::span<const float>> vectors;
        for (size_t i = 0; i < ids.size(); ++i) {
            // Each slot is filled first, so an id without a float copy has a defined distance and
            // sorts last.
            distances[i] = kMissingVectorDistance;
            if (auto vector = floatVectors->find(ids[i]); vector != floatVectors->end()) {
                positions.push_back(i);
                vectors.emplace_back(vector->second);
            }
        }
        std::vector<float> found(vectors.size());
        distance::cosinesWithNormalizedQuery(query, queryNorm, vectors, found);
        for (size_t k = 0; k < positions.size(); ++k) {
            // Cosine 0.8 becomes distance 0.2: the graph wants the smallest first. The positions
            // list leads each result back to its slot, as ids without a vector were left out of
            // the batch.
            distances[positions[k]] = 1.0 - static_cast<double>(found[k]);
            cosines.emplace_back(ids[positions[k]], found[k]);
        }
    };
    const auto hits = graph->search(paddedQuery, graphHits, request.ef, vectorindex::HNSWIndex::ExactDistances(exactDistances));
    // cosineOf looks ids up by binary search, which needs this order by id.
    std::ranges::sort(cosines);
    const auto cosineOf = [&](int64_t id, const std::vector<float>& vector) {
        const auto kept = std::ranges::lower_bound(cosines, id, {}, &std::pair<int64_t, float>::first);
        if (kept != cosines.end() && kept->first == id)
            return kept->second;
        // Covers a hit whose cosine the graph did not ask for during its search.
        return distance::cosineWithNormalizedQuery(query, queryNorm, vector);
    };

    // Read again after the graph search, so that a memory removed since the build drops out and
    // the sensitivity checked below is the present one.
    const auto hotSet = m_index->allEntries();
    std::unordered_map<int64_t, size_t> hotLookup;
    hotLookup.reserve(hotSet.size());
    for (size_t position = 0; position < hotSet.size(); ++position)
        hotLookup.emplace(hotSet[position].id, position);

    std::vector<std::pair<IndexEntry, float>> scored;
    std::unordered_set<int64_t> seen;
    for (const auto& hit : hits) {
        auto vector = floatVectors->find(hit.id);
        auto position = hotLookup.find(hit.id);
        if (vector == floatVectors->end() || position == hotLookup.end())
            continue;
        const auto& entry = hotSet[position->second];
        // The graph knows nothing of roles, so the reader's right is checked here for each hit.
        if (!canRead(request.agentRole, entry.sensitivity))
            continue;
        scored.emplace_back(entry, cosineOf(hit.id, vector->second));
        seen.insert(hit.id);
    }
    // Important memories join even if the graph missed them. With a floor of 0.9, each readable
    // entry at 0.9 or more that has a float copy is scored too; zero or less turns this off. The
    // seen set keeps graph hits from entering twice.
    if (request.importanceFloor > 0) {
        for (const auto& entry : hotSet) {
            if (entry.importance < request.importanceFloor || seen.contains(entry.id) || !canRead(request.agentRole, entry.sensitivity))
                continue;
            auto vector = floatVectors->find(entry.id);
            if (vector == floatVectors->end())
                continue;
            scored.emplace_back(entry, distance::cosineWithNormalizedQuery(query, queryNorm, vector->second));
        }
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) { return a.second > b.second; });

    // The vector list goes in sorted by cosine, best first, and the blend sees the same role as
    // the checks above.
    const auto fused = m_index->fuseRadazurStreams(request.query, scored, request.agentRole, candidateCount);
    const auto resultOf = [](const IndexEntry& entry, double score, int rank) {
        return IndexSearchResult { static_cast<const MemoryItem&>(entry), score, rank, entry.sensitivity };
    };

    std::vector<IndexSearchResult> results;
    if (!reranker) {
        // A negative topK counts as zero.
        const size_t count = std::min(fused.size(), static_cast<size_t>(std::max<int64_t>(request.topK, 0)));
        for (size_t i = 0; i < count; ++i)
            results.push_back(resultOf(fused[i].first, fused[i].second, static_cast<int>(i + 1)));
        return results;
    }

    const size_t poolSize = std::min(fused.size(), static_cast<size_t>(std::max<int64_t>(request.rerankerCandidateCount, 0)));
    std::vector<reranker::RerankCandidate> pool;
    std::unordered_map<int64_t, size_t> poolLookup;
    for (size_t i = 0; i < poolSize; ++i) {
        pool.push_back({ fused[i].first.id, fused[i].first.text });
        // Ties each id to its place in the fused list, because the reranker answers with ids
        // alone.
        poolLookup.emplace(fused[i].first.id, i);
    }
    const auto order = reranker->rerank(request.query, pool, static_cast<int>(std::clamp<int64_t>(request.topK, 0, INT_MAX)));
    for (size_t rank = 0; rank < order.size(); ++rank) {
        auto inPool = poolLookup.find(order[rank]);
        // An id that was not in the pool is passed over, but its place is still used up: for the
        // order 7, 99, 3 with 99 unknown, the results carry ranks 1 and 3.
        if (inPool == poolLookup.end())
            continue;
        const auto& [entry, score] = fused[inPool->second];
        // The score stays the fused one, so after reranking the rank gives the order and the
        // scores need not fall.
        results.push_back(resultOf(entry, score, static_cast<int>(rank + 1)));
    }
    return results;
}

} // namespace kiv::memory
