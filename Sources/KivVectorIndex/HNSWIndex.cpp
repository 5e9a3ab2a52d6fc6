#include "KivVectorIndex/HNSWIndex.h"

#include "KivVectorIndex/AccelerateDistance.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace kiv::vectorindex {

namespace {

// Levels are drawn from u in [2^-52, 1], so no level exceeds
// -ln(2^-52) / ln(M); with M = 32 that is 10.
constexpr int kLevelDrawBits = 52;

double levelMultiplierFor(int M)
{
    return 1.0 / std::log(static_cast<double>(M));
}

int levelFor(double u, double levelMultiplier)
{
    return static_cast<int>(-std::log(u) * levelMultiplier);
}

int highestLevel(double levelMultiplier)
{
    return levelFor(std::ldexp(1.0, -kLevelDrawBits), levelMultiplier);
}

Expected<void> checkM(int M)
{
    if (M < HNSWIndex::kMinimumM || M > HNSWIndex::kMaximumM)
        return fail("HNSW graph degree M " + std::to_string(M) + " is outside " + std::to_string(HNSWIndex::kMinimumM)
            + " to " + std::to_string(HNSWIndex::kMaximumM));
    return {};
}

} // namespace

struct HNSWIndex::Node {
    RaBitQCode code;
    int level { 0 };
    // One list per layer 1 ... level, in the order edges were added; layer 0
    // lives in the index's flat block.
    std::vector<std::vector<Slot>> upperNeighbors;
};

namespace {

// A slot is absent while its id is between removal and re-insertion; edges
// that still name it are skipped.
constexpr uint8_t kPresentFlag = 1;
constexpr uint8_t kInArenaFlag = 2;
// Soft-deleted: still routes searches, never returned.
constexpr uint8_t kTombstonedFlag = 4;

constexpr size_t kCacheLine = 64;

} // namespace

struct HNSWIndex::Candidate {
    int64_t distance { 0 };
    Slot slot { 0 };
};

namespace {

// Which slots the current layer search has reached, one set per thread so
// searches share the index without sharing their bookkeeping. A slot is
// visited when its stamp equals the current one, which spares clearing the
// marks for each search.
struct VisitMarks {
    std::vector<uint32_t> marks;
    uint32_t stamp { 0 };

    void begin(size_t slots)
    {
        if (marks.size() < slots)
            marks.resize(slots, 0);
        if (++stamp == 0) {
            std::fill(marks.begin(), marks.end(), 0);
            stamp = 1;
        }
    }

    bool mark(uint32_t slot)
    {
        if (marks[slot] == stamp)
            return false;
        marks[slot] = stamp;
        return true;
    }
};

// A node in a layer search's candidate queue or its beam. Arrivals number
// the nodes a search adds, so they stay far below 2^32.
struct Queued {
    int64_t distance;
    uint32_t arrival;
    uint32_t slot;
};

// Everything a layer search needs besides its result, kept per thread and
// reached through one reference per search (a thread-local in a shared
// library costs a call on every access).
struct SearchScratch {
    VisitMarks visits;
    std::vector<Queued> candidates;
    std::vector<Queued> beam;
    std::vector<uint32_t> fresh;
};

thread_local SearchScratch t_scratch;

constexpr size_t kBitsPerByte = 8;
constexpr size_t kByteValues = 256;
constexpr double kFloatDistanceScale = 1 << 20;

constexpr size_t kNibbleValues = 16;
constexpr size_t kBitsPerNibble = 4;
// Independent partial sums over the code bytes, so the table lookups are not
// chained one float addition after another.
constexpr size_t kTableLanes = 8;

// Rounds half away from zero as std::llround does, without the library call
// it compiles to on the x86-64 baseline; |value| stays far below 2^52 here.
int64_t roundToInteger(double value)
{
    return value >= 0 ? static_cast<int64_t>(value + 0.5) : -static_cast<int64_t>(-value + 0.5);
}

// Scores codes against a float query, for the walks that place a new node:
// a node's inner product with the query
// is the sum of the components its bits select (up to a constant that is the
// same for every node). Where the processor has 512-bit vector masks the
// bits select straight from the query; elsewhere a per-query table holds,
// per code byte, the sum for each of its 256 values, kept in a per-thread
// buffer that later queries reuse.
class QueryScorer {
public:
    explicit QueryScorer(std::span<const float> query)
        : m_query(query.data())
        , m_bytes(query.size() / kBitsPerByte)
        , m_selectedSum(acceleratedistance::fastSumOfSelected())
    {
        if (m_selectedSum)
            return;
        thread_local std::vector<float> buffer;
        buffer.resize(m_bytes * kByteValues);
        m_sums = buffer.data();
        for (size_t j = 0; j < m_bytes; ++j)
            fillRow(query.subspan(j * kBitsPerByte, kBitsPerByte), m_sums + j * kByteValues);
    }

