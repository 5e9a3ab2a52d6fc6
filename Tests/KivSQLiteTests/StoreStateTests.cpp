#include "KivSQLite/StoreState.h"

#include "KivSQLite/BackupRunner.h"
#include "KivSQLite/StoreError.h"
#include "KivTestSupport/DamagedPages.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

namespace kiv::sqlite {
namespace {

// SQLite's primary result codes, as its documentation numbers them.
constexpr int sqliteBusy = 5;
constexpr int sqliteIOError = 10;
constexpr int sqliteFull = 13;
constexpr int sqliteCantOpen = 14;

void writeBytes(const std::string& path, char fill)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (int at = 0; at < 8192; ++at)
        file.put(static_cast<char>(fill + at * 31));
}

// Each state a store file can be found in, read from the file as it is.
TEST(StoreState, OpenStoreReadsEachBadFileIntoItsOwnCauseAndFix)
{
    struct Case {
        const char* name;
        // The store's file under the test's folder.
        const char* file;
        std::function<void(const std::string&)> make;
        StoreCause cause;
        const char* reasonHolds;
        const char* fixHolds;
    };
    const std::vector<Case> cases {
        { "a directory", "store.db", [](const std::string& path) { std::filesystem::create_directory(path); }, StoreCause::directory, "is a directory",
            "move the directory" },
        { "random bytes", "store.db", [](const std::string& path) { writeBytes(path, 'x'); }, StoreCause::notADatabase, "not a database",
            "quit Kiv, then restore it from a backup in backups/memory" },
        { "a missing folder", "gone/store.db", [](const std::string& path) { std::filesystem::remove(path); }, StoreCause::cannotOpen, "SQLite cannot open it",
            "data folder can be written" },
        // What a copy that put a file where the store's folder goes leaves:
        // no owner or mode is to blame.
        { "a file where its folder should be", "usage/store.db",
            [](const std::string& path) { writeBytes(std::filesystem::path(path).parent_path().string(), 'u'); }, StoreCause::folderBlocked,
            "a file named \"usage\" stands where its folder should be", "move the file \"usage\" out of the way and start Kiv again" },
        { "a file where a folder above should be", "usage/deeper/store.db",
            [](const std::string& path) { writeBytes(std::filesystem::path(path).parent_path().parent_path().string(), 'u'); }, StoreCause::folderBlocked,
            "a file named \"usage\" stands where its folder should be", "move the file \"usage\"" },
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        test::TempDir dir;
        const auto path = dir.file(each.file);
        each.make(path);
        auto opened = openStore(path, { OpenMode::readWriteCreate, JournalMode::keepDefault });
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().cause, each.cause) << opened.error().reason;
        EXPECT_EQ(opened.error().file, path);
        EXPECT_NE(opened.error().error().find(path + " cannot be read: "), std::string::npos) << opened.error().error();
        EXPECT_NE(opened.error().reason.find(each.reasonHolds), std::string::npos) << opened.error().reason;
        EXPECT_NE(opened.error().fix("backups/memory").find(each.fixHolds), std::string::npos) << opened.error().fix("backups/memory");
    }
}

