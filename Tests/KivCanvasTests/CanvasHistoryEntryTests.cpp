/*
 * Checks how a canvas history entry becomes JSON and comes back, and the rules that read an
 * entry's content. The first test goes through CanvasPersistence to look at the real file, while
 * the round trip and the decoding cases call toJson and entryFromJson directly. Decoding starts
 * from one minimal object that is edited per case, so a failure points at a single key. The
 * preview, placeholder and state tests need no disk, since they work on content or plain text
 * alone.
 */
#include "KivCanvas/CanvasHistoryEntry.h"

#include "CanvasTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kiv::canvas::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The smallest object that decodes: a UUID id, two strings and a timestamp with a fraction. It is
// built anew on every call, so an edit in one case cannot reach the next.
json::Value minimalObject()
{
    return { { "id", "0A1B2C3D-0000-4000-8000-00000000000A" }, { "title", "T" }, { "content", "C" },
        { "timestamp", "2026-03-01T09:30:05.250Z" } };
}

TEST(CanvasHistoryEntryTest, AMinimalEntryWritesOnlyItsFourKeysInSortedOrder)
{
    TempDir folder;
    CanvasHarness harness;
    auto persistence = CanvasPersistence::create(CanvasStorePaths::forDirectory(folder.path()), harness.options());
    ASSERT_TRUE(persistence);
    auto entry = entryAt(march1(9h + 30min + 5s + 250ms));
    ASSERT_TRUE((*persistence)->writeEntry(entry));

    auto file = (*persistence)->entryFile(entry.id);
    EXPECT_TRUE(file.ends_with("/" + entry.id.text() + ".json"));
    // The id's text is upper case already, and the file name is made from it, which matters on
    // file systems that tell case apart.
    EXPECT_EQ(entry.id.text(), text::uppercased(entry.id.text()));
    auto written = json::parse(*base::readFile(file));
    ASSERT_TRUE(written);
    std::vector<std::string> keys;
    for (const auto& item : written->items())
        keys.push_back(item.key());
    EXPECT_THAT(keys, ElementsAre("content", "id", "timestamp", "title"));
    EXPECT_EQ((*written)["timestamp"], "2026-03-01T09:30:05.250Z");
    auto bytes = *base::readFile(file);
    EXPECT_THAT(bytes, HasSubstr("\n  \"content\"")) << "pretty-printed";
    // Absent optional fields are left out of the file rather than written as null.
    EXPECT_THAT(bytes, ::testing::Not(HasSubstr("null")));

    // The counterpart to the four keys: once an optional field is set, its key appears.
    entry.agentID = "vello";
    EXPECT_TRUE(toJson(entry).contains("agentID"));
}

TEST(CanvasHistoryEntryTest, EveryFieldSurvivesARoundTripToTheMillisecond)
{
    // The 400 microseconds lie below what the text form can hold: the time is written as
    // 01:00:00.002, so the entry read back differs from this one by that remainder alone.
    CanvasHistoryEntry entry = entryAt(march1(1h + 2ms + 400us));
    entry.agentID = "vello";
    entry.prompt = "a fox";
    // An empty list and false are values, not absence. Both must come back as set, or the final
    // comparison fails.
    entry.tags = std::vector<std::string> {};
    entry.isFavorite = false;
    entry.flag = "red";
    entry.folderID = "F";
    entry.notes = "n";
    entry.state = CreationState::published;
    entry.version = 3;
    entry.parentId = Uuid::random().text();
    entry.sourcePayload = "{\"a\":1}";
    entry.attachmentPath = "/tmp/x.mp3";
    entry.mediaType = "audio/mpeg";

    auto object = toJson(entry);
    EXPECT_TRUE(object["tags"].is_array()) << "an empty list is written as an empty array";
    auto read = entryFromJson(object);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_NE(*read, entry) << "finer than milliseconds is not kept";
    // With the remainder taken off the original, every other field has to match exactly.
    entry.timestamp = march1(1h + 2ms);
    EXPECT_EQ(*read, entry);
}