    int64_t distance(const uint8_t* code) const
    {
        const float sum = m_selectedSum ? m_selectedSum(m_query, code, m_bytes) : tableSum(code);
        return roundToInteger(-static_cast<double>(sum) * kFloatDistanceScale);
    }

private:
    float tableSum(const uint8_t* code) const
    {
        float lanes[kTableLanes] = {};
        size_t j = 0;
        for (; j + kTableLanes <= m_bytes; j += kTableLanes) {
            for (size_t lane = 0; lane < kTableLanes; ++lane)
                lanes[lane] += m_sums[(j + lane) * kByteValues + code[j + lane]];
        }
        float sum = 0;
        for (; j < m_bytes; ++j)
            sum += m_sums[j * kByteValues + code[j]];
        for (float lane : lanes)
            sum += lane;
        return sum;
    }

    // A byte's sum is the sum of its low nibble's and its high nibble's.
    static void fillRow(std::span<const float> components, float* row)
    {
        float low[kNibbleValues];
        float high[kNibbleValues];
        low[0] = 0;
        high[0] = 0;
        for (size_t value = 1; value < kNibbleValues; ++value) {
            const size_t lowest = static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(value)));
            low[value] = low[value & (value - 1)] + components[lowest];
            high[value] = high[value & (value - 1)] + components[kBitsPerNibble + lowest];
        }
        for (size_t h = 0; h < kNibbleValues; ++h) {
            for (size_t l = 0; l < kNibbleValues; ++l)
                row[h * kNibbleValues + l] = high[h] + low[l];
        }
    }

    const float* m_query { nullptr };
    size_t m_bytes { 0 };
    acceleratedistance::SelectedSum m_selectedSum { nullptr };
    float* m_sums { nullptr };
};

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
        for (size_t j = 0; j < m_bytes; ++j) {
            const uint8_t* byteLevels = levels.data() + j * kBitsPerByte;
            for (size_t k = 0; k < kPlanes; ++k) {
                unsigned bits = 0;
                for (size_t b = 0; b < kBitsPerByte; ++b)
                    bits |= ((byteLevels[b] >> k) & 1u) << b;
                m_planes[k * m_stride + j] = static_cast<uint8_t>(bits);
            }
        }
        m_distanceScale = -0.5 * static_cast<double>(step) * kFloatDistanceScale;
    }

    // The walk ranks nodes by the plane score itself, negated so nearer is
    // smaller (all equal when the query has no usable length), and scales
    // only what it returns.
    int64_t rank(const uint8_t* code) const
    {
        return m_distanceScale == 0 ? 0 : -m_score(code, m_planes, m_stride, m_bytes);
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
    uint8_t* m_planes { nullptr };
    double m_distanceScale { 0 };
};

} // namespace

