/*
 * Places a new node in the graph and keeps the edge lists within their limits. insert unlinks any
 * old node under the id, descends from the entry point to the new node's level, then on each layer
 * from there down searches for candidates, picks spread-out ones, links both ways and prunes
 * neighbours that overflowed. When a usable float vector is given, QueryScorer steers those
 * searches. The helpers take no lock and need their caller to have the index to itself.
 */
#include "KivVectorIndex/HNSWIndex.h"

#include "KivVectorIndex/HNSWGraph.h"

namespace kiv::vectorindex {

namespace {

constexpr size_t kByteValues = 256;

constexpr size_t kNibbleValues = 16;
constexpr size_t kBitsPerNibble = 4;
// Independent partial sums over the code bytes, so the table lookups are not
// chained one float addition after another.
constexpr size_t kTableLanes = 8;

// Scores codes against a float query, for the walks that place a new node:
// a node's inner product with the query
// is the sum of the components its bits select (up to a constant that is the
// same for every node). Where the processor has 512-bit vector masks the
// bits select straight from the query; elsewhere a per-query table holds,
// per code byte, the sum for each of its 256 values, kept in a per-thread
// buffer that later queries reuse.
class QueryScorer {
public:
    // Holds a bare pointer into the query, so the vector must outlive the scorer. The table lives
    // in one buffer per thread, so a second table-based scorer on the same thread would overwrite
    // the first one's sums.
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
            // Clearing the lowest set bit gives a smaller index, which is already filled. For
            // value 6 (binary 110), low[6] is low[4] plus components[1], that is components[2] +
            // components[1].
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

} // namespace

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
            // candidate.distance must be a code distance too, or this comparison mixes two scales.
            // A candidate 10 from the query is dropped when a chosen node is 7 from it, but kept
            // at exactly 10. Codes of different lengths never crowd each other.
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
    // With a stride of 34 the block takes entries while the count is below 33, so the last write
    // lands at index 33. A full block drops the edge instead of running into the next slot's
    // block.
    if (block[0] < m_layer0Stride - 1)
        block[1 + block[0]++] = to;
}

// Re-chooses an overfull list from the node's own point of view. The result can fall well under
// the limit, and a dropped neighbour keeps its edge to this node, so edges can become one-way.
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
        // Tombstoned neighbours lose their place here, but only once the list overflows; until
        // then they stay and route searches.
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
            // A copy is needed because neighborsOf views the storage that setNeighbors rewrites.
            std::vector<Slot> kept(neighborsOf(neighbor, layer).begin(), neighborsOf(neighbor, layer).end());
            std::erase(kept, slot);
            setNeighbors(neighbor, layer, kept);
        }
    }
    // Must come before the entry-point scan below, which would otherwise pick this slot again.
    markAbsent(slot);
    clearNeighbors(slot, 0);
    node.code = {};
    if (m_enterPoint != slot)
        return;
    m_enterPoint.reset();
    m_enterPointLevel = -1;
    // The highest live node takes over, the lowest slot winning a tie. With no live node left the
    // entry point stays empty, even if tombstoned nodes remain.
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
    // The first non-empty code fixes the arena's stride. A code of another length is kept only in
    // its node, without the arena flag.
    if (m_codeStride == 0)
        m_codeStride = code.bits.size();
    // Plain assignment, so a re-inserted id loses its tombstone and any old arena flag.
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
    // The scorer reads codes from the arena, so the new code must match the arena's stride as well
    // as the vector's length; otherwise the walks use code distance.
    const bool guided = !vector.empty() && vector.size() == code.bits.size() * kBitsPerByte
        && (m_codeStride == 0 || m_codeStride == code.bits.size());
    std::optional<QueryScorer> scorer;
    if (guided)
        scorer.emplace(vector);
    const int level = sampleLevel();
    // Unlink before the walk, so the old node is not found as its own replacement's neighbour.
    // This can move or clear the entry point, which is why that is read afterwards.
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
    // With an entry level of 3 and a new level of 1, layers 3 and 2 are walked with a breadth of 1
    // just to get closer, and layers 1 and 0 get edges.
    for (int layer = entryLevel; layer > level; --layer) {
        auto nearest = scorer ? searchLayer(guidedDistance, { &entry, 1 }, 1, layer) : searchLayer(code.bits, { &entry, 1 }, 1, layer);
        if (!nearest.empty())
            entry = nearest.front().slot;
    }

    // Comes after the descent, which reads code.bits before the move. It may also reallocate
    // m_nodes, so references to nodes are taken after it.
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
        // At most M are chosen on the bottom layer too, though its limit is 2 * M, so the new node
        // starts within its limit and only its neighbours need pruning.
        const std::vector<Slot> chosen = selectNeighbors(found, m_M);
        for (Slot neighbor : chosen) {
            addEdge(slot, neighbor, layer);
            addEdge(neighbor, slot, layer);
        }
        const int limit = layer == 0 ? m_maxNeighbors0 : m_maxNeighbors;
        for (Slot neighbor : chosen)
            pruneNeighbors(neighbor, layer, limit);
        // All the nodes found, not just the chosen ones, seed the next layer down.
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

} // namespace kiv::vectorindex