TEST(StoreState, AnImmutableDatabaseOpensOnlyAsTheStateThatSaysSo)
{
    test::TempDir dir;
    const auto path = dir.file("store.db");
    ASSERT_TRUE(openStore(path));
    if (std::system(("chattr +i " + path + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this file system keeps no immutable flag";
    auto opened = openStore(path, { OpenMode::readWriteCreate, JournalMode::keepDefault });
    (void)std::system(("chattr -i " + path).c_str());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().cause, StoreCause::immutable) << opened.error().reason;
    EXPECT_EQ(opened.error().fix("backups/x"), "clear the mark (chattr -i) and start Kiv again");
}

// Out of file handles is the program's own state: it is never blamed on
// another program, whatever code SQLite gave with it.
TEST(StoreState, TooManyOpenFilesIsNeverAnotherProgramsLock)
{
    test::TempDir dir;
    for (int code : { sqliteCantOpen, sqliteIOError }) {
        auto state = readStoreState(dir.file("store.db"), code, EMFILE, "unable to open database file");
        EXPECT_EQ(state.cause, StoreCause::tooManyOpenFiles);
        EXPECT_EQ(state.reason, "Kiv has run out of open files");
        EXPECT_EQ(state.reason.find("another program"), std::string::npos);
    }
    EXPECT_EQ(readStoreState(dir.file("store.db"), sqliteBusy, 0, "database is locked").cause, StoreCause::held);
    EXPECT_EQ(readStoreState(dir.file("store.db"), sqliteFull, 0, "database or disk is full").fix("b"), "free space on the disk and start Kiv again");
}

// A file of `rows` rows of 600 bytes, so its table spans many pages.
void writeRows(const std::string& path, int rows)
{
    auto db = Database::open(path, { OpenMode::readWriteCreate, JournalMode::keepDefault });
    ASSERT_TRUE(db);
    ASSERT_TRUE((*db)->execute("CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT)"));
    for (int row = 0; row < rows; ++row)
        ASSERT_TRUE((*db)->execute("INSERT INTO notes(body) VALUES (printf('%.600c', 'n'))"));
}

// Damage that spares the first page reads as a sound schema: only a read of
// every page finds it, at the open, and it is never taken for an empty file.
TEST(StoreState, OpenStoreFindsDamagedPagesBeyondTheFirst)
{
    test::TempDir dir;
    const auto path = dir.file("store.db");
    writeRows(path, 40);
    ASSERT_TRUE(openStore(path, { OpenMode::readWriteCreate, JournalMode::keepDefault })) << "a sound file opens";
    ASSERT_GT(test::damagePagesAfterTheFirst(path), 3u);
    auto opened = openStore(path, { OpenMode::readWriteCreate, JournalMode::keepDefault });
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().cause, StoreCause::damaged) << opened.error().reason;
    EXPECT_NE(opened.error().reason.find("malformed"), std::string::npos) << opened.error().reason;
    EXPECT_EQ(opened.error().fix("backups/memory"), "quit Kiv, then restore it from a backup in backups/memory");
}

// What a statement meets an hour after the open is the store's state: a
// damaged page stays until the file is replaced; a full disk ends with the
// first write that succeeds, and a read that succeeds does not end it.
TEST(StoreState, TheStateIsWhatTheConnectionsLastStatementMet)
{
    test::TempDir dir;
    const auto path = dir.file("store.db");
    writeRows(path, 40);
    {
        auto db = Database::open(path, { OpenMode::readWrite, JournalMode::keepDefault });
        ASSERT_TRUE(db);
        auto pages = (*db)->prepare("PRAGMA page_count");
        ASSERT_TRUE(pages && pages->step());
        ASSERT_TRUE((*db)->execute("PRAGMA max_page_count = " + std::to_string(pages->columnInt64(0))));
        EXPECT_EQ(currentState(std::nullopt, db->get()), std::nullopt);
        EXPECT_FALSE((*db)->execute("INSERT INTO notes(body) VALUES (printf('%.9000c', 'f'))"));
        auto full = currentState(std::nullopt, db->get());
        ASSERT_TRUE(full);
        EXPECT_EQ(full->cause, StoreCause::diskFull) << full->reason;
        EXPECT_EQ(full->file, path);
        auto read = (*db)->prepare("SELECT COUNT(*) FROM notes");
        ASSERT_TRUE(read && read->step());
        EXPECT_TRUE(currentState(std::nullopt, db->get())) << "a read says nothing of the disk's room";
        ASSERT_TRUE((*db)->execute("PRAGMA max_page_count = 100000"));
        ASSERT_TRUE((*db)->execute("INSERT INTO notes(body) VALUES ('room again')"));
        EXPECT_EQ(currentState(std::nullopt, db->get()), std::nullopt);
    }
    ASSERT_GT(test::damagePagesAfterTheFirst(path), 3u);
    auto db = Database::open(path, { OpenMode::readWrite, JournalMode::keepDefault });
    ASSERT_TRUE(db);
    auto rows = (*db)->prepare("SELECT body FROM notes");
    ASSERT_TRUE(rows);
    Expected<Statement::Step> step = Statement::Step::row;
    while (step && *step == Statement::Step::row)
        step = rows->step();
    EXPECT_FALSE(step) << "a read over damaged pages fails";
    auto damaged = currentState(std::nullopt, db->get());
    ASSERT_TRUE(damaged);
    EXPECT_TRUE(damaged->cause == StoreCause::damaged || damaged->cause == StoreCause::notADatabase) << damaged->reason;
    auto schema = (*db)->prepare("SELECT COUNT(*) FROM sqlite_master");
    ASSERT_TRUE(schema && schema->step());
    EXPECT_TRUE(currentState(std::nullopt, db->get())) << "a later read of a sound page does not make the file whole";
    // The state the open found comes first.
    StoreState atOpen { StoreCause::held, path, "another program holds it", "database is locked" };
    EXPECT_EQ(currentState(atOpen, db->get()), atOpen);
}

// A refused write whose cause passes while the store stays open: no write
// of the store's own has to succeed first (its roads refuse before they
// write), the connection tries a small write again by itself, and the state
// clears. Its words say the file cannot be written, not that it cannot be read.
TEST(StoreState, ARefusedWriteIsTriedAgainAndTheStateClearsOnceTheCausePasses)
{
    test::TempDir dir;
    const auto path = dir.file("store.db");
    writeRows(path, 40);
    auto db = Database::open(path, { OpenMode::readWrite, JournalMode::writeAheadLog });
    ASSERT_TRUE(db);
    auto pages = (*db)->prepare("PRAGMA page_count");
    ASSERT_TRUE(pages && pages->step());
    ASSERT_TRUE((*db)->execute("PRAGMA max_page_count = " + std::to_string(pages->columnInt64(0))));
    EXPECT_FALSE((*db)->execute("INSERT INTO notes(body) VALUES (printf('%.9000c', 'f'))"));
    auto full = currentState(std::nullopt, db->get());
    ASSERT_TRUE(full);
    EXPECT_EQ(full->cause, StoreCause::diskFull);
    EXPECT_TRUE(full->readsGoOn());
    EXPECT_EQ(full->error(), path + " cannot be written: the disk is full");
    EXPECT_EQ(full->fix(""), "free space on the disk; Kiv writes again once there is room");

    ASSERT_TRUE((*db)->execute("PRAGMA max_page_count = 100000"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (currentState(std::nullopt, db->get()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(currentState(std::nullopt, db->get()), std::nullopt);
    EXPECT_TRUE((*db)->execute("INSERT INTO notes(body) VALUES ('room again')"));
    auto version = (*db)->prepare("PRAGMA user_version");
    ASSERT_TRUE(version && version->step());
    EXPECT_EQ(version->columnInt64(0), 0) << "the write that tries again changes nothing";
}

// One reading of SQLite's codes serves a store's state and a refused write.
TEST(StoreState, AWriteIsRefusedForTheCauseTheStoreStateReads)
{
    for (int code : { sqliteBusy, 6 /* locked */, 11 /* corrupt */, 26 /* not a database */, sqliteFull, sqliteIOError, 8 /* read-only */ }) {
        const auto cause = causeOfCode(code);
        const auto refused = writeCause(code);
        if (!cause)
            EXPECT_EQ(refused, WriteCause::other) << code;
        else if (*cause == StoreCause::held)
            EXPECT_EQ(refused, WriteCause::held) << code;
        else if (*cause == StoreCause::diskFull)
            EXPECT_EQ(refused, WriteCause::diskFull) << code;
        else
            EXPECT_EQ(refused, WriteCause::damaged) << code;
    }
}

// The online backup copies pages as they lie: a copy of a damaged file is
// found damaged, left out, and never kept as the newest copy holding data.
TEST(StoreState, ABackupOfADamagedFileIsNeverKeptAsASoundCopy)
{
    test::TempDir dir;
    const auto path = dir.file("store.db");
    writeRows(path, 40);
    const BackupRunner runner({ .backupsDirectory = dir.file("backups") });
    const auto day = BackupRunner::Clock::now() - std::chrono::hours(48);
    {
        auto db = Database::open(path, { OpenMode::readWrite, JournalMode::keepDefault });
        ASSERT_TRUE(db);
        ASSERT_TRUE(runner.take(**db, day));
    }
    const auto sound = BackupRunner::fileName(std::chrono::time_point_cast<std::chrono::seconds>(day));
    ASSERT_EQ(BackupRunner::newestCopyHoldingData(dir.file("backups"), ""), sound);
    // A copy damaged in the folder does not stand for data either.
    std::filesystem::copy_file(dir.file("backups/" + sound), dir.file("backups/spoiled.db"));
    ASSERT_GT(test::damagePagesAfterTheFirst(dir.file("backups/spoiled.db")), 3u);
    EXPECT_FALSE(BackupRunner::holdsData(dir.file("backups/spoiled.db")));
    std::filesystem::remove(dir.file("backups/spoiled.db"));

    ASSERT_GT(test::damagePagesAfterTheFirst(path), 3u);
    auto db = Database::open(path, { OpenMode::readWrite, JournalMode::keepDefault });
    ASSERT_TRUE(db);
    auto taken = runner.take(**db, day + std::chrono::hours(24));
    ASSERT_FALSE(taken) << "a damaged file is not backed up";
    EXPECT_EQ(taken.error().sqliteCode, 11);
    EXPECT_NE(taken.error().message.find("the copy is damaged"), std::string::npos) << taken.error().message;
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("backups")))
        if (entry.path().extension() == ".sqlite")
            copies.push_back(entry.path().filename().string());
    EXPECT_EQ(copies, std::vector<std::string> { sound });
    EXPECT_EQ(BackupRunner::newestCopyHoldingData(dir.file("backups"), ""), sound);
    EXPECT_TRUE(BackupRunner::lastFailure(dir.file("backups")));
}

// A companion damaged, or gone, since the last backup: the day's backup
// leaves it out and says so in its failure and its marker, the day does not
// count as backed up, and it is tried again after a while, not at every write.
TEST(StoreState, ADamagedOrMissingCompanionIsTheBackupsFailureAndTheDayIsNotMarked)
{
    for (bool gone : { false, true }) {
        test::TempDir dir;
        const auto store = dir.file("store.db");
        const auto companion = dir.file("vectors.db");
        writeRows(store, 4);
        writeRows(companion, 40);
        const BackupRunner runner({ .backupsDirectory = dir.file("backups"), .companions = { { "vectors", companion } } });
        auto db = Database::open(store, { OpenMode::readWrite, JournalMode::keepDefault });
        ASSERT_TRUE(db);
        const auto day = std::chrono::time_point_cast<std::chrono::seconds>(BackupRunner::Clock::now() - std::chrono::hours(48));
        ASSERT_TRUE(runner.take(**db, day));
        ASSERT_EQ(runner.readMarker(), day);

        if (gone) {
            std::filesystem::remove(companion);
        } else {
            ASSERT_GT(test::damagePagesAfterTheFirst(companion), 3u);
        }
        const auto next = day + std::chrono::hours(24);
        auto due = runner.runIfDue(db->get(), next);
        ASSERT_FALSE(due) << (gone ? "gone" : "damaged");
        EXPECT_NE(due.error().message.find(companion), std::string::npos) << due.error().message;
        EXPECT_EQ(runner.readMarker(), day) << "a day that left a file out is not marked as backed up";
        auto failure = BackupRunner::lastFailure(dir.file("backups"));
        ASSERT_TRUE(failure);
        EXPECT_NE(failure->find(companion), std::string::npos) << *failure;
        EXPECT_EQ(runner.runIfDue(db->get(), next + std::chrono::minutes(5)), BackupResult<bool>(false)) << "not tried again at every write";
    }
}

// The first `pages` pages of `from` under `to`, as a copy cut short leaves it.
void copyFirstPages(const std::string& from, const std::string& to, std::size_t pages)
{
    constexpr std::size_t pageSize = 4096;
    std::ifstream source(from, std::ios::binary);
    std::string bytes(pages * pageSize, '\0');
    source.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(source.gcount()));
    std::ofstream(to, std::ios::binary) << bytes;
}

// A copy under a later backup's name holding only its first pages, and a
// whole copy with the journal of a copy cut while it was written: a restore
// is pointed at the sound copy before them, and the folder's first runner in
// a run removes what the cut copies left, never a copy still being made.
TEST(StoreState, ACopyCutShortIsNeverTheCopyARestoreNamesAndTheFirstRunnerRemovesIt)
{
    test::TempDir dir;
    const auto path = dir.file("store.db");
    writeRows(path, 200);
    const auto backups = dir.file("backups");
    const auto day = std::chrono::time_point_cast<std::chrono::seconds>(BackupRunner::Clock::now() - std::chrono::hours(48));
    {
        auto db = Database::open(path, { OpenMode::readWrite, JournalMode::keepDefault });
        ASSERT_TRUE(db);
        ASSERT_TRUE(BackupWriter::dump(**db, backups + "/" + BackupRunner::fileName(day), BusySourcePolicy::failAtOnce));
    }
    const auto sound = BackupRunner::fileName(day);
    const auto cut = BackupRunner::fileName(day + std::chrono::hours(1));
    const auto journaled = BackupRunner::fileName(day + std::chrono::hours(2));
    copyFirstPages(backups + "/" + sound, backups + "/" + cut, 3);
    std::filesystem::copy_file(backups + "/" + sound, backups + "/" + journaled);
    std::ofstream(backups + "/" + journaled + "-journal") << "journal";
    std::ofstream(backups + "/stray.sqlite-journal") << "journal";
    // A copy being made by a program that is gone, and one this program makes now.
    const auto gone = backups + "/" + BackupRunner::fileName(day + std::chrono::hours(3)) + BackupWriter::kPartialMarker + "999999999";
    const auto making = BackupWriter::partialName(backups + "/" + BackupRunner::fileName(day + std::chrono::hours(4)));
    std::ofstream(gone) << "partial";
    std::ofstream(gone + "-journal") << "journal";
    std::ofstream(making) << "partial";

    EXPECT_EQ(BackupRunner::newestCopyHoldingData(backups, ""), sound);
    EXPECT_EQ(BackupRunner::restoreFix(backups, "", "backups/store", path),
        "quit Kiv, then copy backups/store/" + sound + " over store.db, delete store.db-wal and store.db-shm beside it and start Kiv again");

    const BackupRunner runner({ .backupsDirectory = backups });
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(backups))
        left.insert(entry.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string> { sound, std::filesystem::path(making).filename().string() }));
    EXPECT_EQ(BackupRunner::newestCopyHoldingData(backups, ""), sound);
}

