// The "hybrid_v1" memory-context records, the change-feed cursor and the
// context builder's caps.

#include "KivBrain/WireFormats/ZuZContext.h"
#include "KivBrain/WireFormats/ZuZContextBuilder.h"
#include "KivBrain/ZuZ/ZuZCursor.h"
#include "KivText/Text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kiv::brain {
namespace {

namespace builder = zuzcontextbuilder;

// Whole seconds only, so writing the time as text and reading it back gives an equal value.
const time::TimePoint march1 = *time::parseIso8601("2025-03-01T14:05:09Z");

// Leaves the optional fields unset and kind, origin and sources at their defaults, so tests can
// see what the encoder does with an untouched entry.
ZuZContextEntry bareEntry()
{
    ZuZContextEntry entry;
    entry.id = "fact:7";
    entry.text = "keeps bees";
    entry.score = 0.5;
    entry.timestamp = march1;
    return entry;
}

TEST(ZuZContextWire, AnEntryWithoutOptionalsRoundTripsAndOmitsThem)
{
    auto written = toJson(bareEntry());
    // Unset fields must be missing altogether; a key written as null would fail this check.
    for (const char* key : { "confidence", "scope", "category", "factKey", "channel", "agent", "patternType" })
        EXPECT_FALSE(written.contains(key)) << key;
    EXPECT_EQ(written["timestamp"], "2025-03-01T14:05:09Z");
    EXPECT_EQ(written["origin"], "desktop");
    auto read = decodeZuZContextEntry(written);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(*read, bareEntry());
}

TEST(ZuZContextWire, DecodingRejectsWholeRecordsAndKeepsOtherVersions)
{
    auto entry = toJson(bareEntry());
    auto withoutSources = entry;
    // A missing sources array is an error while an empty one is accepted, as the unchanged entry
    // shows.
    withoutSources.erase("sources");
    EXPECT_FALSE(decodeZuZContextEntry(withoutSources));
    EXPECT_TRUE(decodeZuZContextEntry(entry)) << "an empty sources array decodes";

    ZuZContext context;
    context.entries = { bareEntry() };
    auto contextJson = toJson(context);
    contextJson["wireVersion"] = "hybrid_v2";
    auto other = decodeZuZContext(contextJson);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->wireVersion, "hybrid_v2");
    // Decoding is all or nothing: one bad entry fails the context instead of being left out. An
    // unfamiliar version, by contrast, was kept as it came.
    contextJson["entries"][0]["kind"] = "memory";
    EXPECT_FALSE(decodeZuZContext(contextJson)) << "an unknown kind spoils the whole context";

    EXPECT_FALSE(decodeZuZRetrieveRequest(nlohmann::json { { "query", "bees" } })) << "topK has no default";
    auto request = decodeZuZRetrieveRequest(nlohmann::json { { "query", "bees" }, { "topK", 3 } });
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->kinds);
    EXPECT_FALSE(request->role);
}

TEST(ZuZCursorTest, ParsesOnlyFiveWellFormedPieces)
{
    auto parsed = zuzcursor::parse("hybrid_v1:12:0:40:3");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (zuzcursor::Components { "hybrid_v1", 12, 0, 40, 3 }));
    // One leading sign is accepted, so +12 reads as 12 and -1 stays negative.
    EXPECT_EQ(zuzcursor::parse("hybrid_v1:+12:0:-1:3"), (zuzcursor::Components { "hybrid_v1", 12, 0, -1, 3 }));

    // In order: too few pieces, too many, an empty one, another version, a stray letter, a number
    // one above the largest signed 64-bit value, a double sign and a leading space.
    for (const char* text : { "hybrid_v1:12:0:40", "hybrid_v1:12:0:40:3:9", "hybrid_v1:12::40:3", "hybrid_v2:12:0:40:3", "hybrid_v1:12:0:4x:3",
             "hybrid_v1:12:0:9223372036854775808:3", "hybrid_v1:+-1:0:0:0", "hybrid_v1: 1:0:0:0" })
        EXPECT_FALSE(zuzcursor::parse(text)) << text;

    zuzcursor::Components zeros { "hybrid_v1" };
    EXPECT_EQ(zuzcursor::encode(zeros), "hybrid_v1:0:0:0:0");
    EXPECT_EQ(zuzcursor::parse("hybrid_v1:0:0:0:0"), zeros);
    // A reader that is not set counts as 0, and the third one fills the last piece: 5, none and 2
    // give 5:0:0:2.
    EXPECT_EQ(zuzcursor::current({ [] { return 5; }, {}, [] { return 2; } }), "hybrid_v1:5:0:0:2");
}

