/*
 * Builds an empty index and answers the small questions about its state. create checks M before
 * constructing, since the constructor does not, and the constructor derives the edge limits,
 * bottom-layer stride and level multiplier from it. The read calls share the lock and setEfSearch
 * takes it alone, while sampleLevel takes none and needs its caller to hold it.
 */
#include "KivVectorIndex/HNSWIndex.h"

#include "KivVectorIndex/HNSWGraph.h"

namespace kiv::vectorindex {

// With M = 16 the bottom layer allows 32 edges and the stride is 34: a count, those 32 and one
// spare.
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

int HNSWIndex::sampleLevel()
{
    // An integer k in [1, 2^52] scaled by 2^-52 gives u in the closed range
    // [2^-52, 1] with uniform spacing.
    std::uniform_int_distribution<uint64_t> draw(1, uint64_t { 1 } << kLevelDrawBits);
    const double u = std::ldexp(static_cast<double>(draw(m_rng)), -kLevelDrawBits);
    return levelFor(u, m_levelMultiplier);
}

} // namespace kiv::vectorindex