HNSWIndex::HNSWIndex(Passkey, int M, int efConstruction, int efSearch)
    : m_M(M)
    , m_maxNeighbors(M)
    , m_maxNeighbors0(2 * M)
    , m_layer0Stride(static_cast<size_t>(m_maxNeighbors0) + 2)
    , m_efConstruction(std::max(efConstruction, M))
    , m_efSearch(std::max(efSearch, 1))
    , m_levelMultiplier(levelMultiplierFor(M))
    , m_rng(std::random_device {}())
{
}

HNSWIndex::~HNSWIndex() = default;

Expected<std::unique_ptr<HNSWIndex>> HNSWIndex::create(int M, int efConstruction, int efSearch)
{
    KIV_TRY(checkM(M));
    return std::make_unique<HNSWIndex>(Passkey {}, M, efConstruction, efSearch);
}

int HNSWIndex::efSearch() const
{
    std::shared_lock lock(m_mutex);
    return m_efSearch;
}

void HNSWIndex::setEfSearch(int efSearch)
{
    std::unique_lock lock(m_mutex);
    m_efSearch = efSearch;
}

int HNSWIndex::count() const
{
    std::shared_lock lock(m_mutex);
    int live = 0;
    for (Slot slot = 0; slot < m_nodes.size(); ++slot)
        live += isLive(slot);
    return live;
}

bool HNSWIndex::isEmpty() const
{
    std::shared_lock lock(m_mutex);
    return !m_enterPoint.has_value();
}

inline bool HNSWIndex::isPresent(Slot slot) const
{
    return slot < m_slotFlags.size() && (m_slotFlags[slot] & kPresentFlag);
}

inline bool HNSWIndex::isLive(Slot slot) const
{
    return slot < m_slotFlags.size() && (m_slotFlags[slot] & (kPresentFlag | kTombstonedFlag)) == kPresentFlag;
}

bool HNSWIndex::isTombstoned(Slot slot) const
{
    return (m_slotFlags[slot] & kTombstonedFlag) != 0;
}

void HNSWIndex::markAbsent(Slot slot)
{
    m_slotFlags[slot] &= static_cast<uint8_t>(~kPresentFlag);
}

int64_t HNSWIndex::distance(const std::vector<uint8_t>& query, Slot slot) const
{
    if ((m_slotFlags[slot] & kInArenaFlag) && query.size() == m_codeStride)
        return acceleratedistance::hamming(query, { m_codeArena.data() + slot * m_codeStride, m_codeStride });
    return acceleratedistance::hamming(query, m_nodes[slot].code.bits);
}

void HNSWIndex::prefetchCode(Slot slot) const
{
    if (!(m_slotFlags[slot] & kInArenaFlag))
        return;
    const uint8_t* code = m_codeArena.data() + slot * m_codeStride;
    for (size_t offset = 0; offset < m_codeStride; offset += kCacheLine)
        __builtin_prefetch(code + offset);
    __builtin_prefetch(code + m_codeStride - 1);
}

void HNSWIndex::prefetchLayer0Block(Slot slot) const
{
    const char* block = reinterpret_cast<const char*>(m_layer0.data() + static_cast<size_t>(slot) * m_layer0Stride);
    const size_t bytes = m_layer0Stride * sizeof(Slot);
    for (size_t offset = 0; offset < bytes; offset += kCacheLine)
        __builtin_prefetch(block + offset);
}

int HNSWIndex::sampleLevel()
{
    // An integer k in [1, 2^52] scaled by 2^-52 gives u in the closed range
    // [2^-52, 1] with uniform spacing.
    std::uniform_int_distribution<uint64_t> draw(1, uint64_t { 1 } << kLevelDrawBits);
    const double u = std::ldexp(static_cast<double>(draw(m_rng)), -kLevelDrawBits);
    return levelFor(u, m_levelMultiplier);
}

inline bool HNSWIndex::hasLayer(Slot slot, int layer) const
{
    return isPresent(slot) && layer >= 0 && layer <= m_nodes[slot].level;
}

