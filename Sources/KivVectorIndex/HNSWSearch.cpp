#include "KivVectorIndex/HNSWIndex.h"

#include "KivVectorIndex/HNSWGraph.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kiv::vectorindex {

namespace {

#if defined(__SSE2__)
// Bit k of each of sixteen levels, as two plane bytes: shifting every 16-bit
// lane left by 7 - k moves bit k of both its bytes to their tops, and the
// byte mask gathers the tops.
template <int k>
void storePlaneBits(__m128i levels, uint8_t* planes, size_t stride, size_t j)
{
    const int bits = _mm_movemask_epi8(_mm_slli_epi16(levels, 7 - k));
    planes[k * stride + j] = static_cast<uint8_t>(bits);
    planes[k * stride + j + 1] = static_cast<uint8_t>(bits >> kBitsPerByte);
}
#endif

// Byte j of plane k holds bit k of levels 8j ... 8j + 7, the lowest level in
// the lowest bit.
void packPlanes(const uint8_t* levels, size_t bytes, uint8_t* planes, size_t stride)
{
    static_assert(acceleratedistance::kQueryPlaneCount == 4, "one store per plane");
    size_t j = 0;
#if defined(__SSE2__)
    for (; j + 2 <= bytes; j += 2) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + j * kBitsPerByte));
        storePlaneBits<0>(sixteen, planes, stride, j);
        storePlaneBits<1>(sixteen, planes, stride, j);
        storePlaneBits<2>(sixteen, planes, stride, j);
        storePlaneBits<3>(sixteen, planes, stride, j);
    }
#endif
    for (; j < bytes; ++j) {
        const uint8_t* byteLevels = levels + j * kBitsPerByte;
        for (size_t k = 0; k < acceleratedistance::kQueryPlaneCount; ++k) {
            unsigned bits = 0;
            for (size_t b = 0; b < kBitsPerByte; ++b)
                bits |= ((byteLevels[b] >> k) & 1u) << b;
            planes[k * stride + j] = static_cast<uint8_t>(bits);
        }
    }
}

// Scores codes against a float query rounded to four bit planes, for the
// searches: the walk only has to bring the true neighbours into its beam, which
// the caller re-ranks exactly, and the rounding costs it no measurable recall
// while a node's score becomes a handful of population counts. The planes sit
// in a per-thread buffer that later queries reuse.
class PlaneScorer {
public:
    explicit PlaneScorer(std::span<const float> query)
        : m_bytes(query.size() / kBitsPerByte)
        , m_stride((m_bytes + acceleratedistance::kQueryPlaneAlignment - 1) / acceleratedistance::kQueryPlaneAlignment
              * acceleratedistance::kQueryPlaneAlignment)
        , m_score(acceleratedistance::planeScore())
        , m_scores(acceleratedistance::planeScores())
    {
        thread_local std::vector<uint8_t> buffer;
        thread_local std::vector<uint8_t> levels;
        const size_t size = m_stride * kPlanes + acceleratedistance::kQueryPlaneAlignment;
        if (buffer.size() < size)
            buffer.resize(size);
        void* start = buffer.data();
        size_t room = buffer.size();
        m_planes = static_cast<uint8_t*>(std::align(acceleratedistance::kQueryPlaneAlignment, m_stride * kPlanes, start, room));
        std::fill_n(m_planes, m_stride * kPlanes, uint8_t { 0 });
        float largest = 0;
        float squares = 0;
        for (float component : query) {
            largest = std::max(largest, std::fabs(component));
            squares += component * component;
        }
        // The few components beyond a bound of a few root-mean-squares take
        // the outermost level, so the levels resolve the bulk more finely.
        const float bound = std::min(largest, kClippedDeviations * std::sqrt(squares / static_cast<float>(query.size())));
        if (!(bound > 0) || !std::isfinite(bound))
            return;
        // Levels u = 0 ... 15 stand for -7.5 ... 7.5 steps, a range symmetric
        // about zero whose ends are the bound.
        constexpr float kTopLevel = (1u << kPlanes) - 1;
        const float step = 2 * bound / kTopLevel;
        const float inverse = 1 / step;
        levels.resize(query.size());
        // Truncating u + 1/2 rounds to the nearest level, as the sum is at
        // least 1/2; a NaN component fails both tests and takes the top level.
        for (size_t i = 0; i < query.size(); ++i) {
            const float level = query[i] * inverse + (kTopLevel / 2 + 0.5f);
            levels[i] = static_cast<uint8_t>(level < kTopLevel ? std::max(level, 0.0f) : kTopLevel);
        }
        packPlanes(levels.data(), m_bytes, m_planes, m_stride);
        m_distanceScale = -0.5 * static_cast<double>(step) * kFloatDistanceScale;
    }

    // The walk ranks nodes by the plane score itself, negated so nearer is
    // smaller (all equal when the query has no usable length), and scales
    // only what it returns.
    int64_t rank(const uint8_t* code) const
    {
        return m_distanceScale == 0 ? 0 : -m_score(code, m_planes, m_stride, m_bytes);
    }

    // rank for each of `count` codes, into ranks[i].
    void rankAll(const uint8_t* const* codes, size_t count, int64_t* ranks) const
    {
        if (m_distanceScale == 0) {
            std::fill_n(ranks, count, int64_t { 0 });
            return;
        }
        m_scores(codes, count, m_planes, m_stride, m_bytes, ranks);
        for (size_t i = 0; i < count; ++i)
            ranks[i] = -ranks[i];
    }

