/*
 * Compares exported text with golden files for one conversation and for several, in four formats,
 * then covers empty lists, exports made through a real store, and slug and format names. The
 * fixture holds one conversation with two turns and pins the time zone to UTC, since the output
 * contains local times. The export time is passed in as a constant, so the text is the same on
 * each run.
 */
#include "ConversationTestSupport.h"

#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"

#include <ctime>
#include "KivBase/NlohmannJson.h"

namespace kiv::conversation::test {
namespace {

constexpr Timestamp kExportedAt = 1738339200.0; // 2025-01-31T16:00:00Z

// People-facing times use the local zone; the goldens are written in UTC.
class ExportTest : public ::testing::Test {
protected:
    // The utc member is built before SetUp runs, so TZ is already set when tzset makes the C
    // library read it again.
    void SetUp() override { tzset(); }
    void TearDown() override
    {
        // The override has to end before tzset, which reads the environment as it stands at that
        // moment.
        utc.reset();
        tzset();
    }

    // Held by pointer so that TearDown can end it early, before the fixture's members are
    // destroyed.
    std::unique_ptr<kiv::test::ScopedEnv> utc = std::make_unique<kiv::test::ScopedEnv>("TZ", "UTC");

    // canvasTitle is filled in on purpose: an exporter that wrote it out would no longer match the
    // golden files.
    Conversation conversation = [] {
        Conversation c { *Uuid::parse("C0FFEE00-0000-4000-8000-000000000001"), "Weekend plans", 1738332309.0, 1738332400.75 };
        c.colorLabel = "green";
        c.canvasTitle = "never exported";
        return c;
    }();
    // Must stay declared after conversation, whose id it uses. Between them the two turns cover
    // agent, cost and surface both set and absent, and the first has outer whitespace and a
    // newline in its content.
    std::vector<Turn> turns {
        { *Uuid::parse("70000000-0000-4000-8000-0000000000A1"), conversation.id, Role::user, "  Where should we hike?\n", std::nullopt, 1738332309.5, std::nullopt, "desktop" },
        { *Uuid::parse("70000000-0000-4000-8000-0000000000A2"), conversation.id, Role::assistant, "Try the ridge trail.", "atlas", 1738332339.0, 0.0125, std::nullopt },
    };
};

TEST_F(ExportTest, SingleConversationMatchesTheGoldenFiles)
{
    const std::pair<ExportFormat, const char*> cases[] = {
        { ExportFormat::json, "conversation.json" },
        { ExportFormat::ndjson, "conversation.ndjson" },
        { ExportFormat::markdown, "conversation.md" },
        { ExportFormat::plaintext, "conversation.txt" },
    };
    for (const auto& [format, golden] : cases) {
        auto expected = base::readFile(goldenPath(golden));
        ASSERT_TRUE(expected) << expected.error().message;
        EXPECT_EQ(ConversationExporter::exportConversation(conversation, turns, format, kExportedAt), *expected) << golden;
    }
}

TEST_F(ExportTest, SeveralConversationsMatchTheGoldenFiles)
{
    // Has no title and no entry in the map below, so the export also meets a conversation without
    // turns.
    Conversation untitled { *Uuid::parse("C0FFEE00-0000-4000-8000-000000000002"), std::nullopt, 1738300000.0, 1738300000.0 };
    untitled.isPinned = true;
    TurnsMap map { { conversation.id, turns } };
    const std::pair<ExportFormat, const char*> cases[] = {
        { ExportFormat::json, "all.json" },
        { ExportFormat::ndjson, "all.ndjson" },
        { ExportFormat::markdown, "all.md" },
        { ExportFormat::plaintext, "all.txt" },
    };
    for (const auto& [format, golden] : cases) {
        auto expected = base::readFile(goldenPath(golden));
        ASSERT_TRUE(expected) << expected.error().message;
        EXPECT_EQ(ConversationExporter::exportConversations({ conversation, untitled }, map, format, kExportedAt), *expected) << golden;
    }
}

TEST_F(ExportTest, EmptyListsInEachFormat)
{
    // An empty JSON export is still a document with an empty array, while NDJSON has one record
    // per line and so becomes an empty string. For the other two formats only the ending is
    // compared, which leaves the heading text free.
    auto json = nlohmann::json::parse(ConversationExporter::exportConversations({}, {}, ExportFormat::json, kExportedAt));
    EXPECT_EQ(json["conversations"], nlohmann::json::array());
    EXPECT_EQ(ConversationExporter::exportConversations({}, {}, ExportFormat::ndjson, kExportedAt), "");
    EXPECT_TRUE(ConversationExporter::exportConversations({}, {}, ExportFormat::markdown, kExportedAt).ends_with("## Table of Contents\n\n\n---\n\n"));
    EXPECT_TRUE(ConversationExporter::exportConversations({}, {}, ExportFormat::plaintext, kExportedAt).ends_with("Total Conversations: 0\n\n"));
}

TEST_F(ExportTest, StoreExportsWhatItHolds)
{
    kiv::test::TempDir dir;
    TurnEventBus bus;
    auto store = openStore(dir.path(), bus);
    ASSERT_TRUE(store);
    auto stored = store->createConversation("Weekend plans").value();
    for (auto turn : turns) {
        // The store gave its conversation a new id, so the fixture's turns are pointed at that one
        // first.
        turn.conversationId = stored.id;
        EXPECT_STORE_OK(store->appendTurn(turn));
    }
    auto ndjson = store->exportConversation(stored.id, ExportFormat::ndjson).value();
    EXPECT_EQ(std::count(ndjson.begin(), ndjson.end(), '\n'), 2);
    auto all = nlohmann::json::parse(store->exportAllConversations(ExportFormat::json).value());
    EXPECT_EQ(all["conversations"][0]["turnCount"], 2);
}

TEST(ConversationExportNames, SlugsAndFormatTexts)
{
    // Runs of other characters become a single hyphen, and hyphens at either end are dropped. A
    // title with no usable character, such as "!!!", gives an empty slug, so a caller cannot count
    // on having a name.
    const std::pair<std::string, std::string> slugs[] = {
        { "Hello, World!", "hello-world" },
        { "Café au lait", "caf-au-lait" },
        { "!!!", "" },
        { "  Trailing---dashes  ", "trailing-dashes" },
    };
    for (const auto& [title, slug] : slugs)
        EXPECT_EQ(ConversationExporter::slugify(title), slug) << title;
    for (auto format : { ExportFormat::json, ExportFormat::ndjson, ExportFormat::markdown, ExportFormat::plaintext })
        EXPECT_EQ(exportFormatFromText(exportFormatText(format)), format);
    // The lookup is case-sensitive, and an unknown text gives nullopt instead of a default format.
    EXPECT_EQ(exportFormatFromText("JSON"), std::nullopt);
}

} // namespace
} // namespace kiv::conversation::test