HNSWIndex::Slot* HNSWIndex::layer0Block(Slot slot)
{
    return m_layer0.data() + static_cast<size_t>(slot) * m_layer0Stride;
}

inline std::span<const HNSWIndex::Slot> HNSWIndex::neighborsOf(Slot slot, int layer) const
{
    if (layer > 0)
        return m_nodes[slot].upperNeighbors[static_cast<size_t>(layer) - 1];
    const Slot* block = m_layer0.data() + static_cast<size_t>(slot) * m_layer0Stride;
    return { block + 1, block[0] };
}

// Best-first search of one layer. `candidates` is a min-heap on distance and
// then arrival, so equal distances leave first in, first out. `beam` is a
// max-heap on distance whose top, among equal distances, is the earliest
// joined: the one dropped when the beam overflows.
std::vector<HNSWIndex::Candidate> HNSWIndex::searchLayer(const std::vector<uint8_t>& query, std::span<const Slot> entryPoints, int ef, int layer) const
{
    return searchLayer([&](Slot slot) { return distance(query, slot); }, entryPoints, ef, layer);
}

template <typename Distance>
std::vector<HNSWIndex::Candidate> HNSWIndex::searchLayer(const Distance& distanceTo, std::span<const Slot> entryPoints, int ef, int layer) const
{
    const auto servedLater = [](const Queued& a, const Queued& b) {
        return a.distance != b.distance ? a.distance > b.distance : a.arrival > b.arrival;
    };
    // Reused across searches on this thread: a search allocates only its
    // result. The loop below works on plain pointers, as a thread-local of a
    // shared library costs a call on every access.
    SearchScratch& scratch = t_scratch;
    scratch.visits.begin(m_nodes.size());
    uint32_t* const marks = scratch.visits.marks.data();
    const uint32_t stamp = scratch.visits.stamp;
    const auto firstVisit = [marks, stamp](Slot slot) {
        if (marks[slot] == stamp)
            return false;
        marks[slot] = stamp;
        return true;
    };
    std::vector<Queued>& candidates = scratch.candidates;
    candidates.clear();
    if (scratch.fresh.size() < m_layer0Stride)
        scratch.fresh.resize(m_layer0Stride);
    Slot* fresh = scratch.fresh.data();
    const size_t breadth = ef > 0 ? static_cast<size_t>(ef) : 0;
    const auto fartherInBeam = [](const Queued& a, const Queued& b) {
        return a.distance != b.distance ? a.distance < b.distance : a.arrival > b.arrival;
    };
    std::vector<Queued>& beam = scratch.beam;
    beam.clear();
    uint32_t arrivals = 0;
    const auto add = [&](Candidate entry) {
        const Queued queued { entry.distance, arrivals++, entry.slot };
        candidates.push_back(queued);
        std::push_heap(candidates.begin(), candidates.end(), servedLater);
        beam.push_back(queued);
        std::push_heap(beam.begin(), beam.end(), fartherInBeam);
    };

    for (Slot entry : entryPoints) {
        if (!isPresent(entry) || !firstVisit(entry))
            continue;
        add({ distanceTo(entry), entry });
    }

    while (!candidates.empty()) {
        std::pop_heap(candidates.begin(), candidates.end(), servedLater);
        const Candidate nearest { candidates.back().distance, candidates.back().slot };
        candidates.pop_back();
        if (!beam.empty() && beam.size() >= breadth && beam.front().distance < nearest.distance)
            break;
        // Every present node has the bottom layer; reading its level there
        // would cost a cache miss per expanded node.
        if (layer == 0 ? !isPresent(nearest.slot) : !hasLayer(nearest.slot, layer))
            continue;
        // The next node to expand is likely the queue's front now: start
        // loading its list while this one is scored.
        if (layer == 0 && !candidates.empty())
            prefetchLayer0Block(candidates.front().slot);
        // Gather the unvisited neighbours first and ask for their codes, so
        // the memory loads overlap instead of stalling one distance each.
        const std::span<const Slot> neighbors = neighborsOf(nearest.slot, layer);
        if (scratch.fresh.size() < neighbors.size()) {
            scratch.fresh.resize(neighbors.size());
            fresh = scratch.fresh.data();
        }
        size_t freshCount = 0;
        for (Slot neighbor : neighbors) {
            if (!firstVisit(neighbor) || !isPresent(neighbor))
                continue;
            fresh[freshCount++] = neighbor;
            prefetchCode(neighbor);
        }
        for (size_t i = 0; i < freshCount; ++i) {
            const Candidate found { distanceTo(fresh[i]), fresh[i] };
            if (beam.size() >= breadth && (beam.empty() || found.distance >= beam.front().distance))
                continue;
            add(found);
            if (beam.size() > breadth) {
                std::pop_heap(beam.begin(), beam.end(), fartherInBeam);
                beam.pop_back();
            }
        }
    }

    // Nearest first, equal distances earliest joined first: the order the
    // callers and the snapshot tests rely on.
    std::sort(beam.begin(), beam.end(), [](const Queued& a, const Queued& b) {
        return a.distance != b.distance ? a.distance < b.distance : a.arrival < b.arrival;
    });
    std::vector<Candidate> results(beam.size());
    for (size_t i = 0; i < beam.size(); ++i)
        results[i] = { beam[i].distance, beam[i].slot };
    return results;
}