    int64_t distanceOfRank(int64_t rank) const
    {
        if (rank == acceleratedistance::kIncomparableDistance)
            return rank;
        return roundToInteger(-m_distanceScale * static_cast<double>(rank));
    }

private:
    size_t m_bytes { 0 };
    size_t m_stride { 0 };
    static constexpr size_t kPlanes = acceleratedistance::kQueryPlaneCount;
    // Measured on clustered and random 768-component data: a bound of 2.5
    // root-mean-squares kept more of the float query's recall than the
    // largest component or 3.
    static constexpr float kClippedDeviations = 2.5f;

    acceleratedistance::PlaneScore m_score { nullptr };
    acceleratedistance::PlaneScores m_scores { nullptr };
    uint8_t* m_planes { nullptr };
    double m_distanceScale { 0 };
};

// The float query's ranks of the nodes whose codes are in the arena; any
// other node is incomparable. A walk ranks the fresh neighbours of a node in
// one call.
class ArenaRanks {
public:
    ArenaRanks(const PlaneScorer& scorer, const uint8_t* arena, size_t stride, const uint8_t* flags)
        : m_scorer(scorer)
        , m_arena(arena)
        , m_stride(stride)
        , m_flags(flags)
    {
    }

    int64_t operator()(uint32_t slot) const
    {
        if (!(m_flags[slot] & kInArenaFlag))
            return acceleratedistance::kIncomparableDistance;
        return m_scorer.rank(m_arena + slot * m_stride);
    }

    // ranks[i] for slots[i]; `codes` has room for `count` pointers.
    void rankAll(const uint32_t* slots, size_t count, int64_t* ranks, const uint8_t** codes) const
    {
        size_t comparable = 0;
        for (size_t i = 0; i < count; ++i) {
            if (m_flags[slots[i]] & kInArenaFlag)
                codes[comparable++] = m_arena + slots[i] * m_stride;
        }
        m_scorer.rankAll(codes, comparable, ranks);
        if (comparable == count)
            return;
        // From the back, so each comparable rank moves only to its own
        // place or further along.
        for (size_t i = count; i-- > 0;)
            ranks[i] = (m_flags[slots[i]] & kInArenaFlag) ? ranks[--comparable] : acceleratedistance::kIncomparableDistance;
    }

private:
    const PlaneScorer& m_scorer;
    const uint8_t* m_arena;
    size_t m_stride;
    const uint8_t* m_flags;
};

} // namespace

std::vector<HNSWIndex::Candidate> HNSWIndex::searchLayer(const std::vector<uint8_t>& query, std::span<const Slot> entryPoints, int ef, int layer) const
{
    return searchLayer([&](Slot slot) { return distance(query, slot); }, entryPoints, ef, layer);
}

std::vector<HNSWHit> HNSWIndex::search(const RaBitQCode& query, int topK, std::optional<int> ef)
{
    std::shared_lock lock(m_mutex);
    return searchLocked([&](Slot slot) { return distance(query.bits, slot); }, topK, ef);
}

std::vector<HNSWHit> HNSWIndex::search(std::span<const float> query, int topK, std::optional<int> ef)
{
    return search(query, topK, ef, ExactDistances {});
}

std::vector<HNSWHit> HNSWIndex::search(std::span<const float> query, int topK, std::optional<int> ef, const ExactDistance& exactDistance)
{
    if (!exactDistance)
        return search(query, topK, ef, ExactDistances {});
    return search(query, topK, ef, [&](std::span<const int64_t> ids, std::span<double> distances) {
        for (size_t i = 0; i < ids.size(); ++i)
            distances[i] = exactDistance(ids[i]);
    });
}

std::vector<HNSWHit> HNSWIndex::search(std::span<const float> query, int topK, std::optional<int> ef, const ExactDistances& exactDistances)
{
    std::shared_lock lock(m_mutex);
    if (m_codeStride == 0 || query.size() != m_codeStride * kBitsPerByte)
        return {};
    const PlaneScorer scorer(query);
    auto hits = searchLocked(ArenaRanks(scorer, m_codeArena.data(), m_codeStride, m_slotFlags.data()), topK, ef,
        exactDistances ? &exactDistances : nullptr);
    if (!exactDistances) {
        for (HNSWHit& hit : hits)
            hit.distance = scorer.distanceOfRank(hit.distance);
    }
    return hits;
}

template <typename Distance>
std::vector<HNSWHit> HNSWIndex::searchLocked(const Distance& distanceTo, int topK, std::optional<int> ef, const ExactDistances* exactDistances) const
{
    if (!m_enterPoint || topK <= 0)
        return {};
    const int breadth = std::max(ef.value_or(m_efSearch), topK);
    Slot entry = *m_enterPoint;
    for (int layer = m_enterPointLevel; layer >= 1; --layer) {
        auto nearest = searchLayer(distanceTo, { &entry, 1 }, 1, layer);
        if (!nearest.empty())
            entry = nearest.front().slot;
    }
    // The layer search returns its results already in ascending, stable order.
    std::vector<Candidate> found = searchLayer(distanceTo, { &entry, 1 }, breadth, 0);
    std::erase_if(found, [&](const Candidate& candidate) { return !isLive(candidate.slot); });
    if (exactDistances) {
        std::vector<int64_t> ids(found.size());
        for (size_t i = 0; i < found.size(); ++i)
            ids[i] = m_slotIds[found[i].slot];
        std::vector<double> distances(found.size());
        (*exactDistances)(ids, distances);
        for (size_t i = 0; i < found.size(); ++i)
            found[i].distance = roundToInteger(distances[i] * kFloatDistanceScale);
        std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    }
    found.resize(std::min(found.size(), static_cast<size_t>(topK)));
    std::vector<HNSWHit> hits;
    hits.reserve(found.size());
    for (const Candidate& candidate : found)
        hits.push_back({ m_slotIds[candidate.slot], candidate.distance });
    return hits;
}

} // namespace kiv::vectorindex
