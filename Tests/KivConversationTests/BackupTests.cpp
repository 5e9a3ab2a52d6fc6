/*
 * Tests how SQLite backups are named, written, pruned and protected, first on the runner alone and
 * then through a conversation store. A backup's file name carries its time, and companion files
 * share that time and are kept or removed with it. Pruning thins old copies by age, but spares
 * pinned backups and the newest copies that hold data. The store tests show that a day's writes
 * lead to one backup, that a failed backup does not stop a write, and that chats from a damaged
 * file stay recoverable.
 */
#include "ConversationTestSupport.h"

#include "KivBase/Files.h"
#include "KivConversation/SetAsideNotice.h"
#include "KivSQLite/BackupRunner.h"
#include "KivTestSupport/TempDir.h"

#include <gmock/gmock.h>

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
    // Directory order is unspecified, so the names are sorted before they are returned, and tests
    // can compare whole lists. Files with other extensions are left out and need a check of their
    // own.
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
    // Counts back in calendar days from 20 March 2025, as tm_mon starts at 0. For 39 days ago the
    // day of the month is -19, which mktime carries back to 9 February. Subtracting multiples of
    // 24 hours instead would drift by an hour across a clock change; tm_isdst = -1 lets mktime
    // find out whether summer time applies.
    std::tm parts {};
    parts.tm_year = 2025 - 1900;
    parts.tm_mon = 2;
    parts.tm_mday = 20 - daysAgo;
    parts.tm_hour = 12;
    parts.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&parts));
}

// Enough where pruning goes by names; the result is not a database.
void touch(const std::string& path) { std::ofstream(path) << "copy"; }