// Keeps a candidate only when no already chosen neighbour is strictly nearer
// to it than the query is, which spreads edges in different directions.
// Rejected candidates do not fill up the list.
std::vector<HNSWIndex::Slot> HNSWIndex::selectNeighbors(std::vector<Candidate> candidates, int limit) const
{
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) { return a.distance < b.distance; });
    std::vector<Slot> selected;
    for (const Candidate& candidate : candidates) {
        if (selected.size() >= static_cast<size_t>(limit))
            break;
        if (!isPresent(candidate.slot))
            continue;
        const std::vector<uint8_t>& bits = m_nodes[candidate.slot].code.bits;
        const bool crowded = std::any_of(selected.begin(), selected.end(), [&](Slot chosen) {
            const std::vector<uint8_t>& chosenBits = m_nodes[chosen].code.bits;
            return chosenBits.size() == bits.size() && acceleratedistance::hamming(bits, chosenBits) < candidate.distance;
        });
        if (!crowded)
            selected.push_back(candidate.slot);
    }
    return selected;
}

void HNSWIndex::addEdge(Slot from, Slot to, int layer)
{
    if (from == to || !isPresent(from) || !isPresent(to))
        return;
    if (!hasLayer(from, layer))
        return;
    const std::span<const Slot> list = neighborsOf(from, layer);
    if (std::find(list.begin(), list.end(), to) != list.end())
        return;
    if (layer > 0) {
        m_nodes[from].upperNeighbors[static_cast<size_t>(layer) - 1].push_back(to);
        return;
    }
    // Room for one edge over the limit, which the prune after it removes.
    Slot* block = layer0Block(from);
    if (block[0] < m_layer0Stride - 1)
        block[1 + block[0]++] = to;
}

void HNSWIndex::pruneNeighbors(Slot slot, int layer, int limit)
{
    if (!hasLayer(slot, layer))
        return;
    const Node& node = m_nodes[slot];
    const std::span<const Slot> list = neighborsOf(slot, layer);
    if (list.size() <= static_cast<size_t>(limit))
        return;
    std::vector<Candidate> candidates;
    candidates.reserve(list.size());
    for (Slot neighbor : list) {
        if (!isLive(neighbor))
            continue;
        candidates.push_back({ distance(node.code.bits, neighbor), neighbor });
    }
    setNeighbors(slot, layer, selectNeighbors(std::move(candidates), limit));
}

