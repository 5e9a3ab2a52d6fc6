#pragma once

#include "KivBase/Error.h"
#include "KivVectorIndex/HNSWSnapshot.h"
#include "KivVectorIndex/RaBitQCode.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <shared_mutex>
#include <span>
#include <unordered_map>
#include <vector>

namespace kiv::vectorindex {

struct HNSWHit {
    int64_t id { 0 };
    // Hamming distance between the query's bits and the node's.
    int64_t distance { 0 };

    bool operator==(const HNSWHit&) const = default;
};

// A hierarchical navigable small-world graph over 1-bit codes, keyed by
// 64-bit ids, with Hamming distance between codes. Callers keep the float
// vectors beside it and rescore its candidates. Every call runs under one
// reader-writer lock: searches run side by side, an insert or removal alone.
class HNSWIndex {
public:
    static constexpr int kMinimumM = 4;
    // Far above any useful graph degree; keeps 2 * M and the per-node
    // allocations of a damaged snapshot bounded (each node reserves room for
    // 2 * M + 1 bottom-layer edges).
    static constexpr int kMaximumM = 512;

    // An empty index. efConstruction is raised to at least M and efSearch to
    // at least 1; an M outside [kMinimumM, kMaximumM] is refused.
    static Expected<std::unique_ptr<HNSWIndex>> create(int M, int efConstruction, int efSearch);

    // Rebuilds an index from a snapshot. A snapshot of another version, or
    // one whose graph could not have been written by an index (levels out of
    // range, an entry point that is not a node or not at its level, neighbour
    // lists naming unknown ids, the node itself, an id twice, or more ids
    // than the layer allows) is refused, and the caller rebuilds from scratch.
    static Expected<std::unique_ptr<HNSWIndex>> restore(const HNSWSnapshot& snapshot);

    ~HNSWIndex();
    HNSWIndex(const HNSWIndex&) = delete;
    HNSWIndex& operator=(const HNSWIndex&) = delete;

    int M() const { return m_M; }
    int efConstruction() const { return m_efConstruction; }
    int efSearch() const;
    // Stored as given, without clamping.
    void setEfSearch(int efSearch);

    // Nodes that are not tombstoned.
    int count() const;
    // True exactly when there is no entry point.
    bool isEmpty() const;

    // Adds the node, or replaces the node already stored under `id` together
    // with its edges.
    void insert(int64_t id, RaBitQCode code);
    // The same, with the node's (normalised) float vector guiding the search
    // for its neighbours as a float query does; only the code is kept.
    void insert(int64_t id, RaBitQCode code, std::span<const float> vector);
    // Soft delete: the node keeps routing searches but is never returned.
    // An unknown id is ignored.
    void remove(int64_t id);

    // Up to topK live nodes, nearest first. The bottom layer is searched with
    // a breadth of max(ef or efSearch, topK). A negative topK gives nothing.
    std::vector<HNSWHit> search(const RaBitQCode& query, int topK, std::optional<int> ef = std::nullopt);
    // The same walk with the query kept at a finer grain than the codes: each
    // node is ranked by the inner product of its ±1 code with the query
    // rounded to 16 levels, which orders neighbours far more faithfully than
    // the Hamming distance between two codes. The query must have 8 × code
    // bytes components (normalised by the caller); any other length gives
    // nothing. Hit distances are that product negated and scaled by 2^20,
    // so nearer still means smaller.
    std::vector<HNSWHit> search(std::span<const float> query, int topK, std::optional<int> ef = std::nullopt);
    // Ranks the whole final beam (ef wide) by the caller's exact distance
    // (smaller is nearer; the caller keeps the float vectors) before cutting
    // it to topK, so the 1-bit estimate only has to bring the true neighbours
    // into the beam, not into its first topK places. Hit distances are the
    // exact ones scaled by 2^20.
    using ExactDistance = std::function<double(int64_t id)>;
    std::vector<HNSWHit> search(std::span<const float> query, int topK, std::optional<int> ef, const ExactDistance& exactDistance);
    // The same with the whole beam's exact distances asked at once
    // (distances[i] for ids[i]), so the caller can overlap the reads of the
    // float vectors instead of waiting on memory for each in turn.
    using ExactDistances = std::function<void(std::span<const int64_t> ids, std::span<double> distances)>;
    std::vector<HNSWHit> search(std::span<const float> query, int topK, std::optional<int> ef, const ExactDistances& exactDistances);

