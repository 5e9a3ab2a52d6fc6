/*
 * Checks that roles, UUIDs, turns, conversations and export snapshots keep their values on the way
 * into text or JSON and back, and that bad input gives no value instead of a partly filled one.
 * The tests work on records in memory alone, with no store or file behind them. Turns,
 * conversations and snapshots go through toJson and the matching reader and are then compared with
 * ==, so the round trip tests also rest on the equality rules checked at the end.
 */
#include "KivConversation/ConversationError.h"
#include "KivConversation/ConversationRecords.h"

#include <cmath>
#include <gtest/gtest.h>
#include "KivBase/NlohmannJson.h"

namespace kiv::conversation {
namespace {

TEST(ConversationRecords, RolesAreReadOnlyFromTheirExactText)
{
    EXPECT_EQ(roleFromText("system"), Role::system);
    EXPECT_EQ(roleFromText("assistant"), Role::assistant);
    // Matching is case-sensitive, and an unknown word such as "tool" gives nullopt, not a default
    // role.
    for (const char* text : { "User", "ASSISTANT", "", "tool" })
        EXPECT_EQ(roleFromText(text), std::nullopt) << text;
    EXPECT_EQ(roleText(Role::user), "user");
}

TEST(ConversationRecords, UuidsParseInEitherCaseAndPrintUpperCase)
{
    auto parsed = Uuid::parse("c0ffee00-0000-4000-8000-00000000abcd");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->text(), "C0FFEE00-0000-4000-8000-00000000ABCD");
    // In order: empty text, no hyphens, a letter outside the hex digits, and a last group one
    // digit short.
    for (const char* bad : { "", "C0FFEE00000040008000000000000ABCD", "G0FFEE00-0000-4000-8000-00000000ABCD", "C0FFEE00-0000-4000-8000-00000000ABC" })
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    auto random = Uuid::random();
    EXPECT_EQ(Uuid::parse(random.text()), random);
    // Index 14 is the first digit of the third group: 8 digits, a hyphen, 4 digits and a hyphen
    // come before it. A random UUID carries its version, 4, there.
    EXPECT_EQ(random.text()[14], '4');
}

TEST(ConversationRecords, TurnJsonLeavesAbsentFieldsOutAndReadsThemBack)
{
    Turn turn { Uuid::random(), Uuid::random(), Role::assistant, "hi", std::nullopt, 12.5, std::nullopt, std::nullopt };
    auto written = toJson(turn);
    EXPECT_FALSE(written.contains("agentId"));
    EXPECT_FALSE(written.contains("costUSD"));
    EXPECT_FALSE(written.contains("surface"));
    EXPECT_EQ(written["role"], "assistant");
    EXPECT_EQ(turnFromJson(written).value(), turn);

    turn.agentId = "atlas";
    turn.costUSD = 0.5;
    turn.surface = "phone";
    EXPECT_EQ(turnFromJson(toJson(turn)).value(), turn);
    written = toJson(turn);
    // An explicit null reads the same as a missing key for an optional field.
    written["agentId"] = nullptr;
    EXPECT_EQ(turnFromJson(written).value().agentId, std::nullopt);
}

TEST(ConversationRecords, MalformedJsonFailsAsAWhole)
{
    Conversation conversation { Uuid::random(), std::nullopt, 1, 2 };
    auto written = toJson(conversation);
    EXPECT_FALSE(written.contains("title"));
    EXPECT_EQ(conversationFromJson(written).value(), conversation);

    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> damage;
    };
    // Required fields must be present with the right type. An optional field may be missing, but
    // once present with a bad value it fails the whole record.
    const Case cases[] = {
        { "missing isPinned", [](nlohmann::json& j) { j.erase("isPinned"); } },
        { "isPinned as number", [](nlohmann::json& j) { j["isPinned"] = 1; } },
        { "malformed id", [](nlohmann::json& j) { j["id"] = "nope"; } },
        { "malformed parent", [](nlohmann::json& j) { j["parentConversationId"] = "nope"; } },
        { "title as number", [](nlohmann::json& j) { j["title"] = 3; } },
        { "not an object", [](nlohmann::json& j) { j = nlohmann::json::array(); } },
    };
    for (const auto& c : cases) {
        // Each case damages its own copy, so one fault can't hide the effect of the next.
        auto damaged = written;
        c.damage(damaged);
        EXPECT_FALSE(conversationFromJson(damaged)) << c.what;
    }
    auto turn = toJson(Turn { Uuid::random(), Uuid::random(), Role::user, "x", std::nullopt, 1, std::nullopt, std::nullopt });
    turn["role"] = "User";
    EXPECT_FALSE(turnFromJson(turn));
}

TEST(ConversationRecords, SnapshotRoundTrips)
{
    ConversationExport snapshot { 4, { { 1, 10.0 }, { 2, 11.0 } }, { Conversation { Uuid::random(), "t", 1, 2 } }, {} };
    // Added after construction because the turn needs the id of the conversation already inside
    // the snapshot.
    snapshot.turns.push_back(Turn { Uuid::random(), snapshot.conversations[0].id, Role::user, "x", std::nullopt, 1, std::nullopt, std::nullopt });
    auto read = conversationExportFromJson(toJson(snapshot)).value();
    EXPECT_EQ(read.schemaVersion, 4);
    EXPECT_EQ(read.migrationHistory, snapshot.migrationHistory);
    EXPECT_EQ(read.conversations, snapshot.conversations);
    EXPECT_EQ(read.turns, snapshot.turns);
}

TEST(ConversationRecords, Equality)
{
    Turn a { Uuid::random(), Uuid::random(), Role::user, "x", std::nullopt, 1, std::nullopt, std::nullopt };
    Turn b = a;
    b.surface = "phone";
    EXPECT_NE(a, b);
    // NaN differs from itself, so even an exact copy of this turn compares unequal.
    a.costUSD = NAN;
    b = a;
    EXPECT_NE(a, b);
    EXPECT_NE(ConversationError::sqlite(1, "m"), ConversationError::sqlite(5, "m"));
    EXPECT_EQ(ConversationError::migrationFailed(3, "m"), ConversationError::migrationFailed(3, "m"));
}

} // namespace
} // namespace kiv::conversation