// The list must fit the layer's limit.
void HNSWIndex::setNeighbors(Slot slot, int layer, std::span<const Slot> list)
{
    if (layer > 0) {
        m_nodes[slot].upperNeighbors[static_cast<size_t>(layer) - 1].assign(list.begin(), list.end());
        return;
    }
    Slot* block = layer0Block(slot);
    block[0] = static_cast<Slot>(list.size());
    std::copy(list.begin(), list.end(), block + 1);
}

void HNSWIndex::clearNeighbors(Slot slot, int level)
{
    layer0Block(slot)[0] = 0;
    m_nodes[slot].upperNeighbors.assign(static_cast<size_t>(std::max(level, 0)), {});
}

void HNSWIndex::removeFromGraph(Slot slot)
{
    Node& node = m_nodes[slot];
    if (!isPresent(slot))
        return;
    for (int layer = 0; layer <= node.level; ++layer) {
        for (Slot neighbor : neighborsOf(slot, layer)) {
            if (!hasLayer(neighbor, layer))
                continue;
            std::vector<Slot> kept(neighborsOf(neighbor, layer).begin(), neighborsOf(neighbor, layer).end());
            std::erase(kept, slot);
            setNeighbors(neighbor, layer, kept);
        }
    }
    markAbsent(slot);
    clearNeighbors(slot, 0);
    node.code = {};
    if (m_enterPoint != slot)
        return;
    m_enterPoint.reset();
    m_enterPointLevel = -1;
    for (Slot other = 0; other < m_nodes.size(); ++other) {
        const Node& candidate = m_nodes[other];
        if (!isLive(other) || candidate.level <= m_enterPointLevel)
            continue;
        m_enterPoint = other;
        m_enterPointLevel = candidate.level;
    }
}

HNSWIndex::Slot HNSWIndex::storeNode(int64_t id, RaBitQCode code, int level)
{
    auto [found, added] = m_slots.try_emplace(id, static_cast<Slot>(m_nodes.size()));
    const Slot slot = found->second;
    if (added) {
        m_nodes.emplace_back();
        m_slotFlags.push_back(0);
        m_slotIds.push_back(id);
        m_layer0.resize(m_nodes.size() * m_layer0Stride, 0);
    }
    if (m_codeStride == 0)
        m_codeStride = code.bits.size();
    m_slotFlags[slot] = kPresentFlag;
    if (code.bits.size() == m_codeStride && m_codeStride > 0) {
        m_codeArena.resize(std::max(m_codeArena.size(), (static_cast<size_t>(slot) + 1) * m_codeStride));
        std::copy(code.bits.begin(), code.bits.end(), m_codeArena.begin() + static_cast<ptrdiff_t>(slot * m_codeStride));
        m_slotFlags[slot] |= kInArenaFlag;
    }
    Node& node = m_nodes[slot];
    node.code = std::move(code);
    node.level = level;
    clearNeighbors(slot, level);
    return slot;
}

void HNSWIndex::insert(int64_t id, RaBitQCode code)
{
    insert(id, std::move(code), {});
}

