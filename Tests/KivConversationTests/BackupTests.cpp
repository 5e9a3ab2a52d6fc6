#include "ConversationTestSupport.h"

#include "KivBase/Files.h"
#include "KivSQLite/BackupRunner.h"
#include "KivTestSupport/TempDir.h"

#include <ctime>
#include <filesystem>
#include <fstream>

namespace kiv::conversation::test {
namespace {

namespace fs = std::filesystem;
using sqlite::BackupRunner;
using Clock = BackupRunner::Clock;

std::vector<std::string> sqliteFiles(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".sqlite")
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Noon local time on the day `daysAgo` before the latest test day.
Clock::time_point localNoon(int daysAgo)
{
    std::tm parts {};
    parts.tm_year = 2025 - 1900;
    parts.tm_mon = 2;
    parts.tm_mday = 20 - daysAgo;
    parts.tm_hour = 12;
    parts.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&parts));
}

void touch(const std::string& path) { std::ofstream(path) << "copy"; }

TEST(BackupRunner, NamesAndMarkerTimes)
{
    auto at = *BackupRunner::parseTime("2025-01-31T14:05:09Z");
    EXPECT_EQ(BackupRunner::fileName(at), "2025-01-31T14-05-09Z.sqlite");
    EXPECT_EQ(BackupRunner::timeFromFileName("2025-01-31T14-05-09Z.sqlite"), at);
    EXPECT_EQ(BackupRunner::companionFileName(at, "entity_graph"), "2025-01-31T14-05-09Z.entity_graph.sqlite");
    EXPECT_EQ(BackupRunner::timeFromFileName("2025-01-31T14-05-09Z.entity_graph.sqlite"), at);
    EXPECT_EQ(BackupRunner::parseTime("2025-01-31T15:05:09+01:00"), at);
    for (const char* name : { "notes.txt", "old.sqlite", "backup-T.sqlite", "2025-01-31T14-05-09Z.sqlite-wal", "2025-01-31T14-05-09Z.Copy.sqlite",
             "2025-01-31T14-05-09Z..sqlite" })
        EXPECT_FALSE(BackupRunner::timeFromFileName(name)) << name;

    kiv::test::TempDir dir;
    BackupRunner runner({ dir.path(), sqlite::BusySourcePolicy::retry });
    EXPECT_EQ(runner.readMarker(), std::nullopt);
    const std::pair<std::string, std::optional<Clock::time_point>> markers[] = {
        { "2025-01-31T14:05:09Z\n", at },
        { "yesterday", std::nullopt },
        { "\xff\xfe not text", std::nullopt },
    };
    for (const auto& [contents, expected] : markers) {
        ASSERT_TRUE(base::writeFileAtomically(runner.markerPath(), contents));
        EXPECT_EQ(runner.readMarker(), expected) << contents;
    }
}

TEST(BackupRunner, FortyDailyBackupsPruneToSeventeen)
{
    kiv::test::TempDir dir;
    BackupRunner runner({ dir.path(), sqlite::BusySourcePolicy::retry });
    for (int daysAgo = 0; daysAgo < 40; ++daysAgo) {
        touch(dir.file(BackupRunner::fileName(localNoon(daysAgo))));
        touch(dir.file(BackupRunner::companionFileName(localNoon(daysAgo), "vectors")));
    }
    for (const char* other : { "notes.txt", "old.sqlite", "backup-T.sqlite" })
        touch(dir.file(other));
    // Two copies on one day: the later one is that day's keeper, with its companion.
    touch(dir.file(BackupRunner::fileName(localNoon(0) - std::chrono::hours(3))));
    touch(dir.file(BackupRunner::companionFileName(localNoon(0) - std::chrono::hours(3), "vectors")));

    ASSERT_TRUE(runner.prune(localNoon(0)));

    std::vector<std::string> expected { "backup-T.sqlite", "old.sqlite" };
    auto keptOn = [&](int daysAgo) {
        expected.push_back(BackupRunner::fileName(localNoon(daysAgo)));
        expected.push_back(BackupRunner::companionFileName(localNoon(daysAgo), "vectors"));
    };
    for (int daysAgo = 0; daysAgo < 14; ++daysAgo)
        keptOn(daysAgo);
    for (int daysAgo : { 14, 21, 28 })
        keptOn(daysAgo);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sqliteFiles(dir.path()), expected);
    EXPECT_TRUE(fs::exists(dir.file("notes.txt")));
}

