#pragma once

// The graph index's own parts, shared by the files that build, search and
// store it: the node record, the slot flags, the per-thread search state and
// the layer search that both insertion and search walk with.

#include "KivVectorIndex/HNSWIndex.h"

#include "KivVectorIndex/AccelerateDistance.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace kiv::vectorindex {

struct HNSWIndex::Node {
    RaBitQCode code;
    int level { 0 };
    // One list per layer 1 ... level, in the order edges were added; layer 0
    // lives in the index's flat block.
    std::vector<std::vector<Slot>> upperNeighbors;
};

struct HNSWIndex::Candidate {
    int64_t distance { 0 };
    Slot slot { 0 };
};

namespace {

// Levels are drawn from u in [2^-52, 1], so no level exceeds
// -ln(2^-52) / ln(M); with M = 32 that is 10.
constexpr int kLevelDrawBits = 52;

inline double levelMultiplierFor(int M)
{
    return 1.0 / std::log(static_cast<double>(M));
}

inline int levelFor(double u, double levelMultiplier)
{
    return static_cast<int>(-std::log(u) * levelMultiplier);
}

inline int highestLevel(double levelMultiplier)
{
    return levelFor(std::ldexp(1.0, -kLevelDrawBits), levelMultiplier);
}

inline Expected<void> checkM(int M)
{
    if (M < HNSWIndex::kMinimumM || M > HNSWIndex::kMaximumM)
        return fail("HNSW graph degree M " + std::to_string(M) + " is outside " + std::to_string(HNSWIndex::kMinimumM)
            + " to " + std::to_string(HNSWIndex::kMaximumM));
    return {};
}

// A slot is absent while its id is between removal and re-insertion; edges
// that still name it are skipped.
constexpr uint8_t kPresentFlag = 1;
constexpr uint8_t kInArenaFlag = 2;
// Soft-deleted: still routes searches, never returned.
constexpr uint8_t kTombstonedFlag = 4;

constexpr size_t kCacheLine = 64;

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
    std::vector<int64_t> ranks;
    std::vector<const uint8_t*> codes;
};

[[maybe_unused]] thread_local SearchScratch t_scratch;

constexpr size_t kBitsPerByte = 8;
constexpr double kFloatDistanceScale = 1 << 20;

// Rounds half away from zero as std::llround does, without the library call
// it compiles to on the x86-64 baseline; |value| stays far below 2^52 here.
inline int64_t roundToInteger(double value)
{
    return value >= 0 ? static_cast<int64_t>(value + 0.5) : -static_cast<int64_t>(-value + 0.5);
}

} // namespace

inline bool HNSWIndex::isPresent(Slot slot) const
{
    return slot < m_slotFlags.size() && (m_slotFlags[slot] & kPresentFlag);
}

inline bool HNSWIndex::isLive(Slot slot) const
{
    return slot < m_slotFlags.size() && (m_slotFlags[slot] & (kPresentFlag | kTombstonedFlag)) == kPresentFlag;
}

inline bool HNSWIndex::isTombstoned(Slot slot) const
{
    return (m_slotFlags[slot] & kTombstonedFlag) != 0;
}

inline void HNSWIndex::markAbsent(Slot slot)
{
    m_slotFlags[slot] &= static_cast<uint8_t>(~kPresentFlag);
}

inline int64_t HNSWIndex::distance(const std::vector<uint8_t>& query, Slot slot) const
{
    if ((m_slotFlags[slot] & kInArenaFlag) && query.size() == m_codeStride)
        return acceleratedistance::hamming(query, { m_codeArena.data() + slot * m_codeStride, m_codeStride });
    return acceleratedistance::hamming(query, m_nodes[slot].code.bits);
}

inline void HNSWIndex::prefetchCode(Slot slot) const
{
    if (!(m_slotFlags[slot] & kInArenaFlag))
        return;
    const uint8_t* code = m_codeArena.data() + slot * m_codeStride;
    for (size_t offset = 0; offset < m_codeStride; offset += kCacheLine)
        __builtin_prefetch(code + offset);
    __builtin_prefetch(code + m_codeStride - 1);
}

inline void HNSWIndex::prefetchLayer0Block(Slot slot) const
{
    const char* block = reinterpret_cast<const char*>(m_layer0.data() + static_cast<size_t>(slot) * m_layer0Stride);
    const size_t bytes = m_layer0Stride * sizeof(Slot);
    for (size_t offset = 0; offset < bytes; offset += kCacheLine)
        __builtin_prefetch(block + offset);
}

inline bool HNSWIndex::hasLayer(Slot slot, int layer) const
{
    return isPresent(slot) && layer >= 0 && layer <= m_nodes[slot].level;
}

inline HNSWIndex::Slot* HNSWIndex::layer0Block(Slot slot)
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
    const auto reserveFresh = [&scratch](size_t count) {
        if (scratch.fresh.size() < count) {
            scratch.fresh.resize(count);
            scratch.ranks.resize(count);
            scratch.codes.resize(count);
        }
    };
    reserveFresh(m_layer0Stride);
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
        reserveFresh(neighbors.size());
        Slot* const fresh = scratch.fresh.data();
        int64_t* const ranks = scratch.ranks.data();
        size_t freshCount = 0;
        for (Slot neighbor : neighbors) {
            if (!firstVisit(neighbor) || !isPresent(neighbor))
                continue;
            fresh[freshCount++] = neighbor;
            prefetchCode(neighbor);
        }
        if constexpr (requires { distanceTo.rankAll(fresh, freshCount, ranks, scratch.codes.data()); }) {
            distanceTo.rankAll(fresh, freshCount, ranks, scratch.codes.data());
        } else {
            for (size_t i = 0; i < freshCount; ++i)
                ranks[i] = distanceTo(fresh[i]);
        }
        for (size_t i = 0; i < freshCount; ++i) {
            const Candidate found { ranks[i], fresh[i] };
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

} // namespace kiv::vectorindex