TEST(CanvasHistoryEntryTest, DecodingFollowsTheRulesForOlderAndHandWrittenFiles)
{
    struct Case {
        const char* name;
        std::function<void(json::Value&)> edit;
        bool decodes;
    };
    // A required key must be present, not null and of the right form. An optional key may be null,
    // but a value of the wrong type or an unknown state fails the whole entry instead of being
    // dropped. Unknown keys do no harm.
    const std::vector<Case> cases {
        { "minimal", [](json::Value&) {}, true },
        { "no id", [](json::Value& o) { o.erase("id"); }, false },
        { "id not a UUID", [](json::Value& o) { o["id"] = "entry-1"; }, false },
        { "null title", [](json::Value& o) { o["title"] = nullptr; }, false },
        { "timestamp without fraction", [](json::Value& o) { o["timestamp"] = "2026-03-01T09:30:05Z"; }, false },
        { "state Draft", [](json::Value& o) { o["state"] = "Draft"; }, false },
        { "state built", [](json::Value& o) { o["state"] = "built"; }, true },
        { "version as a string", [](json::Value& o) { o["version"] = "2"; }, false },
        { "isFavorite as a number", [](json::Value& o) { o["isFavorite"] = 1; }, false },
        { "tags as a string", [](json::Value& o) { o["tags"] = "a"; }, false },
        { "null optional", [](json::Value& o) { o["prompt"] = nullptr; }, true },
        { "extra key", [](json::Value& o) { o["colour"] = "blue"; }, true },
    };
    for (const auto& testCase : cases) {
        auto object = minimalObject();
        testCase.edit(object);
        EXPECT_EQ(entryFromJson(object).has_value(), testCase.decodes) << testCase.name;
    }

    auto minimal = entryFromJson(minimalObject());
    ASSERT_TRUE(minimal);
    EXPECT_FALSE(minimal->version || minimal->state || minimal->tags || minimal->isFavorite) << "nothing is filled in";
    auto extra = minimalObject();
    extra["colour"] = "blue";
    // The unknown key leaves no trace in the decoded entry, so it would be lost if the entry were
    // written again.
    EXPECT_EQ(*entryFromJson(extra), *minimal);

    auto built = minimalObject();
    built["state"] = "built";
    EXPECT_EQ(entryFromJson(built)->state, CreationState::built);
    auto noFraction = minimalObject();
    noFraction["timestamp"] = "2026-03-01T09:30:05Z";
    EXPECT_EQ(entryFromJson(noFraction).error().message, "Expected ISO8601 with fractional seconds, got 2026-03-01T09:30:05Z");
}

TEST(CanvasHistoryEntryTest, ThePreviewDropsMarkupTrimsAndCutsAt120Characters)
{
    const std::string letters120(120, 'a');
    std::string emoji121;
    // The limit counts characters, not bytes. Each emoji takes four bytes, so 121 of them are 484
    // bytes, and the expected cut falls after 120 * 4 = 480, never inside a character.
    for (int i = 0; i < 121; ++i)
        emoji121 += "\xF0\x9F\x98\x80"; // one grinning face each
    std::string emoji120 = emoji121.substr(0, 120 * 4);

    struct Case {
        std::string content;
        std::string preview;
    };
    // Tags go first, then the blanks at the ends, then the cut. 118 letters plus " b" make exactly
    // 120 and stay whole; 119 letters plus " bc" make 122, so the cut leaves a blank at the end,
    // which is kept before the dots. A "<" that opens no tag stays, entities are not decoded, and
    // inner line feeds survive.
    const std::vector<Case> cases {
        { letters120, letters120 },
        { letters120 + "b", letters120 + "..." },
        { "<p> hello </p>\n", "hello" },
        { "<div><br/></div>", "" },
        { "a &amp; b < c", "a &amp; b < c" },
        { "one\n\ntwo", "one\n\ntwo" },
        { emoji121, emoji120 + "..." },
        { std::string(118, 'a') + " b", std::string(118, 'a') + " b" },
        { std::string(119, 'a') + " bc", std::string(119, 'a') + " ..." },
    };
    for (const auto& testCase : cases) {
        CanvasHistoryEntry entry;
        entry.content = testCase.content;
        EXPECT_EQ(entry.contentPreview(), testCase.preview) << testCase.content;
    }
}

TEST(CanvasHistoryEntryTest, LoadingPlaceholdersAreFoundByExactText)
{
    // The match is on the literal text and minds case, so "Class" in place of "class" is not a
    // placeholder.
    const std::vector<std::pair<std::string, bool>> cases {
        { "<html><span class=\"dot\"></span></html>", true },
        { "<span Class=\"dot\"></span>", false },
        { "<div id=\"kiv-loading-animation\"></div>", true },
        { "<p>done</p>", false },
    };
    for (const auto& [content, placeholder] : cases) {
        CanvasHistoryEntry entry;
        entry.content = content;
        EXPECT_EQ(entry.isLoadingPlaceholder(), placeholder) << content;
    }
}

TEST(CanvasHistoryEntryTest, StatesReadOnlyFromTheirExactRawValues)
{
    EXPECT_EQ(creationStateFromText("draft"), CreationState::draft);
    EXPECT_EQ(creationStateFromText("published"), CreationState::published);
    EXPECT_FALSE(creationStateFromText("Built"));
    EXPECT_EQ(creationStateText(CreationState::built), "built");
}

} // namespace
} // namespace kiv::canvas::test