void HNSWIndex::insert(int64_t id, RaBitQCode code, std::span<const float> vector)
{
    std::unique_lock lock(m_mutex);
    const bool guided = !vector.empty() && vector.size() == code.bits.size() * kBitsPerByte
        && (m_codeStride == 0 || m_codeStride == code.bits.size());
    std::optional<QueryScorer> scorer;
    if (guided)
        scorer.emplace(vector);
    const int level = sampleLevel();
    if (auto existing = m_slots.find(id); existing != m_slots.end() && m_enterPoint)
        removeFromGraph(existing->second);
    if (!m_enterPoint) {
        m_enterPoint = storeNode(id, std::move(code), level);
        m_enterPointLevel = level;
        return;
    }

    Slot entry = *m_enterPoint;
    const int entryLevel = m_enterPointLevel;
    const auto guidedDistance = [&](Slot other) {
        if (!(m_slotFlags[other] & kInArenaFlag))
            return acceleratedistance::kIncomparableDistance;
        return scorer->distance(m_codeArena.data() + other * m_codeStride);
    };
    for (int layer = entryLevel; layer > level; --layer) {
        auto nearest = scorer ? searchLayer(guidedDistance, { &entry, 1 }, 1, layer) : searchLayer(code.bits, { &entry, 1 }, 1, layer);
        if (!nearest.empty())
            entry = nearest.front().slot;
    }

    const Slot slot = storeNode(id, std::move(code), level);
    std::vector<Slot> entries { entry };
    for (int layer = std::min(level, entryLevel); layer >= 0; --layer) {
        const std::vector<uint8_t>& bits = m_nodes[slot].code.bits;
        std::vector<Candidate> found = scorer ? searchLayer(guidedDistance, entries, m_efConstruction, layer)
                                             : searchLayer(bits, entries, m_efConstruction, layer);
        // The float query finds the better candidates; the edges are chosen
        // among them by code distance, the measure the graph keeps.
        if (scorer) {
            for (Candidate& candidate : found)
                candidate.distance = distance(bits, candidate.slot);
        }
        const std::vector<Slot> chosen = selectNeighbors(found, m_M);
        for (Slot neighbor : chosen) {
            addEdge(slot, neighbor, layer);
            addEdge(neighbor, slot, layer);
        }
        const int limit = layer == 0 ? m_maxNeighbors0 : m_maxNeighbors;
        for (Slot neighbor : chosen)
            pruneNeighbors(neighbor, layer, limit);
        entries.clear();
        for (const Candidate& candidate : found)
            entries.push_back(candidate.slot);
    }

    if (level > entryLevel) {
        m_enterPoint = slot;
        m_enterPointLevel = level;
    }
}