TEST(BackupRunner, ABusySourceFailsTheCopyAndLeavesNoPartialFile)
{
    kiv::test::TempDir dir;
    auto source = sqlite::Database::open(dir.file("source.db"), { .journal = sqlite::JournalMode::keepDefault, .busyTimeoutMs = 0 }).value();
    ASSERT_TRUE(source->execute("CREATE TABLE t (x); INSERT INTO t VALUES (1);"));
    auto other = rawConnection(dir.file("source.db"));
    ASSERT_TRUE(other->execute("BEGIN EXCLUSIVE; INSERT INTO t VALUES (2);"));

    auto copied = sqlite::BackupWriter::dump(*source, dir.file("backups/copy.sqlite"), sqlite::BusySourcePolicy::failAtOnce);
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().sqliteCode, 5);
    EXPECT_EQ(copied.error().message, "sqlite3_backup_step: database is locked");
    EXPECT_FALSE(fs::exists(dir.file("backups/copy.sqlite")));

    ASSERT_TRUE(other->execute("COMMIT;"));
    ASSERT_TRUE(sqlite::BackupWriter::dump(*source, dir.file("backups/copy.sqlite"), sqlite::BusySourcePolicy::failAtOnce));
    auto copy = rawConnection(dir.file("backups/copy.sqlite"));
    EXPECT_EQ(scalarText(*copy, "SELECT count(*) FROM t;"), "2");
}

TEST(ConversationBackups, FirstWriteOfADayTakesOneBackupAndRewritesTheMarker)
{
    kiv::test::TempDir dir;
    TurnEventBus bus;
    auto store = openStore(dir.path(), bus);
    ASSERT_TRUE(store);
    auto backups = store->paths().backupsDir;
    // The copy taken before the first migration closes today.
    auto afterOpening = sqliteFiles(backups);
    ASSERT_EQ(afterOpening.size(), 1u);
    auto conversation = store->createConversation("today").value();
    EXPECT_EQ(sqliteFiles(backups), afterOpening);

    // A marker from an earlier day makes the next write take a copy.
    ASSERT_TRUE(base::writeFileAtomically(store->paths().lastBackupMarker, "2020-01-01T00:00:00Z"));
    fs::remove(backups + "/" + afterOpening[0]);
    EXPECT_STORE_OK(store->appendTurn(makeTurn(conversation.id, Role::user, "hello", 1)));
    auto afterWrite = sqliteFiles(backups);
    ASSERT_EQ(afterWrite.size(), 1u);
    auto marker = base::readFile(store->paths().lastBackupMarker).value();
    EXPECT_EQ(BackupRunner::fileName(*BackupRunner::parseTime(marker)), afterWrite[0]);
    // The copy is a whole database holding what was there before the write.
    auto copy = rawConnection(backups + "/" + afterWrite[0]);
    EXPECT_EQ(scalarText(*copy, "SELECT title FROM conversations;"), "today");
    EXPECT_EQ(scalarText(*copy, "SELECT count(*) FROM turns;"), "0");

    EXPECT_STORE_OK(store->renameConversation(conversation.id, "still today"));
    EXPECT_EQ(sqliteFiles(backups), afterWrite);
}

TEST(ConversationBackups, AFailedBackupNeverBlocksTheWrite)
{
    kiv::test::TempDir dir;
    TurnEventBus bus;
    auto store = openStore(dir.path(), bus);
    ASSERT_TRUE(store);
    // The backup folder is now a plain file, so no copy can be made.
    fs::remove_all(store->paths().backupsDir);
    touch(store->paths().backupsDir);
    auto conversation = store->createConversation("kept anyway");
    ASSERT_TRUE(conversation) << conversation.error().description();
    EXPECT_STORE_OK(store->appendTurn(makeTurn(conversation->id, Role::user, "hello", 1)));
    EXPECT_EQ(store->turns(conversation->id).value().size(), 1u);
}

} // namespace
} // namespace kiv::conversation::test
