// The editor's records as the Wiki and the knowledge browser turn them into
// nodes: stable UUIDs from 64-bit ids, the one-line preview, and reading the
// gateway's answers.

#include "KivMemoryEditorCore/EditorRecords.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv::memoryeditor {
namespace {

// An id fills the last sixteen hex digits bit for bit and the first sixteen stay zero. So -1, with
// all 64 bits set, ends in FFFF-FFFFFFFFFFFF, and a negative id converts as well as a positive
// one.
TEST(EditorConversions, UuidsFromIdsAreStableAndKeepTheBitPattern)
{
    struct Case {
        int64_t id;
        std::string_view text;
    };
    for (auto [id, text] : { Case { 1, "00000000-0000-0000-0000-000000000001" }, Case { -1, "00000000-0000-0000-FFFF-FFFFFFFFFFFF" },
             Case { 0x0123456789ABCDEF, "00000000-0000-0000-0123-456789ABCDEF" }, Case { 0, "00000000-0000-0000-0000-000000000000" } })
        EXPECT_EQ(uuidFromInt64(id).text(), text) << id;
    EXPECT_NE(uuidFromInt64(2), uuidFromInt64(3));
}

TEST(EditorConversions, ThePreviewIsOneLineOf120Characters)
{
    struct Case {
        std::string content;
        std::string preview;
    };
    // Each break character becomes one space, so two newlines leave two spaces, while the pair
    // \r\n counts as a single break and leaves one. Spaces, tabs and breaks at either end are
    // dropped.
    const Case cases[] = {
        { "a\n\nb", "a  b" },
        { "  padded \t", "padded" },
        { "a\rb\vc\fd\u0085e\u2028f\u2029g", "a b c d e f g" },
        { "line one\r\nline two", "line one line two" },
        { "\n inner \n", "inner" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(contentPreview(c.content), c.preview) << c.content;

    // The cut adds no ellipsis: 200 letters give exactly the first 120.
    EXPECT_EQ(contentPreview(std::string(200, 'x')), std::string(120, 'x'));
    // A family emoji is one character of several code points: it is kept whole.
    std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
    // A family is five code points, three people and two joiners, or 18 bytes of UTF-8. A limit
    // counted in bytes or code points would stop inside one of the first families, whereas 120
    // whole ones take 2160 bytes.
    std::string line;
    for (int at = 0; at < 200; ++at)
        line += family;
    std::string expected;
    for (int at = 0; at < 120; ++at)
        expected += family;
    EXPECT_EQ(contentPreview(line), expected);
}

TEST(EditorConversions, AnEditorEntryBecomesAWikiNode)
{
    // "people" is both the category and an entity, so the expected tags show that a duplicate is
    // kept.
    ZuZEditorEntry entry { .id = 42, .text = "Ada\nsails", .category = "people", .source = "", .importance = 0.7, .timestamp = {},
        .entities = { "Ada", "people" }, .accessCount = 3, .pinned = true };
    auto node = nodeFromEditor(entry);
    EXPECT_EQ(node.id, uuidFromInt64(42));
    EXPECT_EQ(node.content, "Ada\nsails");
    EXPECT_EQ(node.contentPreview, "Ada sails");
    EXPECT_EQ(node.tags, (std::vector<std::string> { "people", "Ada", "people" })) << "the category first, entities as they are";
    EXPECT_FALSE(node.sourceAgent) << "an empty source is no agent";
    EXPECT_EQ(node.relevanceScore, 0.7);
    EXPECT_FALSE(node.searchStreams);
    EXPECT_EQ(node.memoryID, 42);

    // Without a category no empty tag is put in front, and the entities stand alone.
    entry.category.clear();
    entry.source = "chat";
    auto plain = nodeFromEditor(entry);
    EXPECT_EQ(plain.tags, (std::vector<std::string> { "Ada", "people" }));
    EXPECT_EQ(plain.sourceAgent, "chat");
    // The copy differs in the score alone, which shows that equality of nodes takes the score into
    // account.
    auto differentScore = plain;
    differentScore.relevanceScore = 0.1;
    EXPECT_NE(plain, differentScore);
}

TEST(EditorConversions, AnswersWithAFieldOfTheWrongTypeDoNotRead)
{
    // A complete answer has to read first; otherwise the refusals below could come from a reader
    // that accepts nothing.
    auto good = json::parse(R"({"scrolls":[{"id":7,"text":"t","category":"c","source":"s","importance":0.5,
        "timestamp":"2026-12-17T01:30:08Z","entities":["e"],"access_count":2,"pinned":true}],"total":9,"stored":12,"categories":{"c":9}})");
    ASSERT_TRUE(good);
    auto page = browseResultFromJSON(*good);
    ASSERT_TRUE(page) << page.error().message;
    ASSERT_EQ(page->entries.size(), 1u);
    EXPECT_TRUE(page->entries[0].pinned);
    EXPECT_EQ(page->entries[0].accessCount, 2);
    EXPECT_EQ(time::iso8601(page->entries[0].timestamp), "2026-12-17T01:30:08Z");
    EXPECT_EQ(page->stored, 12);
    EXPECT_EQ(page->categories.at("c"), 9);

    // All five are valid JSON and fail only by type: an id as text, a number among the entities,
    // scrolls as an object, a category count as text, and an array at the top. One bad field
    // refuses the whole answer, not just its scroll.
    for (auto bad : { R"({"scrolls":[{"id":"7","text":"t"}]})", R"({"scrolls":[{"id":7,"text":"t","entities":[1]}]})",
             R"({"scrolls":{}})", R"({"scrolls":[],"categories":{"c":"9"}})", R"([])" }) {
        auto parsed = json::parse(bad);
        ASSERT_TRUE(parsed) << bad;
        EXPECT_FALSE(browseResultFromJSON(*parsed)) << bad;
    }
}

} // namespace
} // namespace kiv::memoryeditor