memory::IndexSearchResult hit(std::int64_t id, std::string text)
{
    memory::IndexSearchResult result;
    result.id = id;
    result.text = std::move(text);
    result.category = "fact";
    result.timestamp = march1;
    result.score = 0.9;
    return result;
}

TEST(ZuZContextBuilderTest, CapsTwelveHitsToTheFirstTen)
{
    std::vector<memory::IndexSearchResult> hits;
    for (int i = 1; i <= 12; ++i)
        hits.push_back(hit(i, "memory " + std::to_string(i)));
    // The retrieved count is taken before the cap and the injected count after it, so 12 hits give
    // 12 and 10 with the truncated flag set.
    auto context = builder::buildFactContext(hits, "hybrid_v1", false);
    EXPECT_EQ(context.retrieved, 12);
    EXPECT_EQ(context.injected, 10);
    EXPECT_TRUE(context.truncated);
    ASSERT_EQ(context.entries.size(), 10u);
    // The cap keeps the order and drops from the end, so the tenth hit is the last one left.
    EXPECT_EQ(context.entries.back().id, "fact:10");

    auto empty = builder::buildFactContext({}, "hybrid_v1", false);
    EXPECT_EQ(empty.retrieved, 0);
    EXPECT_FALSE(empty.truncated);
}

TEST(ZuZContextBuilderTest, OrdersPinnedThenResultsThenEpisodes)
{
    memory::IndexEntry pinned;
    pinned.id = 1;
    pinned.text = "pinned";
    pinned.timestamp = march1;
    builder::StreamEventView event { 40, march1, "desktop", std::nullopt, "we talked about hives" };
    std::vector<memory::IndexSearchResult> hits { hit(2, "a"), hit(3, "b"), hit(4, "c"), hit(5, "d") };
    // Three pinned, four recalled and five episodes make 12. The cap of ten leaves positions 0 to
    // 2 pinned, 3 to 6 recalled and 7 to 9 for three episodes. The pinned entries share an id and
    // all stay, so repeats among them are not merged.
    auto context = builder::buildContext(hits, { pinned, pinned, pinned }, { event, event, event, event, event }, "hybrid_v1", false);
    ASSERT_EQ(context.entries.size(), 10u);
    EXPECT_EQ(context.entries[0].score, 1.0);
    EXPECT_EQ(context.entries[3].id, "fact:2");
    EXPECT_EQ(context.entries[7].kind, ZuZContextEntry::Kind::episode);
    EXPECT_EQ(context.entries[7].id, "stream:40");
    EXPECT_EQ(context.entries[7].channel, "desktop");
    EXPECT_FALSE(context.entries[7].agent) << "an event without an agent names none";
    EXPECT_EQ(context.retrieved, 12);
}

TEST(ZuZContextBuilderTest, ARecalledMemoryThatIsAlsoPinnedIsListedOnce)
{
    memory::IndexEntry pinned;
    pinned.id = 2;
    pinned.text = "b";
    pinned.timestamp = march1;
    // Id 2 arrives both ways. The pinned copy wins, with its score of 1.0 instead of the hit's
    // 0.9, and the retrieved count is 2 because it is taken after the repeat is removed.
    auto context = builder::buildContext({ hit(2, "b"), hit(3, "c") }, { pinned }, {}, "hybrid_v1", false);
    ASSERT_EQ(context.entries.size(), 2u);
    EXPECT_EQ(context.entries[0].id, "fact:2");
    EXPECT_EQ(context.entries[0].score, 1.0);
    EXPECT_EQ(context.entries[1].id, "fact:3");
    EXPECT_EQ(context.retrieved, 2);
}

