/*
 * Turns the index into a snapshot and back. snapshot writes edges and the entry point as ids
 * rather than slots, because restoring numbers the slots afresh. restore checks the version and M,
 * builds an empty index and has adoptSnapshot fill it in two passes: all nodes first, then
 * tombstones and edges, with the entry point set last. On a failed check the half-filled index is
 * dropped, so the caller gets either a complete index or an error.
 */
#include "KivVectorIndex/HNSWIndex.h"

#include "KivVectorIndex/HNSWGraph.h"

namespace kiv::vectorindex {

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
        // A node of level 2 gets three lists, the bottom layer's first.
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
    // M is checked here because the constructor does not check it, though it does clamp the two
    // breadths again.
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
        // Storing all nodes first lets an edge name a node that comes later in the snapshot. It
        // also sizes the upper lists by level, which setNeighbors relies on below.
        storeNode(persisted.id, RaBitQCode { persisted.bits, persisted.normV, persisted.scale }, persisted.level);
        lastEntry[persisted.id] = i;
    }
    for (size_t i = 0; i < snapshot.nodes.size(); ++i) {
        const HNSWSnapshot::PersistedNode& persisted = snapshot.nodes[i];
        // With id 7 at positions 0 and 3, both share one slot and position 3 wins, so the
        // tombstone and edges of position 0 must not be applied.
        if (lastEntry.at(persisted.id) != i)
            continue;
        const Slot slot = m_slots.at(persisted.id);
        Node& node = m_nodes[slot];
        if (persisted.tombstoned)
            m_slotFlags[slot] |= kTombstonedFlag;
        // A level 1 node uses at most the first two lists; surplus lists are ignored and missing
        // ones leave their layers empty. Going past the level would index beyond the node's upper
        // lists.
        const size_t layers = std::min(persisted.neighborsPerLevel.size(), static_cast<size_t>(node.level) + 1);
        for (size_t layer = 0; layer < layers; ++layer) {
            const std::vector<int64_t>& ids = persisted.neighborsPerLevel[layer];
            const size_t limit = static_cast<size_t>(layer == 0 ? m_maxNeighbors0 : m_maxNeighbors);
            // setNeighbors does no bounds check, so a longer bottom list could run into the next
            // slot's block.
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
        // An index without an entry point keeps its level at -1, so another value here means the
        // two fields disagree.
        if (snapshot.enterPointLevel != -1)
            return fail("HNSW snapshot has no entry point but an entry level of " + std::to_string(snapshot.enterPointLevel));
        return {};
    }
    auto entry = m_slots.find(*snapshot.enterPointId);
    if (entry == m_slots.end())
        return fail("HNSW snapshot entry point " + std::to_string(*snapshot.enterPointId) + " is not a node");
    // Descents start at this level, so a higher one would begin on layers the node does not have,
    // and a lower one would leave its top layers unused.
    if (m_nodes[entry->second].level != snapshot.enterPointLevel)
        return fail("HNSW snapshot entry level " + std::to_string(snapshot.enterPointLevel) + " differs from its node's level");
    m_enterPoint = entry->second;
    m_enterPointLevel = snapshot.enterPointLevel;
    return {};
}

} // namespace kiv::vectorindex
