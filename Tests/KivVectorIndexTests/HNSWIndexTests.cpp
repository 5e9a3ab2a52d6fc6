/*
 * Exercises an approximate nearest-neighbour graph over bit codes and checks its hits against
 * distances computed directly from the stored data. The tests build an index through makeIndex,
 * feed it codes from seeded generators and look at it from two sides: search gives ranked hits,
 * while snapshot exposes levels, neighbour lists and the entry point. Removal leaves tombstones
 * that search must skip, and inserting a known id replaces its node. Queries come as codes or as
 * floats, the latter with an optional callback giving exact distances. Recall is held to
 * thresholds because the graph search is approximate.
 */
#include "KivVectorIndex/HNSWIndex.h"

#include "KivVectorIndex/AccelerateDistance.h"
#include "KivVectorIndex/RaBitQ.h"
#include "VectorTestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <thread>
#include <set>
#include <unordered_map>

namespace kiv::vectorindex {
namespace {

using test::randomCode;

std::unique_ptr<HNSWIndex> makeIndex(int M = 32, int efConstruction = 200, int efSearch = 64)
{
    auto index = HNSWIndex::create(M, efConstruction, efSearch);
    EXPECT_TRUE(index) << index.error().message;
    // The dereferenced result is an lvalue and a unique_ptr cannot be copied, so the move is
    // needed to hand the index to the caller.
    return std::move(*index);
}

// The two float fields are the same for all codes made here, so tests that use it tell codes apart
// by their bits alone.
RaBitQCode byteCode(std::vector<uint8_t> bits)
{
    return RaBitQCode { std::move(bits), 1.0f, 0.125f };
}

// Drops order and distances for checks that care only about membership. A repeated id would
// collapse in the set, so callers check the hit count separately.
std::set<int64_t> idsOf(const std::vector<HNSWHit>& hits)
{
    std::set<int64_t> ids;
    for (const HNSWHit& hit : hits)
        ids.insert(hit.id);
    return ids;
}

TEST(HNSWIndexTest, ParametersAreClampedAndMBelowFourIsRefused)
{
    // An efConstruction of 10 is raised to M, giving 32, and an efSearch of 0 is raised to 1.
    auto index = makeIndex(32, 10, 0);
    EXPECT_EQ(index->M(), 32);
    EXPECT_EQ(index->efConstruction(), 32);
    EXPECT_EQ(index->efSearch(), 1);
    // The setter stores what it is given, unlike create, so 0 stays 0 here.
    index->setEfSearch(0);
    EXPECT_EQ(index->efSearch(), 0);

    // Three values lie below the lower bound of 4 and one lies just above the upper bound. The
    // error must quote the refused number.
    for (int badM : { 3, 0, -5, HNSWIndex::kMaximumM + 1 }) {
        auto refused = HNSWIndex::create(badM, 200, 64);
        ASSERT_FALSE(refused) << badM;
        EXPECT_NE(refused.error().message.find(std::to_string(badM)), std::string::npos) << refused.error().message;
    }
    // 4 is the smallest M accepted, and zero breadths are raised rather than refused.
    EXPECT_TRUE(HNSWIndex::create(4, 0, 0));
}

TEST(HNSWIndexTest, EmptyAndSingleNodeIndexes)
{
    auto index = makeIndex();
    const RaBitQCode code = byteCode({ 0x0F, 0xF0 });
    EXPECT_TRUE(index->isEmpty());
    EXPECT_EQ(index->count(), 0);
    EXPECT_TRUE(index->search(code, 10).empty());

    index->insert(7, code);
    EXPECT_FALSE(index->isEmpty());
    EXPECT_EQ(index->count(), 1);
    // The first node inserted has to become the entry point, or later searches would have nowhere
    // to start.
    EXPECT_EQ(index->snapshot().enterPointId, 7);
    // Asking for 10 hits from one node gives one, at distance 0 because the query equals its code.
    EXPECT_EQ(index->search(code, 10), (std::vector<HNSWHit> { { 7, 0 } }));
    // A topK of zero or less yields no hits even though a node matches exactly.
    EXPECT_TRUE(index->search(code, 0).empty());
    EXPECT_TRUE(index->search(code, -1).empty());

    // Unknown ids are ignored by remove.
    index->remove(99);
    EXPECT_EQ(index->count(), 1);
}

TEST(HNSWIndexTest, TombstonedNodesAreNeverReturned)
{
    auto index = makeIndex(8, 40, 16);
    std::mt19937_64 rng(11);
    std::vector<RaBitQCode> codes;
    for (int64_t id = 0; id < 300; ++id) {
        codes.push_back(randomCode(rng, 64));
        index->insert(id, codes.back());
    }
    for (int64_t id = 0; id < 300; id += 2)
        index->remove(id);
    // Id 0 is already tombstoned, so this second removal must not lower the count again: 300 less
    // 150 stays 150.
    index->remove(0);
    EXPECT_EQ(index->count(), 150);

    // Steps of 7 alternate between removed even ids and live odd ones. For an even id the closest
    // code in the graph is the tombstoned node itself, which is the hardest one to keep out of the
    // hits.
    for (int64_t id = 0; id < 300; id += 7) {
        const auto hits = index->search(codes[id], 50, 100);
        EXPECT_FALSE(hits.empty());
        for (const HNSWHit& hit : hits)
            EXPECT_EQ(hit.id % 2, 1) << "tombstoned " << hit.id << " returned";
        // Comparing with a strict less-than lets equal distances pass in either order.
        EXPECT_TRUE(std::is_sorted(hits.begin(), hits.end(), [](const HNSWHit& a, const HNSWHit& b) { return a.distance < b.distance; }));
    }

    // With every node tombstoned the graph still has its entry point but
    // finds nothing.
    for (int64_t id = 1; id < 300; id += 2)
        index->remove(id);
    // The count covers live nodes, while isEmpty looks at the graph itself, so the two disagree
    // once all 300 nodes are tombstones.
    EXPECT_EQ(index->count(), 0);
    EXPECT_FALSE(index->isEmpty());
    EXPECT_TRUE(index->search(codes[1], 10).empty());
}

TEST(HNSWIndexTest, BreadthIsTheLargerOfEfAndTopK)
{
    auto index = makeIndex(4, 8, 2);
    std::mt19937_64 rng(5);
    for (int64_t id = 0; id < 120; ++id)
        index->insert(id, randomCode(rng, 32));
    const RaBitQCode query = randomCode(rng, 32);
    // efSearch 2 alone could never give more than two hits.
    EXPECT_EQ(index->search(query, 50).size(), 50u);
    // An explicit breadth of 1 is widened to the 50 hits asked for, just as the index's own 2 is.
    EXPECT_EQ(index->search(query, 50, 1).size(), 50u);
    // The other way round, a beam of 100 is cut down to the single hit requested.
    EXPECT_EQ(index->search(query, 1, 100).size(), 1u);
    EXPECT_LE(index->search(query, 2).size(), 2u);
}

TEST(HNSWIndexTest, NeighbourListsKeepTheirLimitsAfterRandomInserts)
{
    const int M = 32;
    auto index = makeIndex(M, 64, 64);
    std::mt19937_64 rng(3);
    // Low-dimensional codes give many ties and crowded neighbourhoods, and
    // re-inserted ids exercise the hard removal.
    for (int64_t id = 0; id < 1500; ++id)
        index->insert(id % 1200, randomCode(rng, 24));
    const HNSWSnapshot snapshot = index->snapshot();
    // Ids wrap at 1200, so the last 300 of the 1500 inserts reuse ids 0 to 299. The graph must
    // hold 1200 nodes, not 1500.
    ASSERT_EQ(snapshot.nodes.size(), 1200u);

    std::unordered_map<int64_t, int> levels;
    // The levels are collected first so that neighbours can be looked up whatever the order of the
    // nodes.
    for (const auto& node : snapshot.nodes)
        levels[node.id] = node.level;
    size_t longestLayer0 = 0;
    for (const auto& node : snapshot.nodes) {
        // Layers count from 0, so a node of level 2 carries three lists.
        ASSERT_EQ(node.neighborsPerLevel.size(), static_cast<size_t>(node.level) + 1) << node.id;
        for (size_t layer = 0; layer < node.neighborsPerLevel.size(); ++layer) {
            const auto& list = node.neighborsPerLevel[layer];
            // Layer 0 may hold twice as many links as the layers above: 64 against 32 for this M.
            EXPECT_LE(list.size(), layer == 0 ? 2u * M : static_cast<size_t>(M)) << node.id << " layer " << layer;
            EXPECT_EQ(std::set<int64_t>(list.begin(), list.end()).size(), list.size()) << "duplicate in " << node.id;
            EXPECT_EQ(std::count(list.begin(), list.end(), node.id), 0) << node.id << " lists itself";
            // A neighbour missing from the map would be an edge left pointing at a node that a
            // re-insert took out.
            for (int64_t neighbor : list)
                EXPECT_TRUE(levels.contains(neighbor)) << neighbor;
            if (layer == 0)
                longestLayer0 = std::max(longestLayer0, list.size());
        }
    }
    // The layer-0 limit was actually reached, so pruning ran.
    EXPECT_GT(longestLayer0, static_cast<size_t>(M));
    ASSERT_TRUE(snapshot.enterPointId);
    EXPECT_EQ(snapshot.enterPointLevel, levels.at(*snapshot.enterPointId));
    // The descent starts at the top, so the entry point must sit on the highest level in use.
    // Levels are compared rather than ids because several nodes may share that level.
    EXPECT_EQ(snapshot.enterPointLevel, std::max_element(levels.begin(), levels.end(), [](auto& a, auto& b) { return a.second < b.second; })->second);
}

TEST(HNSWIndexTest, FindsTheExactNearestNeighboursOfMostQueries)
{
    auto index = makeIndex(16, 64, 64);
    std::mt19937_64 rng(21);
    std::vector<RaBitQCode> codes;
    for (int64_t id = 0; id < 2000; ++id) {
        codes.push_back(randomCode(rng, 256));
        index->insert(id, codes.back());
    }
    int selfFound = 0;
    int overlap = 0;
    const int queries = 100;
    for (int q = 0; q < queries; ++q) {
        // The queries are stored codes spread over the index, from id 0 up to 99 * 19 = 1881,
        // below the 2000 inserted.
        const RaBitQCode& query = codes[q * 19];
        const auto hits = index->search(query, 10);
        ASSERT_EQ(hits.size(), 10u);
        // Adds one when the query's own id comes first at distance 0.
        selfFound += hits.front() == HNSWHit { q * 19, 0 };
        // The exact tenth-nearest distance; any hit within it is a true neighbour.
        std::vector<int64_t> distances;
        for (const RaBitQCode& code : codes)
            distances.push_back(acceleratedistance::hamming(query.bits, code.bits));
        // Puts the tenth-smallest distance at index 9 without sorting the rest.
        std::nth_element(distances.begin(), distances.begin() + 9, distances.end());
        for (const HNSWHit& hit : hits) {
            EXPECT_EQ(hit.distance, acceleratedistance::hamming(query.bits, codes[hit.id].bits));
            // Hamming distances are whole numbers and often tie, so any hit as near as the tenth
            // counts, whichever id it has.
            overlap += hit.distance <= distances[9];
        }
    }
    // Two misses in 100 are allowed, and the next check wants 900 of the 1000 hits to be true
    // neighbours.
    EXPECT_GE(selfFound, 98);
    EXPECT_GE(overlap, queries * 10 * 9 / 10);
}

TEST(HNSWIndexTest, FloatQueriesWithAnExactBeamFindTrueNeighboursAndSearchSideBySide)
{
    auto index = makeIndex(16, 64, 64);
    std::mt19937_64 rng(5);
    std::vector<std::vector<float>> vectors;
    for (int64_t id = 0; id < 1500; ++id) {
        vectors.push_back(test::randomUnitVector(rng, 128));
        // The float vector goes in beside its code here, unlike in the tests that insert codes
        // alone.
        index->insert(id, rabitq::encode(vectors.back()), vectors.back());
    }
    // Half of a stored 128-component vector cannot be compared with the codes, and the answer is
    // an empty list.
    EXPECT_TRUE(index->search(std::span<const float>(vectors[0].data(), 64), 10).empty()) << "a query of another length";

    const auto answer = [&](int q) {
        const std::vector<float>& query = vectors[static_cast<size_t>(q) * 7];
        // Search ranks smaller values first, so the dot product is negated: a unit vector scores
        // about -1 against itself, and less similar ones score higher.
        const auto exact = [&](int64_t id) { return -static_cast<double>(acceleratedistance::dot(query, vectors[static_cast<size_t>(id)])); };
        // The arguments ask for 10 hits from a beam of 64, with the callback supplying the
        // distances.
        return index->search(std::span<const float>(query), 10, 64, exact);
    };
    const int queries = 100;
    std::vector<std::vector<HNSWHit>> alone;
    int trueNeighbours = 0;
    int quantisedNeighbours = 0;
    for (int q = 0; q < queries; ++q) {
        alone.push_back(answer(q));
        const auto& query = vectors[static_cast<size_t>(q) * 7];
        std::vector<float> dots;
        for (const auto& vector : vectors)
            dots.push_back(acceleratedistance::dot(query, vector));
        // Sorting by greater puts the tenth-largest dot product at index 9, the cut-off for a true
        // neighbour.
        std::nth_element(dots.begin(), dots.begin() + 9, dots.end(), std::greater {});
        ASSERT_EQ(alone.back().size(), 10u);
        EXPECT_EQ(alone.back().front().id, q * 7) << "a stored vector finds itself first";
        for (const HNSWHit& hit : alone.back())
            trueNeighbours += acceleratedistance::dot(query, vectors[static_cast<size_t>(hit.id)]) >= dots[9];
        // The same query reduced to its code, with no exact callback, gives the baseline that the
        // float form has to beat.
        for (const HNSWHit& hit : index->search(rabitq::encode(query), 10, 64))
            quantisedNeighbours += acceleratedistance::dot(query, vectors[static_cast<size_t>(hit.id)]) >= dots[9];
    }
    // Random 128-dimension vectors are the 1-bit codes' hardest case.
    EXPECT_GE(trueNeighbours, queries * 10 * 7 / 10);
    // The lead must exceed 100 over the 100 queries, which is more than one extra true neighbour
    // per query on average.
    EXPECT_GT(trueNeighbours, quantisedNeighbours + queries) << "float queries beat quantised ones by far";

    // All result slots exist before a thread starts. Each thread then writes only to its own row,
    // and no vector grows while it is shared.
    std::vector<std::vector<std::vector<HNSWHit>>> together(4, std::vector<std::vector<HNSWHit>>(queries));
    {
        // A jthread joins when destroyed, so leaving the enclosing block waits for all four before
        // their results are read.
        std::vector<std::jthread> threads;
        for (size_t t = 0; t < together.size(); ++t) {
            // The row number is captured by value because the loop changes it while the threads
            // run. The rest is shared by reference.
            threads.emplace_back([&, t] {
                for (int q = 0; q < queries; ++q)
                    together[t][static_cast<size_t>(q)] = answer(q);
            });
        }
    }
    for (const auto& run : together)
        EXPECT_EQ(run, alone) << "concurrent searches answer as a lone one does";

    // The whole-beam form ranks as the one-by-one form does, and is never
    // asked about a removed node.
    index->remove(7);
    // Query 1 is vector 7 itself, so the removed node would be its best candidate. The answers are
    // worked out afresh because those in alone date from before the removal.
    for (int q = 0; q < 20; ++q) {
        const std::vector<float>& query = vectors[static_cast<size_t>(q) * 7];
        bool askedAboutRemoved = false;
        // The two spans run in parallel: the callback must write to distances[i] the value for
        // ids[i].
        const auto beam = [&](std::span<const int64_t> ids, std::span<double> distances) {
            for (size_t i = 0; i < ids.size(); ++i) {
                askedAboutRemoved |= ids[i] == 7;
                distances[i] = -static_cast<double>(acceleratedistance::dot(query, vectors[static_cast<size_t>(ids[i])]));
            }
        };
        EXPECT_EQ(index->search(std::span<const float>(query), 10, 64, HNSWIndex::ExactDistances(beam)), answer(q)) << q;
        EXPECT_FALSE(askedAboutRemoved) << q;
    }
}

TEST(HNSWIndexTest, ReinsertingAnIdMovesTheNode)
{
    auto index = makeIndex(4, 16, 16);
    std::mt19937_64 rng(8);
    std::vector<RaBitQCode> codes;
    for (int64_t id = 0; id < 200; ++id) {
        codes.push_back(randomCode(rng, 64));
        index->insert(id, codes.back());
    }
    // Move the entry point and an ordinary node to codes nothing else has.
    const int64_t entry = *index->snapshot().enterPointId;
    // The second node must differ from the entry point, so 6 stands in when the entry is 5.
    const int64_t ordinary = entry == 5 ? 6 : 5;
    for (int64_t moved : { entry, ordinary }) {
        const RaBitQCode replacement = randomCode(rng, 64);
        index->insert(moved, replacement);
        // Replacing a node must leave the count at 200, neither adding one nor losing one.
        EXPECT_EQ(index->count(), 200);
        const auto hits = index->search(replacement, 1, 64);
        ASSERT_FALSE(hits.empty());
        EXPECT_EQ(hits.front(), (HNSWHit { moved, 0 }));
        // The codes vector still holds the old code. A hit at distance 0 would mean the node can
        // still be found at its former place.
        const auto old = index->search(codes[moved], 5, 64);
        EXPECT_FALSE(std::any_of(old.begin(), old.end(), [](const HNSWHit& hit) { return hit.distance == 0; }));
    }
    // Re-inserting the only node keeps it as the entry point.
    auto single = makeIndex();
    single->insert(1, byteCode({ 1 }));
    single->insert(1, byteCode({ 3 }));
    // The old code 1 differs from 3 in one bit, so distance 0 shows that the new code took over.
    EXPECT_EQ(single->search(byteCode({ 3 }), 5), (std::vector<HNSWHit> { { 1, 0 } }));
    EXPECT_EQ(single->count(), 1);
}

// Three code bytes: the query's planes are built sixteen components at a time
// and then one byte alone, and a float query must weigh both parts.
TEST(HNSWIndexTest, FloatQueriesWeighEveryComponent)
{
    constexpr size_t kDimension = 24;
    constexpr size_t kNodes = 8;
    // The distinguishing components lie in the first byte, then in the third, which is the byte
    // handled alone.
    for (size_t first : { size_t { 0 }, size_t { 16 } }) {
        // Node k differs from the others only in component first + k.
        const auto vectorOf = [&](size_t k) {
            std::vector<float> v(kDimension, 1.0f);
            // The components outside this group of eight are equal in all nodes. A search that
            // ignored the group would see eight ties and could not pick node k.
            for (size_t j = 0; j < kNodes; ++j)
                v[first + j] = j == k ? 1.0f : -1.0f;
            return acceleratedistance::l2Normalized(v);
        };
        auto index = makeIndex(4, 8, 8);
        for (size_t k = 0; k < kNodes; ++k)
            index->insert(static_cast<int64_t>(k), rabitq::encode(vectorOf(k)));
        for (size_t k = 0; k < kNodes; ++k) {
            const std::vector<float> query = vectorOf(k);
            const auto hits = index->search(std::span<const float>(query), 1);
            ASSERT_EQ(hits.size(), 1u);
            EXPECT_EQ(hits.front().id, static_cast<int64_t>(k)) << "components from " << first;
        }
    }
}

TEST(HNSWIndexTest, CodesOfAnotherLengthSortLast)
{
    auto index = makeIndex(4, 8, 8);
    index->insert(1, byteCode({ 0x00, 0x00 }));
    // A code of another length is accepted on insert and only matters when distances are compared.
    index->insert(2, byteCode({ 0x00, 0x00, 0x00 }));
    index->insert(3, byteCode({ 0x01, 0x00 }));
    index->insert(4, byteCode({ 0xFF, 0xFF }));
    const auto hits = index->search(byteCode({ 0x00, 0x00 }), 4);
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_EQ(idsOf(hits), (std::set<int64_t> { 1, 2, 3, 4 }));
    // From the two-byte query, ids 1, 3 and 4 lie at 0, 1 and 16 bits. Id 2 has no comparable
    // distance, so it gets the sentinel and sorts behind even the 16.
    EXPECT_EQ(hits.back(), (HNSWHit { 2, acceleratedistance::kIncomparableDistance }));
    EXPECT_EQ(hits.front(), (HNSWHit { 1, 0 }));

    // A query of the odd length finds the odd node first and the rest behind it.
    const auto odd = index->search(byteCode({ 0x00, 0x00, 0x00 }), 4);
    ASSERT_EQ(odd.size(), 4u);
    EXPECT_EQ(odd.front(), (HNSWHit { 2, 0 }));
    // Ids 1, 3 and 4 all tie at the sentinel now, so only the distance of the last hit is checked
    // and not its id.
    EXPECT_EQ(odd.back().distance, acceleratedistance::kIncomparableDistance);
}

} // namespace
} // namespace kiv::vectorindex