TEST(BackupRunner, NamesAndMarkerTimes)
{
    auto at = *BackupRunner::parseTime("2025-01-31T14:05:09Z");
    // The file name is the UTC time with hyphens in place of the colons, which some file systems
    // do not allow. A companion adds its own name before the extension, and both names lead back
    // to the same time.
    EXPECT_EQ(BackupRunner::fileName(at), "2025-01-31T14-05-09Z.sqlite");
    EXPECT_EQ(BackupRunner::timeFromFileName("2025-01-31T14-05-09Z.sqlite"), at);
    EXPECT_EQ(BackupRunner::companionFileName(at, "entity_graph"), "2025-01-31T14-05-09Z.entity_graph.sqlite");
    EXPECT_EQ(BackupRunner::timeFromFileName("2025-01-31T14-05-09Z.entity_graph.sqlite"), at);
    // An offset is taken into account: 15:05:09 at +01:00 is the same moment as 14:05:09 UTC.
    EXPECT_EQ(BackupRunner::parseTime("2025-01-31T15:05:09+01:00"), at);
    // Names that must not pass for backups, since pruning removes files it recognises. The last
    // three come close: a write-ahead log beside a backup, a companion name with a capital letter,
    // and an empty companion name.
    for (const char* name : { "notes.txt", "old.sqlite", "backup-T.sqlite", "2025-01-31T14-05-09Z.sqlite-wal", "2025-01-31T14-05-09Z.Copy.sqlite",
             "2025-01-31T14-05-09Z..sqlite" })
        EXPECT_FALSE(BackupRunner::timeFromFileName(name)) << name;

    kiv::test::TempDir dir;
    BackupRunner runner({ dir.path(), sqlite::BusySourcePolicy::retry });
    EXPECT_EQ(runner.readMarker(), std::nullopt);
    // A trailing newline is accepted. Contents that are not a time read as no marker at all, the
    // same as a missing file.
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
        // Each day gets a main copy and a companion, so the test also shows that pruning treats
        // the two as one backup.
        touch(dir.file(BackupRunner::fileName(localNoon(daysAgo))));
        touch(dir.file(BackupRunner::companionFileName(localNoon(daysAgo), "vectors")));
    }
    for (const char* other : { "notes.txt", "old.sqlite", "backup-T.sqlite" })
        touch(dir.file(other));
    // Two copies on one day: the later one is that day's keeper, with its companion.
    touch(dir.file(BackupRunner::fileName(localNoon(0) - std::chrono::hours(3))));
    // This pair is from nine in the morning, three hours before the day's other one. It is missing
    // from the expected list below, so it must be pruned.
    touch(dir.file(BackupRunner::companionFileName(localNoon(0) - std::chrono::hours(3), "vectors")));

    ASSERT_TRUE(runner.prune(localNoon(0)));

    // These two end in .sqlite but carry no time in their names, so pruning must leave them alone.
    std::vector<std::string> expected { "backup-T.sqlite", "old.sqlite" };
    auto keptOn = [&](int daysAgo) {
        expected.push_back(BackupRunner::fileName(localNoon(daysAgo)));
        expected.push_back(BackupRunner::companionFileName(localNoon(daysAgo), "vectors"));
    };
    // The last fourteen days, 0 to 13, keep one backup each. Beyond them one in seven days stays,
    // here days 14, 21 and 28, which makes 14 + 3 = 17; days 35 to 39 are too old.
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
    // The default journal matters: with a rollback journal an exclusive transaction shuts out
    // readers too, whereas under write-ahead logging the copy could go on reading. A timeout of 0
    // makes SQLite report the lock at once instead of waiting.
    auto source = sqlite::Database::open(dir.file("source.db"), { .journal = sqlite::JournalMode::keepDefault, .busyTimeoutMs = 0 }).value();
    ASSERT_TRUE(source->execute("CREATE TABLE t (x); INSERT INTO t VALUES (1);"));
    auto other = rawConnection(dir.file("source.db"));
    ASSERT_TRUE(other->execute("BEGIN EXCLUSIVE; INSERT INTO t VALUES (2);"));

    auto copied = sqlite::BackupWriter::dump(*source, dir.file("backups/copy.sqlite"), sqlite::BusySourcePolicy::failAtOnce);
    ASSERT_FALSE(copied);
    // 5 is SQLite's code for a busy database.
    EXPECT_EQ(copied.error().sqliteCode, 5);
    EXPECT_EQ(copied.error().message, "sqlite3_backup_step: database is locked");
    EXPECT_FALSE(fs::exists(dir.file("backups/copy.sqlite")));

    ASSERT_TRUE(other->execute("COMMIT;"));
    // The same call succeeds once the lock is gone. The copy then has two rows, the first one and
    // the one just committed.
    ASSERT_TRUE(sqlite::BackupWriter::dump(*source, dir.file("backups/copy.sqlite"), sqlite::BusySourcePolicy::failAtOnce));
    auto copy = rawConnection(dir.file("backups/copy.sqlite"));
    EXPECT_EQ(scalarText(*copy, "SELECT count(*) FROM t;"), "2");
}