TEST(ZuZContextBuilderTest, TruncatesLongTextsAtAWordBoundary)
{
    struct Case {
        std::string text;
        std::size_t characters;
        bool shortened;
    };
    // The space is the 390th character, inside the limit of 400. The cut falls there, and 389
    // letters plus the ellipsis make 390 characters.
    std::string spaceAt390 = std::string(389, 'a') + " " + std::string(110, 'b');
    Case cases[] = {
        { std::string(400, 'x'), 400, false },
        { std::string(401, 'x'), 400, true },
        { spaceAt390, 390, true },
        { std::string(500, 'y'), 400, true },
        { std::string(450, 'e') + "\u0301", 400, true }, // combining marks count with their letter
    };
    for (const auto& c : cases) {
        auto result = builder::truncateText(c.text);
        EXPECT_EQ(result.shortened, c.shortened);
        // Counts characters, not bytes; the ellipsis alone takes three bytes in UTF-8.
        EXPECT_EQ(text::characterCount(result.text), c.characters) << c.text.size();
        if (c.shortened) {
            EXPECT_TRUE(result.text.ends_with("\u2026"));
        }
    }
    EXPECT_EQ(builder::truncateText(spaceAt390).text, std::string(389, 'a') + "\u2026");
}

TEST(ZuZContextBuilderTest, SizeCapDropsFromTheEndButKeepsOne)
{
    // Slashes count escaped: 400 slashes encode to 800 bytes of text.
    std::vector<memory::IndexSearchResult> hits;
    // Ten hits stay within the entry cap and 400 characters within the text limit, so any entry
    // that goes missing is the work of the size cap.
    for (int i = 1; i <= 10; ++i)
        hits.push_back(hit(i, std::string(400, '/')));
    auto context = builder::buildFactContext(hits, "hybrid_v1", false);
    EXPECT_LT(context.injected, 10);
    EXPECT_GE(context.injected, 1);
    EXPECT_TRUE(context.truncated);
    auto entries = nlohmann::json::array();
    for (const auto& entry : context.entries)
        entries.push_back(toJson(entry));
    std::string encoded = entries.dump();
    // The JSON library writes slashes unescaped, so one byte is added for each to arrive at the
    // size the cap works with.
    std::size_t slashes = std::count(encoded.begin(), encoded.end(), '/');
    EXPECT_LE(encoded.size() + slashes, builder::maxSerializedBytes);

    ZuZContextEntry huge = bareEntry();
    huge.text = std::string(9000, 'z');
    EXPECT_EQ(builder::applyCaps({ huge }).size(), 1u) << "a single entry always survives";
    // The exception covers the first entry only: the second is dropped.
    EXPECT_EQ(builder::applyCaps({ huge, huge }).size(), 1u);
}

TEST(ZuZContextBuilderTest, SnapshotEntriesAreUncapped)
{
    std::vector<memory::IndexEntry> facts(12);
    for (std::size_t i = 0; i < facts.size(); ++i)
        facts[i].id = static_cast<std::int64_t>(i + 1);
    // Twelve facts and one event give 13 entries, past the ten that the context builder would
    // keep.
    auto entries = builder::buildSnapshotEntries(facts, { { 3, march1, "desktop", "vello", "hello" } });
    ASSERT_EQ(entries.size(), 13u);
    // Facts in a snapshot are unranked and score 0, unlike pinned ones in a context, which score
    // 1.0.
    EXPECT_EQ(entries[0].score, 0);
    EXPECT_EQ(entries.back().agent, "vello");
}

} // namespace
} // namespace kiv::brain