// A folder with no copy that holds data names the folder, and the quit first.
TEST(StoreState, ARestoreWithNoCopyHoldingDataNamesTheFolderAfterTheQuit)
{
    test::TempDir dir;
    EXPECT_EQ(BackupRunner::restoreFix(dir.file("backups"), "vectors", "backups/memory", dir.file("vectors.db")),
        "quit Kiv, then restore it from a backup in backups/memory");
}

// SQLite answers a write the system refuses as an I/O error: its errno
// tells the refusal from a failing disk, and only a failing disk stops reads.
TEST(StoreState, AnIOErrorIsToldByItsErrno)
{
    test::TempDir dir;
    constexpr int sqliteIOErrorWrite = sqliteIOError | (3 << 8);
    struct Case {
        int systemErrno;
        StoreCause cause;
        bool onlyWrites;
        std::string_view fixHolds;
    };
    const Case cases[] = {
        { EPERM, StoreCause::notPermitted, true, "chattr -i -a" },
        { EDQUOT, StoreCause::quotaExceeded, true, "quota" },
        { EROFS, StoreCause::readOnlyFileSystem, true, "mount the file system for writing" },
        { ENOSPC, StoreCause::diskFull, true, "free space on the disk" },
        { EIO, StoreCause::ioError, false, "check the disk" },
    };
    for (const auto& each : cases) {
        auto state = readStoreState(dir.file("store.db"), sqliteIOErrorWrite, each.systemErrno, "disk I/O error");
        state.metWhileOpen = true;
        EXPECT_EQ(state.cause, each.cause) << each.systemErrno;
        EXPECT_EQ(state.readsGoOn(), each.onlyWrites) << each.systemErrno;
        EXPECT_NE(state.fix("backups/x").find(each.fixHolds), std::string::npos) << state.fix("backups/x");
    }
}

// A folder marked immutable keeps root out as well: it is told as the mark,
// for a store's backups and for a file Kiv writes there, never as an owner
// or mode to give back.
TEST(StoreState, AnImmutableFolderIsToldAsTheMarkNotAsItsOwner)
{
    test::TempDir dir;
    const auto folder = dir.file("backups");
    std::filesystem::create_directory(folder);
    if (std::system(("chattr +i " + folder + " 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this file system keeps no immutable flag";
    const auto backups = folderState(folder);
    const auto refusal = fileWriteRefusal("tasks.json", folder + "/tasks.json", "mkostemp failed");
    (void)std::system(("chattr -i " + folder).c_str());
    ASSERT_TRUE(backups);
    EXPECT_EQ(backups->cause, StoreCause::immutable) << backups->reason;
    EXPECT_EQ(backups->fix, "clear the mark (chattr -i) on the folder \"backups\"; the next backup goes into it");
    EXPECT_EQ(refusal, "tasks.json cannot be written: the folder \"backups\" is marked immutable, so nothing can be written in it; "
                       "clear the mark (chattr -i) on the folder \"backups\" and try again");
}

} // namespace
} // namespace kiv::sqlite
