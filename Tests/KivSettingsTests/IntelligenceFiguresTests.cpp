/*
 * Checks the figures and texts shown for stored memories and conversations: two counts read from a
 * JSON value, a summary line with singular and plural, and a confirmation text that depends on
 * whether an older backup exists. The counts and texts are computed from plain values; the backup
 * question is asked of real files in a temporary directory.
 */
#include "KivSettingsCore/IntelligenceFigures.h"

#include "KivBase/Files.h"
#include "KivSQLite/BackupRunner.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::settings::intelligence {
namespace {

using namespace std::chrono_literals;

TEST(IntelligenceFiguresTest, TilesReadTheTotalAndTheNumberOfCategoriesAndZeroForAnythingElse)
{
    struct Case {
        const char* stats;
        MemoryTiles tiles;
    };
    // The two figures are read apart: a text for the total gives 0 but leaves the one category
    // counted. The total must be a whole number, so 12.5 gives 0, and a category whose value is a
    // text is not counted.
    const std::vector<Case> cases {
        { R"({"totalMemories":1250,"categories":{"fact":900,"preference":300,"event":50}})", { 1250, 3 } },
        { R"({"totalMemories":"x","categories":{"fact":1}})", { 0, 1 } },
        { R"({"totalMemories":12.5,"categories":[1,2]})", { 0, 0 } },
        { R"({"categories":{"fact":"many"}})", { 0, 0 } },
        { R"({})", { 0, 0 } },
        { R"([1250])", { 0, 0 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(memoryTiles(json::Value::parse(c.stats)), c.tiles) << c.stats;
    // memoryStats writes the shape memoryTiles reads, so a key renamed on one side only would show
    // up here.
    EXPECT_EQ(memoryTiles(memoryStats(7, { { "fact", 5 }, { "event", 2 } })), (MemoryTiles { 7, 2 }));
}

TEST(IntelligenceFiguresTest, TheSummaryCountsConversationsAndMessages)
{
    EXPECT_EQ(summaryLine({ 12, 340, "1.2 MB" }), "12 conversations \u00B7 340 messages");
    EXPECT_EQ(summaryLine({ 1, 1, "" }), "1 conversation \u00B7 1 message");
    EXPECT_EQ(summaryLine({ 0, 0, "" }), "0 conversations \u00B7 0 messages");
}

TEST(IntelligenceFiguresTest, TheConfirmationMentionsBackupsOnlyWhenOneFromAnEarlierDayIsKept)
{
    kiv::test::TempDir dir;
    // Taken once, so that the file name and the comparison agree on the day even if midnight
    // passes during the test.
    const auto now = time::Clock::now();
    EXPECT_FALSE(holdsBackupsBefore(dir.path() + "/missing", now));
    ASSERT_TRUE(base::writeFileAtomically(dir.file(sqlite::BackupRunner::fileName(now)), "copy"));
    ASSERT_TRUE(base::writeFileAtomically(dir.file("notes.sqlite"), "not a backup"));
    EXPECT_FALSE(holdsBackupsBefore(dir.path(), now)) << "only today's copy";
    // One hour before local midnight lies on the day before, whatever the time the test runs.
    ASSERT_TRUE(base::writeFileAtomically(dir.file(sqlite::BackupRunner::fileName(time::startOfLocalDay(now) - 1h)), "copy"));
    EXPECT_TRUE(holdsBackupsBefore(dir.path(), now));

    EXPECT_EQ(clearMessage(false), kClearMessage);
    EXPECT_EQ(clearMessage(true),
        "This permanently deletes all stored conversation history. This cannot be undone. Backups made before today still hold them.");
}

} // namespace
} // namespace kiv::settings::intelligence