TEST(ConversationBackups, TheDaysBackupHoldsItsFirstWriteAndLaterWritesTakeNone)
{
    kiv::test::TempDir dir;
    TurnEventBus bus;
    auto store = openStore(dir.path(), bus);
    ASSERT_TRUE(store);
    auto backups = store->paths().backupsDir;
    auto conversation = store->createConversation("today").value();
    EXPECT_STORE_OK(store->appendTurn(makeTurn(conversation.id, Role::user, "hello", 1)));
    // One file for both the new conversation and its first turn; the queries below find the two in
    // that same copy.
    auto afterFirstWrite = sqliteFiles(backups);
    ASSERT_EQ(afterFirstWrite.size(), 1u);
    auto marker = base::readFile(store->paths().lastBackupMarker).value();
    // The marker and the file name must give the same time, to the second.
    EXPECT_EQ(BackupRunner::fileName(*BackupRunner::parseTime(marker)), afterFirstWrite[0]);
    EXPECT_EQ(scalarText(*rawConnection(backups + "/" + afterFirstWrite[0]), "SELECT title FROM conversations;"), "today");
    EXPECT_EQ(scalarText(*rawConnection(backups + "/" + afterFirstWrite[0]), "SELECT content FROM turns;"), "hello");
    EXPECT_STORE_OK(store->appendTurn(makeTurn(conversation.id, Role::assistant, "hi", 2)));
    // The list is compared by name, so neither a second copy nor a replacement under a new time
    // would pass.
    EXPECT_EQ(sqliteFiles(backups), afterFirstWrite);

    // Markers from an earlier day: the next write is the day's first, and
    // its copy holds it and everything before.
    ASSERT_TRUE(base::writeFileAtomically(store->paths().lastBackupMarker, "2020-01-01T00:00:00Z"));
    fs::remove(backups + "/" + BackupRunner::kWriteMarkerName);
    // With the earlier copy removed, the single file found after the next write can only be the
    // new one.
    fs::remove(backups + "/" + afterFirstWrite[0]);
    EXPECT_STORE_OK(store->appendTurn(makeTurn(conversation.id, Role::assistant, "hi there", 2)));
    auto afterWrite = sqliteFiles(backups);
    ASSERT_EQ(afterWrite.size(), 1u);
    // Three turns: the two from before and the one that set off the backup. The copy is therefore
    // taken after the write, not ahead of it.
    EXPECT_EQ(scalarText(*rawConnection(backups + "/" + afterWrite[0]), "SELECT count(*) FROM turns;"), "3");
    EXPECT_STORE_OK(store->renameConversation(conversation.id, "still today"));
    EXPECT_EQ(sqliteFiles(backups), afterWrite);
}

// A copy of a file with only its schema (a full-text index's own settings
// rows included) holds nothing of the person's.
void makeCopy(const std::string& path, bool holdingData)
{
    // The default journal leaves no log files beside the copy, which the check for such files at
    // the end of the next test depends on.
    auto copy = sqlite::Database::open(path, { .journal = sqlite::JournalMode::keepDefault }).value();
    ASSERT_TRUE(copy->execute("CREATE TABLE schema_version (version INTEGER); INSERT INTO schema_version VALUES (4);"
                              "CREATE TABLE turns (content TEXT); CREATE VIRTUAL TABLE turns_fts USING fts5(content);"));
    if (holdingData) {
        ASSERT_TRUE(copy->execute("INSERT INTO turns VALUES ('the ferry leaves at nine');"));
    }
}

TEST(BackupRunner, TheNewestCopyHoldingDataAndAPinnedBackupOutliveAnyNumberOfEmptyDays)
{
    kiv::test::TempDir dir;
    BackupRunner runner({ dir.path(), sqlite::BusySourcePolicy::retry });
    for (int daysAgo = 0; daysAgo < 40; ++daysAgo) {
        // Only the oldest main copy holds data, while the vectors companion holds some on days 39
        // and 20. The newest copy with data thus differs between the two kinds.
        makeCopy(dir.file(BackupRunner::fileName(localNoon(daysAgo))), daysAgo == 39);
        makeCopy(dir.file(BackupRunner::companionFileName(localNoon(daysAgo), "vectors")), daysAgo == 39 || daysAgo == 20);
    }
    EXPECT_FALSE(BackupRunner::holdsData(dir.file(BackupRunner::fileName(localNoon(0)))));
    EXPECT_TRUE(BackupRunner::holdsData(dir.file(BackupRunner::fileName(localNoon(39)))));
    // Each kind is judged on its own: for the companion it is day 20, although the main copy of
    // that day is empty.
    EXPECT_EQ(BackupRunner::newestCopyHoldingData(dir.path(), "vectors"), BackupRunner::companionFileName(localNoon(20), "vectors"));
    ASSERT_TRUE(runner.pin(localNoon(35)));

    ASSERT_TRUE(runner.prune(localNoon(0)));

    std::vector<std::string> expected;
    // Days 0 to 14, 21 and 28 stay by age. Day 20 stays for the newest companion with data, day 35
    // because it is pinned, and day 39 for the newest main copy with data. Each time the whole
    // pair stays, even if only one of its files is the reason.
    for (int daysAgo : { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 20, 21, 28, 35, 39 }) {
        expected.push_back(BackupRunner::fileName(localNoon(daysAgo)));
        expected.push_back(BackupRunner::companionFileName(localNoon(daysAgo), "vectors"));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sqliteFiles(dir.path()), expected);
    // Nothing is made beside a copy read to judge it.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().string().ends_with("-wal") || entry.path().string().ends_with("-shm")) << entry.path();
}

