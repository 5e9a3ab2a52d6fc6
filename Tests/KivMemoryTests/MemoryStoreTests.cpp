/*
 * Drives the record store against real SQLite files in a temporary folder, with a clock the tests
 * move by hand. Most cases open a store through the fixture, change or read records, and then look
 * at the outcome from outside: through a second raw connection to the same database, or through
 * the names of the files in the backup folder. Damage is made on purpose, by random bytes, a
 * directory in the file's place or rows edited by raw SQL, to fix which failures are returned and
 * which are also announced as events.
 */
#include "KivMemory/MemorySQLite.h"
#include "KivMemory/MemoryStore.h"
#include "KivTestSupport/TempDir.h"
#include "MemoryTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

namespace kiv::memory {
namespace {

namespace fs = std::filesystem;
using test::ManualClock;

// The names start with a timestamp whose fields run from year to second, so sorting by name is
// sorting by time. A missing backup folder gives an empty list, and files with another extension
// are passed over.
std::vector<std::string> backupFiles(const std::string& directory)
{
    std::vector<std::string> names;
    if (!fs::exists(directory + "/backups/memory"))
        return names;
    for (const auto& entry : fs::directory_iterator(directory + "/backups/memory")) {
        if (entry.path().extension() == ".sqlite")
            names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

// Each call draws a new random id, so two calls with the same content are two records. To test
// replacement, keep the returned value and write it again.
Memory memory(std::string content, double createdAt, std::vector<std::string> tags = {}, std::optional<std::string> agent = std::nullopt)
{
    return { Uuid::random(), std::move(content), createdAt, std::move(agent), std::move(tags) };
}

// The event callback captures this and appends to events, so a store must not outlive the fixture.
// Stores are held in locals of the test bodies, which end before it.
struct StoreFixture : ::testing::Test {
    kiv::test::TempDir folder;
    ManualClock clock { "2026-05-04T10:00:00Z" };
    std::vector<MemoryEvent> events;

    // A failure is recorded but does not stop the test, and the caller gets a null pointer. Tests
    // therefore assert on the result before they use it.
    std::unique_ptr<MemoryStore> open()
    {
        auto store = MemoryStore::create(folder.path(), { [this](const MemoryEvent& e) { events.push_back(e); }, clock.function(), {} });
        EXPECT_TRUE(store.has_value()) << (store ? "" : store.error().description());
        return store ? std::move(*store) : nullptr;
    }
};

TEST_F(StoreFixture, FirstOpenCreatesTheSchemaAndOneBackupSecondOpenNeither)
{
    auto store = open();
    ASSERT_TRUE(store);
    // A second connection reads the schema straight from the file, so these checks do not depend
    // on what the store says about itself.
    auto raw = test::openRaw(folder.file("memory.db"));
    EXPECT_EQ(test::scalar(*raw, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('memories', 'schema_version', 'migration_history')"), 3);
    EXPECT_EQ(test::scalar(*raw, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name IN ('idx_memories_created_at', 'idx_memories_source_agent')"), 2);
    EXPECT_EQ(test::scalar(*raw, "SELECT version FROM schema_version"), 1);
    EXPECT_EQ(test::scalar(*raw, "SELECT COUNT(*) FROM migration_history WHERE version = 1"), 1);
    // The name is the clock's time with dashes in place of the colons.
    EXPECT_EQ(backupFiles(folder.path()), (std::vector<std::string> { "2026-05-04T10-00-00Z.sqlite" }));

    auto snapshot = store->exportSnapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->schemaVersion, 1);
    ASSERT_EQ(snapshot->migrationHistory.size(), 1u);
    // The manual clock's start, 2026-05-04T10:00:00Z, as seconds since the Unix epoch: the
    // migration is stamped from the injected clock, not the system one.
    EXPECT_DOUBLE_EQ(snapshot->migrationHistory[0].appliedAt, 1777888800.0);

    // The first store is closed before the file is opened again. Two days have passed by then, so
    // the unchanged count shows that opening an existing store takes no backup even on a new day.
    store.reset();
    clock.advance(std::chrono::hours(48));
    ASSERT_TRUE(open());
    EXPECT_EQ(backupFiles(folder.path()).size(), 1u);
    EXPECT_TRUE(events.empty());
}

TEST_F(StoreFixture, FirstWriteOfEachDayTakesTheBackupAndReplacesByIdentity)
{
    auto store = open();
    auto record = memory("likes green tea", 100, { "drinks" }, "agent-1");
    // The backup taken at opening predates the day's first write, which
    // takes one of its own; later writes of the day take none.
    clock.advance(std::chrono::hours(1));
    ASSERT_TRUE(store->write(record));
    // The 10:00 copy is gone from the list: the copy taken at the first write replaces the one
    // from opening, so the day still has a single file.
    EXPECT_EQ(backupFiles(folder.path()), (std::vector<std::string> { "2026-05-04T11-00-00Z.sqlite" }));
    clock.advance(std::chrono::hours(1));
    ASSERT_TRUE(store->write(memory("second", 120)));
    EXPECT_EQ(backupFiles(folder.path()), (std::vector<std::string> { "2026-05-04T11-00-00Z.sqlite" }));

    // The clock goes from 12:00 to 12:00 on the next day. The first of the two writes brings the
    // second file and the other adds none.
    clock.advance(std::chrono::hours(24));
    auto newer = memory("walks the dog at seven", 200);
    ASSERT_TRUE(store->write(newer));
    ASSERT_TRUE(store->write(memory("third", 150)));
    EXPECT_EQ(backupFiles(folder.path()).size(), 2u);

    // The id stays the same while content, time and agent change, so the write must replace the
    // row, and the cleared agent must not keep its old value.
    record.content = "likes black tea";
    record.createdAt = 300;
    record.sourceAgent.reset();
    ASSERT_TRUE(store->write(record));
    auto all = store->all();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 4u);
    // A creation time of 300 is above 200, 150 and 120, so the rewritten record moves to the
    // front: the list runs from newest to oldest.
    EXPECT_EQ(all->front(), record);
    auto reread = store->read(record.id);
    EXPECT_EQ(*reread, std::optional<Memory>(record));
    EXPECT_EQ(*store->count(), 4);
    EXPECT_EQ(store->recentWrites(1).value().size(), 1u);
    EXPECT_TRUE(store->recentWrites(0).value().empty());

    ASSERT_TRUE(store->remove(record.id));
    // Removing an id that was never stored succeeds and changes nothing, as the count of 3 shows.
    ASSERT_TRUE(store->remove(Uuid::random()));
    EXPECT_EQ(*store->count(), 3);
    EXPECT_FALSE(store->read(record.id).value().has_value());
}

// memory.db holds only the record rows: a file of random bytes is a store
// that names it on every call, so the program goes on over the other files.
TEST_F(StoreFixture, AMemoryFileOfRandomBytesOpensAsAStoreThatNamesItOnEveryCall)
{
    {
        // The bytes come from a formula, so each run writes the same file. The first is 13, which
        // already differs from the S that starts an SQLite header. The inner block closes the
        // stream before the store opens the file.
        std::ofstream file(folder.file("memory.db"), std::ios::binary);
        for (int at = 0; at < 8192; ++at)
            file.put(static_cast<char>((at * 7919 + 13) % 251));
    }
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_EQ(store->unreadableCause(), std::optional<std::string>("file is not a database"));
    // Neither call gets a chance to pass quietly: both must return the full path, the cause and
    // the advice to restore a backup.
    const std::vector<ZuZResult<void>> calls { store->write(memory("likes green tea", 100)),
        store->remove(Uuid::random()) };
    for (const auto& call : calls) {
        ASSERT_FALSE(call);
        EXPECT_EQ(call.error().message, folder.file("memory.db") + " cannot be read: file is not a database; quit Kiv, then restore it from a backup in backups/memory");
    }
    EXPECT_FALSE(store->all());
    EXPECT_FALSE(store->count());
}

// The memories and facts live in the other files: a memory.db of random
// bytes leaves its own copy out of the day's backup and stops no other.
TEST_F(StoreFixture, AnUnreadableMemoryFileStopsNoBackupOfTheFilesBesideIt)
{
    {
        std::ofstream file(folder.file("memory.db"), std::ios::binary);
        for (int at = 0; at < 8192; ++at)
            file.put(static_cast<char>((at * 7919 + 13) % 251));
    }
    {
        // The block closes this connection before the backup runs. The table shares its name with
        // the one in memory.db but belongs to a separate file.
        auto vectors = sqlite::Database::open(folder.file("vectors.db")).value();
        ASSERT_TRUE(vectors->execute("CREATE TABLE memories (text TEXT); INSERT INTO memories VALUES ('the spare key is under the mat');"));
    }
    // The last option lists further files to back up, as a label and a path. The label becomes
    // part of the copy's name, as in "Z.vectors.sqlite".
    auto store = MemoryStore::create(folder.path(), { {}, clock.function(), { { "vectors", folder.file("vectors.db") } } });
    ASSERT_TRUE(store) << store.error().description();
    ASSERT_TRUE((*store)->unreadableCause());
    EXPECT_EQ((*store)->backUpIfDue(), ZuZResult<bool>(true));
    clock.advance(std::chrono::hours(1));
    EXPECT_EQ((*store)->backUpAfterWrite(), ZuZResult<bool>(true));
    // No plain "Z.sqlite" copy is present, since memory.db could not be read, and no 10:00 copy
    // remains after the one at 11:00.
    EXPECT_EQ(backupFiles(folder.path()), (std::vector<std::string> { "2026-05-04T11-00-00Z.vectors.sqlite" }));
    auto copy = test::openRaw(folder.file("backups/memory/2026-05-04T11-00-00Z.vectors.sqlite"));
    EXPECT_EQ(test::scalar(*copy, "SELECT COUNT(*) FROM memories"), 1);
    // Leaving out the unreadable file does not count as a failed backup.
    EXPECT_EQ(sqlite::BackupRunner::lastFailure(folder.file("backups/memory")), std::nullopt);
}

TEST_F(StoreFixture, SearchMatchesContentAndTagsWithWildcardsQuoted)
{
    auto store = open();
    ASSERT_TRUE(store->write(memory("Saves 50% of income", 1)));
    ASSERT_TRUE(store->write(memory("Saves 500 a month", 2)));
    ASSERT_TRUE(store->write(memory("file_name conventions", 3, { "Work" })));
    ASSERT_TRUE(store->write(memory("filename without underscore", 4)));
    ASSERT_TRUE(store->write(memory("uses a/b testing", 5, { "a/b" })));

    auto contents = [&](std::string_view query, int64_t limit = 200) {
        std::vector<std::string> found;
        auto hits = store->search(query, limit);
        for (const auto& m : *hits)
            found.push_back(m.content);
        return found;
    };
    // As a LIKE pattern an unquoted percent sign would also match "Saves 500 a month".
    EXPECT_EQ(contents("50%"), (std::vector<std::string> { "Saves 50% of income" }));
    // An unquoted underscore stands for one character of any kind, so "filename without
    // underscore" would match as well.
    EXPECT_EQ(contents("file_"), (std::vector<std::string> { "file_name conventions" }));
    EXPECT_TRUE(contents("%").size() == 1);
    EXPECT_EQ(contents("SAVES").size(), 2u);
    // The word occurs in no content, only in the tag "Work", so this hit comes through the tags
    // and ignores case.
    EXPECT_EQ(contents("work"), (std::vector<std::string> { "file_name conventions" }));
    ASSERT_TRUE(store->write(memory("Lunch with ÉLODIE", 6, { "Zürich" })));
    // SQLite's built-in LIKE folds case for ASCII letters only, so these two searches fail if
    // matching is left to it alone.
    EXPECT_EQ(contents("élodie"), (std::vector<std::string> { "Lunch with ÉLODIE" }));
    EXPECT_EQ(contents("ZÜRICH"), (std::vector<std::string> { "Lunch with ÉLODIE" }));
    // An empty query matches all six records. The limit still applies to it, and a limit of 0
    // gives an empty list, not an unlimited one.
    EXPECT_EQ(contents("").size(), 6u);
    EXPECT_EQ(contents("", 2).size(), 2u);
    EXPECT_TRUE(contents("", 0).empty());
    // Tags are matched in their stored JSON form, where a solidus is escaped.
    EXPECT_EQ(store->search("a/b", 10).value().size(), 1u);
    auto raw = test::openRaw(folder.file("memory.db"));
    EXPECT_EQ(test::scalar(*raw, "SELECT COUNT(*) FROM memories WHERE tags = '[\"a\\/b\"]'"), 1);
    // Reading undoes the escape: the caller gets back the tag as it was written.
    auto tagged = store->search("testing", 10);
    EXPECT_EQ(tagged->front().tags, (std::vector<std::string> { "a/b" }));
}

TEST_F(StoreFixture, DamagedRowsAndTablesAreReported)
{
    auto store = open();
    ASSERT_TRUE(store->write(memory("kept", 1)));
    auto raw = test::openRaw(folder.file("memory.db"));
    // Valid JSON of the wrong shape costs the record its tags but not the record itself, unlike
    // the bad id below.
    test::run(*raw, "UPDATE memories SET tags = '{\"not\": \"a list\"}'");
    auto rows = store->all();
    EXPECT_TRUE(rows->front().tags.empty());

    test::run(*raw, "INSERT INTO memories (id, content, created_at, tags) VALUES ('not-a-uuid', 'x', 2, '[]')");
    // One row with an unreadable id fails the whole call, although the row "kept" is still good.
    // Callers get an error instead of a list that silently lacks a record.
    for (auto result : { store->all(), store->search("", 10), store->recentWrites(10) }) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), ZuZError::schemaCorrupt("unreadable memories row"));
    }
    EXPECT_FALSE(store->exportSnapshot());

    test::run(*raw, "DELETE FROM schema_version");
    auto snapshot = store->exportSnapshot();
    ASSERT_FALSE(snapshot);
    // The bad row is still in the table, so this also shows that a missing version is reported
    // ahead of unreadable rows.
    EXPECT_EQ(snapshot.error(), ZuZError::schemaCorrupt("schema_version is empty"));
}

TEST_F(StoreFixture, FailuresToOpenOrMigrateAreAnnouncedAndReturned)
{
    // A directory where the file should be: the store is made, and every
    // call answers the file, its cause and its fix.
    fs::create_directories(folder.file("memory.db"));
    auto store = MemoryStore::create(folder.path(), { [this](const MemoryEvent& e) { events.push_back(e); }, clock.function(), {} });
    ASSERT_TRUE(store) << store.error().description();
    ASSERT_TRUE((*store)->storeState());
    EXPECT_EQ((*store)->storeState()->cause, sqlite::StoreCause::directory);
    auto all = (*store)->all();
    ASSERT_FALSE(all);
    EXPECT_EQ(all.error().kind, ZuZError::Kind::openFailed);
    EXPECT_TRUE(all.error().message.starts_with(folder.file("memory.db") + " cannot be read: it is a directory")) << all.error().message;
    EXPECT_NE(all.error().message.find("move the directory out of the data folder"), std::string::npos) << all.error().message;
    // Opening announced the failure once; the call to all() returned its error without a second
    // event.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, "memory_db_open_failed");
    // The event carries the bare file name, while the returned message holds the full path.
    EXPECT_EQ(events[0].context.at("path"), "memory.db");

    events.clear();
    kiv::test::TempDir other;
    {
        auto raw = sqlite::Database::open(other.file("memory.db"), { .journal = sqlite::JournalMode::keepDefault });
        ASSERT_TRUE(raw);
        // A view where the table belongs: creating the index fails inside
        // the migration's transaction.
        test::run(**raw, "CREATE VIEW memories AS SELECT 1 AS id, 2 AS created_at, 3 AS source_agent");
    }
    // Unlike the directory above, a failed migration gives no store at all, so the error comes
    // from create itself.
    auto broken = MemoryStore::create(other.path(), { [this](const MemoryEvent& e) { events.push_back(e); }, clock.function(), {} });
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().kind, ZuZError::Kind::migrationFailed);
    EXPECT_EQ(broken.error().version, 1);
    EXPECT_TRUE(broken.error().message.starts_with("sqlite 1: ")) << broken.error().message;
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().code, "memory_store_init_failed");
    EXPECT_EQ(events.back().context.at("db"), "memory.db");
    auto raw = test::openRaw(other.file("memory.db"));
    // The failed migration leaves no history row, so version 1 is not on record as applied.
    EXPECT_EQ(test::scalar(*raw, "SELECT COUNT(*) FROM migration_history"), 0);
}

TEST(MemorySQLiteTests, ExecFailureCarriesTheSqlAndIsAnnounced)
{
    kiv::test::TempDir folder;
    std::vector<MemoryEvent> events;
    MemorySQLite layer([&](const MemoryEvent& e) { events.push_back(e); });
    auto db = layer.open(folder.file("x.db"));
    ASSERT_TRUE(db);
    auto failed = layer.exec(**db, "SELEC 1");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, ZuZError::Kind::sqlite);
    // 1 is SQLite's general error code, which it gives for a syntax error. The event below carries
    // the same code as text.
    EXPECT_EQ(failed.error().code, 1);
    EXPECT_TRUE(failed.error().message.ends_with(" — sql: SELEC 1"));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].code, "memory_sql_failed");
    EXPECT_EQ(events[0].context.at("rc"), "1");
    // Prepare failures are returned only.
    EXPECT_FALSE(layer.prepare(**db, "SELEC 2"));
    EXPECT_EQ(events.size(), 1u);
}

} // namespace
} // namespace kiv::memory
