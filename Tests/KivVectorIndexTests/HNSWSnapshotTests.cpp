/*
 * Checks that an index survives the trip through its snapshot, JSON and CBOR, and that damaged
 * input is refused with a telling error. buildIndex makes a graph with tombstones, toJSON turns
 * its snapshot into keyed form, and restoreFromBytes runs the way back through fromJSON and
 * HNSWIndex::restore. Those two share the checking: a snapshot may fail while its fields are read
 * or later, when the graph is put together.
 */
#include "KivVectorIndex/HNSWIndex.h"
#include "KivVectorIndex/HNSWSnapshot.h"

#include "VectorTestData.h"

#include <gtest/gtest.h>

#include <functional>

namespace kiv::vectorindex {
namespace {

using test::randomCode;

// The code at position i belongs to id 1000 + i. Codes of removed nodes stay in the list, so they
// can still serve as queries.
struct Fixture {
    std::unique_ptr<HNSWIndex> index;
    std::vector<RaBitQCode> codes;
};

// Tombstones every ninth node so that snapshots carry removed nodes as well: 400 nodes leave 355
// live ones.
Fixture buildIndex(int nodes, uint64_t seed)
{
    auto created = HNSWIndex::create(8, 32, 24);
    EXPECT_TRUE(created);
    Fixture fixture { std::move(*created), {} };
    std::mt19937_64 rng(seed);
    for (int64_t id = 0; id < nodes; ++id) {
        fixture.codes.push_back(randomCode(rng, 96));
        fixture.index->insert(1000 + id, fixture.codes.back());
    }
    for (int64_t id = 0; id < nodes; id += 9)
        fixture.index->remove(1000 + id);
    return fixture;
}

// Through the byte form a caller would keep on disk, and back.
Expected<std::unique_ptr<HNSWIndex>> restoreFromBytes(const std::vector<uint8_t>& bytes)
{
    // The flags ask for strict parsing, which rejects trailing bytes, and for a discarded value in
    // place of an exception.
    const nlohmann::json decoded = nlohmann::json::from_cbor(bytes, true, false);
    if (decoded.is_discarded())
        return fail("unreadable");
    auto snapshot = KIV_TRY(HNSWSnapshot::fromJSON(decoded));
    return HNSWIndex::restore(snapshot);
}

TEST(HNSWSnapshotTest, RestoredIndexGivesTheSameHitsAndState)
{
    Fixture fixture = buildIndex(400, 2);
    // A value that create would raise to 1 shows that the snapshot records the setting as it
    // stands.
    fixture.index->setEfSearch(0);
    const HNSWSnapshot original = fixture.index->snapshot();
    EXPECT_EQ(original.version, 1);
    EXPECT_EQ(original.efSearch, 0);

    auto restored = restoreFromBytes(nlohmann::json::to_cbor(original.toJSON()));
    ASSERT_TRUE(restored) << restored.error().message;
    HNSWIndex& copy = **restored;
    // efSearch is clamped again on the way in, as a new index would be.
    EXPECT_EQ(copy.efSearch(), 1);
    // The setting is part of the snapshot, so it has to return to 0 before the two can compare
    // equal.
    copy.setEfSearch(0);

    HNSWSnapshot again = copy.snapshot();
    EXPECT_EQ(again, original);
    EXPECT_EQ(copy.count(), fixture.index->count());
    // Steps of 13 also reach removed nodes, such as positions 0 and 117, so both graphs must skip
    // the same tombstones.
    for (size_t q = 0; q < fixture.codes.size(); q += 13) {
        EXPECT_EQ(copy.search(fixture.codes[q], 10, 30), fixture.index->search(fixture.codes[q], 10, 30)) << q;
    }
    // The restored graph keeps growing like the original.
    std::mt19937_64 rng(99);
    const RaBitQCode extra = randomCode(rng, 96);
    // Ids in the fixture start at 1000, so 5 adds a node instead of moving one.
    copy.insert(5, extra);
    EXPECT_EQ(copy.search(extra, 1, 32).front(), (HNSWHit { 5, 0 }));
}

TEST(HNSWSnapshotTest, KeyedFormOfAnEmptyAndAPaddedGraph)
{
    auto empty = HNSWIndex::create(32, 10, 0);
    ASSERT_TRUE(empty);
    const nlohmann::json coded = (*empty)->snapshot().toJSON();
    // The keys come out in alphabetical order because nlohmann's default object sorts them. An
    // empty graph leaves out enterPointId and gives -1 as the level.
    EXPECT_EQ(coded.dump(), R"({"M":32,"efConstruction":32,"efSearch":1,"enterPointLevel":-1,"nodes":[],"version":1})");
    auto restoredEmpty = HNSWIndex::restore(*HNSWSnapshot::fromJSON(coded));
    ASSERT_TRUE(restoredEmpty);
    EXPECT_TRUE((*restoredEmpty)->isEmpty());

    // Missing layers are padded with empty lists and extra ones cut.
    HNSWSnapshot snapshot;
    snapshot.M = 4;
    snapshot.enterPointId = 1;
    snapshot.enterPointLevel = 1;
    // Node 1 has level 1 but a single list, so one is missing. Node 2 has level 0 but two lists,
    // so the second is surplus.
    snapshot.nodes = {
        { 1, 1, false, { 0x01 }, 1.0f, 0.35f, { { 2 } } },
        { 2, 0, false, { 0x03 }, 1.0f, 0.35f, { { 1 }, { 1 } } },
    };
    auto restored = HNSWIndex::restore(snapshot);
    ASSERT_TRUE(restored) << restored.error().message;
    const HNSWSnapshot fixed = (*restored)->snapshot();
    EXPECT_EQ(fixed.nodes[0].neighborsPerLevel, (std::vector<std::vector<int64_t>> { { 2 }, {} }));
    EXPECT_EQ(fixed.nodes[1].neighborsPerLevel, (std::vector<std::vector<int64_t>> { { 1 } }));
    // The codes 0x03 and 0x01 differ in one bit, hence distance 1 for node 1. Finding both nodes
    // shows that the repaired links can be walked.
    EXPECT_EQ((*restored)->search(RaBitQCode { { 0x03 }, 1, 1 }, 2), (std::vector<HNSWHit> { { 2, 0 }, { 1, 1 } }));
}

TEST(HNSWSnapshotTest, DamagedSnapshotsAreRefused)
{
    Fixture fixture = buildIndex(60, 4);
    const nlohmann::json good = fixture.index->snapshot().toJSON();
    const int64_t entry = good["enterPointId"].get<int64_t>();
    // Returns a reference into the given JSON so that a case can change the node in place. The
    // throw makes a missing node fail the test instead of leaving the damage undone.
    auto nodeAt = [](nlohmann::json& snapshot, int64_t id) -> nlohmann::json& {
        for (nlohmann::json& node : snapshot["nodes"])
            if (node["id"] == id)
                return node;
        throw std::logic_error("no such node");
    };
    // Looks for a node that has links on layer 0, as a damaged copy of an empty list would not
    // test duplicates.
    auto firstNeighbourList = [](nlohmann::json& snapshot) -> nlohmann::json& {
        for (nlohmann::json& node : snapshot["nodes"])
            if (!node["neighborsPerLevel"][0].empty())
                return node["neighborsPerLevel"][0];
        throw std::logic_error("no edges");
    };
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> damage;
        // A word the refusal must contain, so each case fails for its own reason.
        const char* reason;
    };
    // The early cases break single fields, which reading alone can notice. The later ones leave
    // well-formed JSON whose graph contradicts itself, such as an entry level one above its node's
    // or links to ids that were cut away with the last 30 nodes.
    const std::vector<Case> cases {
        { "version 2", [](nlohmann::json& s) { s["version"] = 2; }, "version 2" },
        { "M below four", [](nlohmann::json& s) { s["M"] = 3; }, "M 3" },
        { "M absurd", [](nlohmann::json& s) { s["M"] = 1 << 30; }, "outside 4" },
        { "nodes missing", [](nlohmann::json& s) { s.erase("nodes"); }, "\"nodes\"" },
        { "level missing", [](nlohmann::json& s) { s["nodes"][0].erase("level"); }, "\"level\"" },
        { "bits not binary", [](nlohmann::json& s) { s["nodes"][0]["bits"] = nlohmann::json::array({ 1, 2 }); }, "binary" },
        { "level a float", [](nlohmann::json& s) { s["nodes"][0]["level"] = 0.5; }, "not an integer" },
        { "level beyond any draw", [](nlohmann::json& s) { s["nodes"][0]["level"] = 200; }, "level 200" },
        { "level negative", [](nlohmann::json& s) { s["nodes"][0]["level"] = -1; }, "level -1" },
        { "id out of range", [](nlohmann::json& s) { s["nodes"][0]["id"] = UINT64_MAX; }, "\"id\"" },
        { "entry point unknown", [](nlohmann::json& s) { s["enterPointId"] = 77777; }, "77777" },
        { "entry level huge", [](nlohmann::json& s) { s["enterPointLevel"] = 2000000000; }, "entry level" },
        { "entry level off its node", [&](nlohmann::json& s) { s["enterPointLevel"] = nodeAt(s, entry)["level"].get<int>() + 1; }, "entry level" },
        { "entry absent with a level", [](nlohmann::json& s) { s.erase("enterPointId"); }, "no entry point" },
        { "neighbour unknown", [&](nlohmann::json& s) { firstNeighbourList(s).push_back(123456); }, "123456" },
        { "neighbour is itself", [](nlohmann::json& s) { s["nodes"][3]["neighborsPerLevel"][0].push_back(s["nodes"][3]["id"]); }, "itself" },
        { "neighbour twice", [&](nlohmann::json& s) {
             // Repeating the first neighbour keeps the id known and foreign to the node, so only
             // the duplicate rule is broken.
             nlohmann::json& list = firstNeighbourList(s);
             list.push_back(list[0]);
         }, "twice" },
        { "too many neighbours", [](nlohmann::json& s) {
             // With M at 8, layer 0 may hold 16 links. The loop stops at 17, one too many, and
             // starts from the second node so that the list contains neither its owner nor a
             // duplicate.
             nlohmann::json& list = s["nodes"][0]["neighborsPerLevel"][0];
             list = nlohmann::json::array();
             for (size_t i = 1; i < s["nodes"].size() && list.size() <= 16; ++i)
                 list.push_back(s["nodes"][i]["id"]);
         }, "more than 16" },
        { "nodes cut short", [](nlohmann::json& s) { s["nodes"].erase(s["nodes"].begin() + 30, s["nodes"].end()); }, "unknown neighbour" },
    };
    for (const Case& c : cases) {
        // A fresh copy keeps the damage of one case out of the next.
        nlohmann::json damaged = good;
        c.damage(damaged);
        auto snapshot = HNSWSnapshot::fromJSON(damaged);
        // Brings both stages into one result, so a case need not say whether reading or restoring
        // refuses it.
        const Expected<std::unique_ptr<HNSWIndex>> restored = snapshot ? HNSWIndex::restore(*snapshot) : std::unexpected(snapshot.error());
        ASSERT_FALSE(restored) << c.name;
        // Looking for the reason guards against a case passing because some other check happened
        // to refuse it.
        EXPECT_NE(restored.error().message.find(c.reason), std::string::npos) << c.name << ": " << restored.error().message;
    }
}

TEST(HNSWSnapshotTest, TruncatedBytesAreRefused)
{
    Fixture fixture = buildIndex(40, 6);
    const std::vector<uint8_t> bytes = nlohmann::json::to_cbor(fixture.index->snapshot().toJSON());
    // The whole bytes must restore first, or the refusals below would prove nothing about
    // truncation.
    ASSERT_TRUE(restoreFromBytes(bytes));
    // The cuts run from no bytes at all to all but the last one. CBOR states its lengths up front,
    // so even one missing byte leaves a value incomplete.
    for (size_t keep : { size_t { 0 }, size_t { 1 }, bytes.size() / 3, bytes.size() / 2, bytes.size() - 1 }) {
        const std::vector<uint8_t> truncated(bytes.begin(), bytes.begin() + keep);
        EXPECT_FALSE(restoreFromBytes(truncated)) << keep;
    }
}

} // namespace
} // namespace kiv::vectorindex