void HNSWIndex::remove(int64_t id)
{
    std::unique_lock lock(m_mutex);
    auto found = m_slots.find(id);
    if (found != m_slots.end() && isPresent(found->second))
        m_slotFlags[found->second] |= kTombstonedFlag;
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
    auto hits = searchLocked(
        [&](Slot slot) {
            if (!(m_slotFlags[slot] & kInArenaFlag))
                return acceleratedistance::kIncomparableDistance;
            return scorer.rank(m_codeArena.data() + slot * m_codeStride);
        },
        topK, ef, exactDistances ? &exactDistances : nullptr);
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

HNSWSnapshot HNSWIndex::snapshot() const
{
    std::shared_lock lock(m_mutex);
    HNSWSnapshot snapshot;
    snapshot.M = m_M;
    snapshot.efConstruction = m_efConstruction;
    snapshot.efSearch = m_efSearch;
    if (m_enterPoint)
        snapshot.enterPointId = m_slotIds[*m_enterPoint];
    snapshot.enterPointLevel = m_enterPointLevel;
    snapshot.nodes.reserve(m_nodes.size());
    for (Slot slot = 0; slot < m_nodes.size(); ++slot) {
        if (!isPresent(slot))
            continue;
        const Node& node = m_nodes[slot];
        HNSWSnapshot::PersistedNode persisted { m_slotIds[slot], node.level, isTombstoned(slot), node.code.bits, node.code.normV, node.code.scale, {} };
        persisted.neighborsPerLevel.reserve(static_cast<size_t>(node.level) + 1);
        for (int layer = 0; layer <= node.level; ++layer) {
            const std::span<const Slot> list = neighborsOf(slot, layer);
            std::vector<int64_t>& ids = persisted.neighborsPerLevel.emplace_back();
            ids.reserve(list.size());
            for (Slot neighbor : list)
                ids.push_back(m_slotIds[neighbor]);
        }
        snapshot.nodes.push_back(std::move(persisted));
    }
    return snapshot;
}

Expected<std::unique_ptr<HNSWIndex>> HNSWIndex::restore(const HNSWSnapshot& snapshot)
{
    if (snapshot.version != HNSWSnapshot::kCurrentVersion)
        return fail("HNSW snapshot version " + std::to_string(snapshot.version) + " is not supported");
    KIV_TRY(checkM(snapshot.M));
    auto index = std::make_unique<HNSWIndex>(Passkey {}, snapshot.M, snapshot.efConstruction, snapshot.efSearch);
    KIV_TRY(index->adoptSnapshot(snapshot));
    return index;
}

// Checks every stored fact the graph walks rely on before trusting it, so a
// damaged file is refused instead of steering a search out of bounds or into
// an endless descent.
Expected<void> HNSWIndex::adoptSnapshot(const HNSWSnapshot& snapshot)
{
    const int maxLevel = highestLevel(m_levelMultiplier);
    // A later entry for the same id replaces an earlier one.
    std::unordered_map<int64_t, size_t> lastEntry;
    for (size_t i = 0; i < snapshot.nodes.size(); ++i) {
        const HNSWSnapshot::PersistedNode& persisted = snapshot.nodes[i];
        if (persisted.level < 0 || persisted.level > maxLevel)
            return fail("HNSW snapshot node " + std::to_string(persisted.id) + " has level " + std::to_string(persisted.level)
                + ", outside 0 to " + std::to_string(maxLevel));
        storeNode(persisted.id, RaBitQCode { persisted.bits, persisted.normV, persisted.scale }, persisted.level);
        lastEntry[persisted.id] = i;
    }
    for (size_t i = 0; i < snapshot.nodes.size(); ++i) {
        const HNSWSnapshot::PersistedNode& persisted = snapshot.nodes[i];
        if (lastEntry.at(persisted.id) != i)
            continue;
        const Slot slot = m_slots.at(persisted.id);
        Node& node = m_nodes[slot];
        if (persisted.tombstoned)
            m_slotFlags[slot] |= kTombstonedFlag;
        const size_t layers = std::min(persisted.neighborsPerLevel.size(), static_cast<size_t>(node.level) + 1);
        for (size_t layer = 0; layer < layers; ++layer) {
            const std::vector<int64_t>& ids = persisted.neighborsPerLevel[layer];
            const size_t limit = static_cast<size_t>(layer == 0 ? m_maxNeighbors0 : m_maxNeighbors);
            if (ids.size() > limit)
                return fail("HNSW snapshot node " + std::to_string(persisted.id) + " has more than " + std::to_string(limit)
                    + " neighbours on layer " + std::to_string(layer));
            std::vector<Slot> list;
            for (int64_t id : ids) {
                auto neighbor = m_slots.find(id);
                if (neighbor == m_slots.end())
                    return fail("HNSW snapshot node " + std::to_string(persisted.id) + " names unknown neighbour " + std::to_string(id));
                if (id == persisted.id)
                    return fail("HNSW snapshot node " + std::to_string(persisted.id) + " lists itself as a neighbour");
                if (std::find(list.begin(), list.end(), neighbor->second) != list.end())
                    return fail("HNSW snapshot node " + std::to_string(persisted.id) + " lists neighbour " + std::to_string(id) + " twice");
                list.push_back(neighbor->second);
            }
            setNeighbors(slot, static_cast<int>(layer), list);
        }
    }
    if (!snapshot.enterPointId) {
        if (snapshot.enterPointLevel != -1)
            return fail("HNSW snapshot has no entry point but an entry level of " + std::to_string(snapshot.enterPointLevel));
        return {};
    }
    auto entry = m_slots.find(*snapshot.enterPointId);
    if (entry == m_slots.end())
        return fail("HNSW snapshot entry point " + std::to_string(*snapshot.enterPointId) + " is not a node");
    if (m_nodes[entry->second].level != snapshot.enterPointLevel)
        return fail("HNSW snapshot entry level " + std::to_string(snapshot.enterPointLevel) + " differs from its node's level");
    m_enterPoint = entry->second;
    m_enterPointLevel = snapshot.enterPointLevel;
    return {};
}

} // namespace kiv::vectorindex
