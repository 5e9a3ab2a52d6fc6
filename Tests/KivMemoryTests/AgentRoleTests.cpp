/*
 * Pins down which sensitivity levels each agent role may read, how roles and levels convert to and
 * from raw values, and how a text and its category are classified. The remaining tests drive
 * VectorSearch: its entity index, its BM25 keyword index and the query preview. The entity index
 * answers a search only together with the list of entries handed in, so those tests build entries
 * with tagged(), rebuild the index from them and pass the same entries to the search again. Each
 * test builds its own data, so none depends on another having run.
 */
#include "KivMemory/Vector/AgentRole.h"
#include "KivMemory/Vector/VectorSearch.h"
#include "MemoryTestSupport.h"

#include <gtest/gtest.h>

namespace kiv::memory {
namespace {

TEST(AgentRoleTests, ReadMatrix)
{
    using enum MemorySensitivity;
    struct Row {
        AgentRole role;
        std::array<bool, 4> reads; // public, internal, sensitive, restricted
    };
    // Rights are not a threshold on the level: kolgar is refused sensitive but may read
    // restricted, while vello has it the other way round. A check such as "level <= limit" could
    // not reproduce this table.
    const std::vector<Row> matrix {
        { AgentRole::directUser, { true, true, true, true } },
        { AgentRole::vello, { true, true, true, false } },
        { AgentRole::kolgar, { true, true, false, true } },
        { AgentRole::drevn, { true, true, false, false } },
        { AgentRole::background, { true, true, false, false } },
        { AgentRole::sharedExport, { true, false, false, false } },
    };
    // A role added to allAgentRoles without a row here fails at this count.
    ASSERT_EQ(matrix.size(), allAgentRoles.size());
    for (const auto& row : matrix) {
        // The order must match the columns of Row::reads, because one index picks both the level
        // and the expected answer.
        const std::array<MemorySensitivity, 4> levels { public_, internal_, sensitive, restricted };
        for (size_t level = 0; level < levels.size(); ++level)
            EXPECT_EQ(canRead(row.role, levels[level]), row.reads[level]) << rawValue(row.role) << " reading level " << level;
    }
}

TEST(AgentRoleTests, RawValuesMatchExactly)
{
    for (auto role : allAgentRoles)
        EXPECT_EQ(agentRoleFromRaw(rawValue(role)), role);
    // Matching is case-sensitive, so a role name with different capitals gives no role instead of
    // the nearest one.
    EXPECT_FALSE(agentRoleFromRaw("Vello"));
    EXPECT_FALSE(agentRoleFromRaw("directuser"));
    EXPECT_EQ(auditTag(AgentRole::background), "role:background");
    // 3 is the highest raw level. Values on either side of the range give an empty result; they
    // are not clamped to a valid level.
    EXPECT_EQ(sensitivityFromRaw(3), MemorySensitivity::restricted);
    EXPECT_FALSE(sensitivityFromRaw(4));
    EXPECT_FALSE(sensitivityFromRaw(-1));
}

TEST(AgentRoleTests, SensitivityClassification)
{
    using enum MemorySensitivity;
    struct Case {
        const char* text;
        const char* category;
        MemorySensitivity expected;
    };
    // The category counts as much as the text: the password sentence is sensitive as identity but
    // internal_ as artifact, and the tabs sentence is public_ only as technical. Everyday phrases
    // are pinned at sensitive and restricted too, so a change to the matching that lowers them
    // shows up here.
    const std::vector<Case> cases {
        { "my password is hunter2", "identity", sensitive },
        { "my password is hunter2", "artifact", internal_ },
        { "Her SALARY went up", "fact", restricted },
        { "works with a partner firm", "fact", sensitive },
        { "for no particular reason", "fact", sensitive },
        { "great admiration for the team", "technical", restricted },
        { "uses tabs for indentation", "technical", public_ },
        { "uses tabs for indentation", "preference", internal_ },
        { "uses tabs for indentation", "Fact", internal_ },
        { "Driver's License renewed", "event", restricted },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MemoryDecay::classifySensitivity(c.text, c.category), c.expected) << c.text << " / " << c.category;
}

// The text becomes "memory <id>", and fields not set here keep their defaults. Tests that search
// by keyword overwrite the text before building the index.
IndexEntry tagged(int64_t id, double importance, std::vector<std::string> entities)
{
    IndexEntry entry;
    entry.id = id;
    entry.text = "memory " + std::to_string(id);
    entry.importance = importance;
    entry.entities = std::move(entities);
    return entry;
}

TEST(VectorSearchTests, EntityIndexIgnoresCaseAndKeepsEmptiedKeys)
{
    // Three spellings of one name share a key, and Rio adds the second, hence "2 entities" in the
    // log line below. Entry 4 has no entities and adds no key.
    std::vector<IndexEntry> entries { tagged(1, 0.5, { "Ana" }), tagged(2, 0.9, { "ana", "Rio" }), tagged(3, 0.5, { "ANA" }), tagged(4, 0.5, {}) };
    VectorSearch search;
    // The capture has to start before the rebuild that logs, and fetching the output ends it,
    // which lets the second capture further down begin.
    testing::internal::CaptureStderr();
    search.rebuildEntityIndex(entries);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Brain.DEBUG] [ZuZ·Index] Entity index rebuilt: 2 entities\n");

    auto found = search.searchByEntity("aNa", 10, entries);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].id, 2);
    EXPECT_EQ(found[0].score, 0.9);
    EXPECT_EQ(found[1].id, 1) << "equal importance keeps the given order";
    EXPECT_EQ(found[2].id, 3);
    EXPECT_TRUE(search.searchByEntity("ana", 0, entries).empty());
    EXPECT_EQ(search.searchByEntity("ana", 10, { entries[0] }).size(), 1u) << "ids without a given entry are ignored";

    // Entry 2 was the only one under rio. Its key stays with nothing behind it, so a key in
    // entityIndex does not mean that a search will find something.
    search.removeFromEntityIndex(2, { "Rio" });
    EXPECT_TRUE(search.entityIndex.contains("rio"));
    EXPECT_TRUE(search.searchByEntity("Rio", 10, entries).empty());

    testing::internal::CaptureStderr();
    // A rebuild replaces the old index: ana and rio are gone. With no entities to report, nothing
    // is logged.
    search.rebuildEntityIndex({ tagged(5, 0.1, {}) });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(search.entityIndex.empty());
}

TEST(VectorSearchTests, KeywordIndexFindsHotSetTexts)
{
    VectorSearch search;
    auto first = tagged(1, 0.5, {});
    first.text = "The deploy pipeline uses GitHub actions";
    auto second = tagged(2, 0.5, {});
    second.text = "Lunch with Ana on Friday";
    search.rebuildBM25({ first, second });
    // The query says "pipelines" and the text "pipeline"; both reduce to the same stem. The second
    // entry shares no word with the query, so it gives no hit.
    auto hits = search.bm25.search("deploy pipelines", 5);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].id, 1);
}

TEST(VectorSearchTests, QueryPreview)
{
    // Outer whitespace goes and runs of spaces shrink to one, but the tab survives. The length
    // limit in the next check cuts in the middle of a word.
    EXPECT_EQ(VectorSearch::normalizeQueryPreview("\n  what   did\tI   say  ", 40), "what did\tI say");
    EXPECT_EQ(VectorSearch::normalizeQueryPreview("alpha beta gamma", 8), "alpha be");
    EXPECT_EQ(VectorSearch::normalizeQueryPreview("     ", 40), "");
}

} // namespace
} // namespace kiv::memory