    HNSWSnapshot snapshot() const;

private:
    using Slot = uint32_t;
    struct Node;
    struct Candidate;

    struct Passkey {
    };

public:
    HNSWIndex(Passkey, int M, int efConstruction, int efSearch);

private:
    int64_t distance(const std::vector<uint8_t>& query, Slot slot) const;
    bool isPresent(Slot slot) const;
    // Present and not tombstoned.
    bool isLive(Slot slot) const;
    bool isTombstoned(Slot slot) const;
    void prefetchCode(Slot slot) const;
    void prefetchLayer0Block(Slot slot) const;
    bool hasLayer(Slot slot, int layer) const;
    Slot* layer0Block(Slot slot);
    std::span<const Slot> neighborsOf(Slot slot, int layer) const;
    void setNeighbors(Slot slot, int layer, std::span<const Slot> list);
    void clearNeighbors(Slot slot, int level);
    void markAbsent(Slot slot);
    template <typename Distance>
    std::vector<Candidate> searchLayer(const Distance& distanceTo, std::span<const Slot> entryPoints, int ef, int layer) const;
    std::vector<Candidate> searchLayer(const std::vector<uint8_t>& query, std::span<const Slot> entryPoints, int ef, int layer) const;
    template <typename Distance>
    std::vector<HNSWHit> searchLocked(const Distance& distanceTo, int topK, std::optional<int> ef, const ExactDistances* exactDistances = nullptr) const;
    std::vector<Slot> selectNeighbors(std::vector<Candidate> candidates, int limit) const;
    void addEdge(Slot from, Slot to, int layer);
    void pruneNeighbors(Slot slot, int layer, int limit);
    void removeFromGraph(Slot slot);
    Slot storeNode(int64_t id, RaBitQCode code, int level);
    int sampleLevel();
    Expected<void> adoptSnapshot(const HNSWSnapshot& snapshot);

    // Searches on many threads take the lock at once, and each one writes
    // its line; the graph's own fields start on the next line, so a search's
    // reads of them do not miss every time another search locks or unlocks.
    static constexpr size_t kCacheLineBytes = 64;
    alignas(kCacheLineBytes) mutable std::shared_mutex m_mutex;
    alignas(kCacheLineBytes) const int m_M;
    const int m_maxNeighbors;
    const int m_maxNeighbors0;
    // Bottom-layer lists of every slot side by side: a count, then room for
    // one edge over the limit (added just before the prune that removes it),
    // so a search reads a node's list in one run instead of chasing pointers.
    const size_t m_layer0Stride;
    const int m_efConstruction;
    int m_efSearch;
    const double m_levelMultiplier;
    // Nodes live in slots so edges are plain indexes; an id keeps its slot
    // for the life of the index, even while it is being re-inserted.
    std::vector<Node> m_nodes;
    std::vector<Slot> m_layer0;
    std::unordered_map<int64_t, Slot> m_slots;
    // Per slot: whether the node is present, whether it is tombstoned, and
    // whether its bits are also in m_codeArena. Kept apart from the nodes so
    // the hot loop reads packed bytes.
    std::vector<uint8_t> m_slotFlags;
    // Each slot's id, packed for the same reason.
    std::vector<int64_t> m_slotIds;
    // Codes of the common length side by side, slot after slot, so a distance
    // reads one contiguous run instead of chasing each node's own buffer.
    std::vector<uint8_t> m_codeArena;
    size_t m_codeStride { 0 };
    std::optional<Slot> m_enterPoint;
    int m_enterPointLevel { -1 };
    std::mt19937_64 m_rng;
};

} // namespace kiv::vectorindex