TEST(ConversationBackups, AFileSetAsideKeepsTheBackupOfItsChatsAndTheNoticeNamesIt)
{
    kiv::test::TempDir dir;
    TurnEventBus bus;
    std::string backup;
    {
        // The inner block ends the first store's life, so its database is no longer in use when
        // the file is overwritten.
        auto store = openStore(dir.path(), bus);
        ASSERT_TRUE(store);
        auto conversation = store->createConversation("Trip to Porto").value();
        EXPECT_STORE_OK(store->appendTurn(makeTurn(conversation.id, Role::user, "Which ferry?", 1)));
        backup = sqliteFiles(store->paths().backupsDir).at(0);
    }
    // A write-ahead log left over could otherwise still be applied to the database file when it is
    // next opened. Removing a file that is not there is no error.
    for (const char* stale : { "conversation.db-wal", "conversation.db-shm" })
        fs::remove(dir.file(stale));
    {
        // Fills the file with bytes from a formula, so each run damages it alike. The first byte
        // is 13, not the "S" that opens a SQLite file, hence the reason "file is not a database"
        // in the notice.
        std::ofstream damaged(dir.file("conversation.db"), std::ios::binary | std::ios::trunc);
        for (int at = 0; at < 8192; ++at)
            damaged.put(static_cast<char>((at * 7919 + 13) % 251));
    }

    auto store = openStore(dir.path(), bus);
    ASSERT_TRUE(store);
    // Opening succeeds with a fresh, empty database in place of the damaged one.
    EXPECT_EQ(store->count().value(), 0);
    const auto backups = store->paths().backupsDir;
    EXPECT_TRUE(fs::exists(backups + "/" + backup));
    // However many days of the fresh file's empty copies follow.
    ASSERT_TRUE(BackupRunner({ backups, sqlite::BusySourcePolicy::retry }).prune(Clock::now() + std::chrono::days(60)));
    ASSERT_TRUE(fs::exists(backups + "/" + backup));
    EXPECT_EQ(scalarText(*rawConnection(backups + "/" + backup), "SELECT title FROM conversations;"), "Trip to Porto");

    auto notice = SetAsideNotice::pending(dir.path());
    ASSERT_TRUE(notice);
    // Only the beginning is compared, because the rest of the recovered file's name is not known
    // beforehand.
    EXPECT_THAT(*notice, testing::StartsWith("conversation.db could not be read (file is not a database) and was set aside as recovered/conversation-"));
    EXPECT_THAT(*notice, testing::HasSubstr("Its chats are in the backup backups/conversation/" + backup + ": to bring them back, quit Kiv, copy"));
    // The notice stays pending until it is marked as told; after that it is not offered again.
    SetAsideNotice::markTold(dir.path());
    EXPECT_FALSE(SetAsideNotice::pending(dir.path()));
}

TEST(ConversationBackups, AFailedBackupNeverBlocksTheWrite)
{
    kiv::test::TempDir dir;
    TurnEventBus bus;
    auto store = openStore(dir.path(), bus);
    ASSERT_TRUE(store);
    // The backup folder is now a plain file, so no copy can be made.
    fs::remove_all(store->paths().backupsDir);
    // A file in the folder's place also keeps the folder from being created again.
    touch(store->paths().backupsDir);
    auto conversation = store->createConversation("kept anyway");
    ASSERT_TRUE(conversation) << conversation.error().description();
    EXPECT_STORE_OK(store->appendTurn(makeTurn(conversation->id, Role::user, "hello", 1)));
    // Reads the turn back, so the test covers what was stored and not just the success reported by
    // the call.
    EXPECT_EQ(store->turns(conversation->id).value().size(), 1u);
}

} // namespace
} // namespace kiv::conversation::test
