/*
 * Opens stores over folders in various states and checks what is left on disk. The migration tests
 * follow MigrationRunner as it brings a file to version 4, one recorded step at a time after a
 * single backup. The opening tests follow StoreHealing, which sets a file aside under recovered/
 * when it is damaged, but not when it is locked or its folder is missing. Results are often read
 * back through a raw connection or a directory listing, so that they do not rest on the store's
 * own view alone.
 */
#include "ConversationTestSupport.h"

#include "KivConversation/Migrations.h"
#include "KivConversation/StoreHealing.h"
#include "KivSQLite/StoreState.h"
#include "KivTestSupport/TempDir.h"

#include <filesystem>
#include <fstream>
#include <random>

namespace kiv::conversation::test {
namespace {

namespace fs = std::filesystem;

// A missing folder gives an empty list, because the error code overload does not throw. Directory
// order is unspecified, so the names are sorted to let tests use indexes and compare whole lists.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ConversationMigrations, FreshDirectoryGetsTheWholeSchemaInWriteAheadMode)
{
    kiv::test::TempDir dir;
    TurnEventBus bus;
    auto store = openStore(dir.path(), bus);
    ASSERT_TRUE(store);
    EXPECT_TRUE(fs::is_directory(dir.file("backups/conversation")));
    EXPECT_FALSE(fs::exists(dir.file("recovered")));
    // One backup before the first migration, and its marker.
    auto backups = filesIn(dir.file("backups/conversation"));
    ASSERT_EQ(backups.size(), 2u);
    // "." sorts before digits and letters, which puts the marker first.
    EXPECT_EQ(backups[0], ".last-backup");
    EXPECT_TRUE(backups[1].ends_with("Z.sqlite"));

    auto db = rawConnection(dir.file("conversation.db"));
    EXPECT_EQ(scalarText(*db, "PRAGMA journal_mode;"), "wal");
    EXPECT_EQ(scalarText(*db, "SELECT version FROM schema_version;"), "4");
    // The inner ORDER BY is there because group_concat on its own promises no order.
    EXPECT_EQ(scalarText(*db, "SELECT group_concat(version) FROM (SELECT version FROM migration_history ORDER BY version);"), "1,2,3,4");
    // Leaves out SQLite's internal objects and the shadow tables that FTS5 keeps behind the index.
    // turns_fts itself stays in the list, since the pattern requires at least one more character
    // after "turns_fts_" or in its place a longer name.
    EXPECT_EQ(scalarText(*db,
                  "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                  "AND name NOT LIKE 'turns_fts_%' ORDER BY name);"),
        "conversations,folders,idx_conversations_folder_id,idx_conversations_is_pinned,idx_conversations_parent_id,"
        "idx_conversations_updated_at,idx_folders_created_at,idx_folders_parent_id,idx_turns_conversation_id,"
        "idx_turns_created_at,idx_turns_surface,migration_history,schema_version,turns,turns_ad,turns_ai,turns_au,turns_fts");
    // Asked with a capital S because SQLite column names ignore case. A table that does not exist
    // counts as not having the column.
    EXPECT_TRUE(ConversationSQLite::columnExists(*db, "turns", "Surface"));
    EXPECT_FALSE(ConversationSQLite::columnExists(*db, "no_such_table", "surface"));

    // Opening again applies nothing and takes no further backup.
    store.reset();
    // The first store is released beforehand, so this is a true reopening. An equal listing shows
    // that no backup was added and none was replaced under another name.
    store = openStore(dir.path(), bus);
    ASSERT_TRUE(store);
    EXPECT_EQ(filesIn(dir.file("backups/conversation")), backups);
}

TEST(ConversationMigrations, OlderSchemaFixtureMigratesAndKeepsItsRows)
{
    kiv::test::TempDir dir;
    // Works on a copy, since opening the store rewrites the file.
    fs::copy_file(fixturePath("conversation-v2.db"), dir.file("conversation.db"));
    TurnEventBus bus;
    auto store = openStore(dir.path(), bus);
    ASSERT_TRUE(store);

    auto conversationId = *Uuid::parse("C0000000-0000-4000-8000-000000000001");
    auto conversation = store->conversation(conversationId).value();
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->title, "Trip planning");
    EXPECT_EQ(conversation->folderId, "F0000000-0000-4000-8000-000000000001");
    EXPECT_TRUE(conversation->isPinned);
    auto turns = store->turns(conversationId).value();
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[1].agentId, "atlas");
    EXPECT_EQ(turns[1].costUSD, 0.0042);
    EXPECT_EQ(turns[1].surface, std::nullopt);
    EXPECT_EQ(store->folders().value().size(), 1u);

    auto snapshot = store->exportSnapshot().value();
    EXPECT_EQ(snapshot.schemaVersion, 4);
    ASSERT_EQ(snapshot.migrationHistory.size(), 4u);
    // The history entry already in the fixture keeps its own time; only newly applied steps are
    // stamped during this run.
    EXPECT_EQ(snapshot.migrationHistory[0].appliedAt, 1735689600.0);

    // Turns stored before the full-text index existed are indexed by the
    // migration, so they can be found, edited and deleted like new ones.
    EXPECT_EQ(store->search("train").size(), 1u);
    auto turn = makeTurn(conversationId, Role::user, "And the night train?", 1735700002.0);
    EXPECT_STORE_OK(store->appendTurn(turn));
    EXPECT_EQ(store->search("train").size(), 2u);
    auto old = turns[0];
    old.content = "Which bus goes to Lyon?";
    // The turn keeps its id, so appendTurn replaces the stored one. "train" falls from 2 hits to 1
    // and "bus" gets 1, which shows that the old words left the index as well.
    EXPECT_STORE_OK(store->appendTurn(old));
    EXPECT_EQ(store->search("train").size(), 1u);
    EXPECT_EQ(store->search("bus").size(), 1u);
    // Deleting the conversation must also clear its turns from the index, or search would still
    // match their words.
    EXPECT_STORE_OK(store->deleteConversation(conversationId));
    EXPECT_TRUE(store->search("train").empty());
    EXPECT_TRUE(store->search("Lyon").empty());
    auto db = rawConnection(dir.file("conversation.db"));
    // This INSERT is an FTS5 command and stores no row; it fails if the index is found to be
    // inconsistent.
    auto indexCheck = db->execute("INSERT INTO turns_fts(turns_fts) VALUES ('integrity-check');");
    EXPECT_TRUE(indexCheck) << (indexCheck ? "" : indexCheck.error().message);
}

TEST(ConversationMigrations, MigrationSkipsAColumnAnotherToolAlreadyAdded)
{
    kiv::test::TempDir dir;
    {
        // The inner scope closes this connection before the store opens the same file.
        auto db = sqlite::Database::open(dir.file("conversation.db"), { .journal = sqlite::JournalMode::keepDefault }).value();
        ASSERT_TRUE(db->execute("CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (1);"));
        // The file claims version 1, yet folder_id is already here. Adding it again
        // unconditionally would stop the migration with a duplicate column error.
        ASSERT_TRUE(db->execute("CREATE TABLE conversations (id TEXT PRIMARY KEY, title TEXT, created_at REAL NOT NULL, updated_at REAL NOT NULL, folder_id TEXT);"));
        ASSERT_TRUE(db->execute("CREATE TABLE turns (id TEXT PRIMARY KEY, conversation_id TEXT NOT NULL, role TEXT NOT NULL, content TEXT NOT NULL, agent_id TEXT, created_at REAL NOT NULL, cost_usd REAL);"));
    }
    TurnEventBus bus;
    auto store = openStore(dir.path(), bus);
    ASSERT_TRUE(store);
    auto db = rawConnection(dir.file("conversation.db"));
    // Step 1 is missing from the history because the file already stood at version 1, so just the
    // later steps ran.
    EXPECT_EQ(scalarText(*db, "SELECT group_concat(version) FROM migration_history;"), "2,3,4");
    // The table began with 5 columns, so 6 were added and folder_id was not doubled.
    EXPECT_EQ(scalarText(*db, "SELECT count(*) FROM pragma_table_info('conversations');"), "11");
}

TEST(ConversationMigrations, FailedStepRollsBackAndNamesItsVersion)
{
    kiv::test::TempDir dir;
    auto db = sqlite::Database::open(dir.file("conversation.db"), { .journal = sqlite::JournalMode::keepDefault }).value();
    int backups = 0;
    // The backup is a callback, which lets the test count it: four steps run, but it is called
    // once for the whole run and not once per step.
    auto applied = MigrationRunner::run(*db, [&] { ++backups; return ConversationResult<void>(); }, currentTimestamp);
    ASSERT_TRUE(applied);
    EXPECT_EQ(*applied, (std::vector<int64_t> { 1, 2, 3, 4 }));
    EXPECT_EQ(backups, 1);
    // A step whose statement fails half-way.
    Migration broken { 5, "broken", [](sqlite::Database& target, Timestamp) { return ConversationSQLite::exec(target, "CREATE TABLE extra (x); CREATE TABLE conversations (x);"); } };
    // The first statement of step 5 succeeds and the second fails, because conversations already
    // exists. Both must be undone together: extra is gone, the version is still 4 and the history
    // has no row for 5. Otherwise a later attempt would trip over the leftover table.
    auto outcome = MigrationRunner::apply(broken, *db, currentTimestamp());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind, ConversationError::Kind::migrationFailed);
    EXPECT_EQ(outcome.error().version, 5);
    EXPECT_TRUE(outcome.error().message.starts_with("sqlite 1: ")) << outcome.error().message;
    EXPECT_EQ(MigrationRunner::readCurrentVersion(*db).value(), 4);
    EXPECT_EQ(scalarText(*db, "SELECT count(*) FROM migration_history WHERE version = 5;"), "0");
    EXPECT_EQ(scalarText(*db, "SELECT count(*) FROM sqlite_master WHERE name = 'extra';"), "0");
}

TEST(ConversationOpening, RandomBytesAreMovedAsideAndAFreshStoreOpens)
{
    kiv::test::TempDir dir;
    std::string garbage(8192, '\0');
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 generator(7);
    for (auto& byte : garbage)
        byte = static_cast<char>(generator());
    std::ofstream(dir.file("conversation.db"), std::ios::binary) << garbage;

    TurnEventBus bus;
    auto store = openStore(dir.path(), bus);
    ASSERT_TRUE(store);
    // Zero conversations shows that this is a new database and not the old file opened after all.
    EXPECT_EQ(store->count().value(), 0);
    EXPECT_STORE_OK(store->createConversation("fresh"));

    auto recovered = filesIn(dir.file("recovered"));
    ASSERT_EQ(recovered.size(), 1u);
    // conversation-<yyyyMMddTHHmmss.SSSZ>-<8 hex>.db
    auto tag = recovered[0].substr(std::string("conversation-").size(), 29);
    EXPECT_EQ(recovered[0], "conversation-" + tag + ".db");
    // The tag is 29 characters: 8 for the date, T at index 8, 6 for the time, a dot, 3 for
    // milliseconds, Z at index 19, a hyphen at 20 and 8 hex digits.
    EXPECT_EQ(tag[8], 'T');
    EXPECT_EQ(tag[19], 'Z');
    EXPECT_EQ(tag[20], '-');
    std::ifstream moved(dir.file("recovered/" + recovered[0]), std::ios::binary);
    // The moved file has to keep its content unchanged, as it is the sole copy of whatever was in
    // it.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(moved), {}), garbage);
}

TEST(ConversationOpening, HealingMovesCompanionsUnderOneTagAndSweepsStrays)
{
    kiv::test::TempDir dir;
    auto paths = StorePaths::under(dir.path());
    ASSERT_TRUE(paths.ensureDirectories());
    // The backup folder is the first backup's to make.
    fs::create_directories(paths.backupsDir);
    // Each file holds its own name as content, which is no valid database; healing is called
    // directly here and works on the names.
    for (const char* name : { "conversation.db", "conversation.db-wal", "conversation.db-shm", "backups/old.db-wal", "backups/copy.tmp", "backups/conversation/keep.tmp" })
        std::ofstream(dir.file(name)) << name;
    StoreHealing::healStoreFiles(paths);

    auto recovered = filesIn(dir.file("recovered"));
    ASSERT_EQ(recovered.size(), 3u);
    auto tag = recovered[0].substr(std::string("conversation-").size(), 29);
    // The shared tag matters because SQLite looks for the log under the database name plus "-wal".
    // With different tags, the moved database would lose its log and any commits still in it.
    EXPECT_EQ(recovered, (std::vector<std::string> { "conversation-" + tag + ".db", "conversation-" + tag + ".db-shm", "conversation-" + tag + ".db-wal" }));
    EXPECT_FALSE(fs::exists(dir.file("conversation.db")));
    // Strays directly in backups/ are removed, but the sweep leaves the conversation folder below
    // it alone, even for a .tmp name.
    EXPECT_FALSE(fs::exists(dir.file("backups/old.db-wal")));
    EXPECT_FALSE(fs::exists(dir.file("backups/copy.tmp")));
    EXPECT_TRUE(fs::exists(dir.file("backups/conversation/keep.tmp")));
}

TEST(ConversationOpening, AFileLockedByAnotherConnectionIsNeverMoved)
{
    kiv::test::TempDir dir;
    fs::copy_file(fixturePath("conversation-v2.db"), dir.file("conversation.db"));
    auto other = rawConnection(dir.file("conversation.db"));
    // Holds the lock until the ROLLBACK below, so the store meets a healthy file that it cannot
    // use for now.
    ASSERT_TRUE(other->execute("BEGIN EXCLUSIVE;"));

    TurnEventBus bus;
    // A 50 ms timeout lets the attempt give up quickly instead of waiting for the default.
    auto locked = ConversationStore::create(dir.path(), { 50, &bus });
    ASSERT_FALSE(locked);
    // 5 is SQLITE_BUSY. It says nothing about damage, and moving the file would pull it away from
    // the connection that is using it.
    EXPECT_EQ(locked.error().code, 5) << locked.error().description();
    EXPECT_FALSE(fs::exists(dir.file("recovered")));
    EXPECT_TRUE(fs::exists(dir.file("conversation.db")));

    ASSERT_TRUE(other->execute("ROLLBACK;"));
    auto store = openStore(dir.path(), bus);
    ASSERT_TRUE(store);
    // The fixture's one conversation is still there, so the failed attempt did not replace the
    // file.
    EXPECT_EQ(store->count().value(), 1);
}

TEST(ConversationOpening, AStoreWithoutATurnBusIsRefusedBeforeTouchingTheFolder)
{
    kiv::test::TempDir dir;
    // The path names a subfolder that does not exist yet. Its absence afterwards shows that the
    // missing bus was noticed before any folder was made.
    auto opened = ConversationStore::create(dir.file("store"), {});
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, ConversationError::Kind::openFailed);
    EXPECT_NE(opened.error().message.find("StoreOptions::bus"), std::string::npos) << opened.error().message;
    EXPECT_FALSE(fs::exists(dir.file("store")));
}

TEST(ConversationOpening, OpenInAMissingFolderNamesTheResultCode)
{
    kiv::test::TempDir dir;
    auto opened = ConversationSQLite::open(dir.file("missing/conversation.db"), 0);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, ConversationError::Kind::openFailed);
    // 14 is SQLITE_CANTOPEN. The message carries the code, and the error is not recoverable, since
    // there is no damaged file to set aside.
    EXPECT_TRUE(opened.error().message.ends_with(" (rc=14)")) << opened.error().message;
    EXPECT_FALSE(StoreHealing::isRecoverable(opened.error()));
}

TEST(ConversationOpening, OnlyDamageIsRecoverable)
{
    struct Case {
        ConversationError error;
        bool recoverable;
    };
    // The SQLite code decides: 26 (not a database) and 11 (corrupt) mean damage, while 5, 6 and 1
    // do not. A migration failure carries the code as its last argument, so the same step 3 is
    // recoverable with 11 but not with 5. Treating a lock as damage would move a good file away.
    const Case cases[] = {
        { ConversationError::sqlite(26, "file is not a database"), true },
        { ConversationError::sqlite(11, "database disk image is malformed"), true },
        { ConversationError::migrationFailed(3, "sqlite 11: malformed", 11), true },
        { ConversationError::sqlite(5, "database is locked"), false },
        { ConversationError::sqlite(6, "database table is locked"), false },
        { ConversationError::migrationFailed(3, "sqlite 5: database is locked", 5), false },
        { ConversationError::migrationFailed(3, "sqlite 1: no such module: fts5", 1), false },
        { ConversationError::openFailed("x: unable to open database file (rc=14)"), false },
        { ConversationError::fileSystem("disk i/o error"), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(StoreHealing::isRecoverable(c.error), c.recoverable) << c.error.description();
}

TEST(ConversationOpening, RelocationBumpsPastNameCollisions)
{
    kiv::test::TempDir dir;
    fs::create_directories(dir.file("recovered"));
    std::ofstream(dir.file("conversation.db")) << "new";
    std::ofstream(dir.file("recovered/conversation-TAG.db")) << "old";
    // conversation-TAG.db is already taken, so the new file gets "-1" and the earlier one is not
    // overwritten. In the sorted list "-1.db" comes first, because "-" sorts before ".".
    StoreHealing::relocateAside(dir.file("conversation.db"), dir.file("recovered"), "TAG");
    EXPECT_EQ(filesIn(dir.file("recovered")), (std::vector<std::string> { "conversation-TAG-1.db", "conversation-TAG.db" }));
    EXPECT_FALSE(fs::exists(dir.file("conversation.db")));

    // When the folder cannot take the file, it is copied into the orphans folder instead.
    std::ofstream(dir.file("conversation.db-wal")) << "wal";
    StoreHealing::relocateAside(dir.file("conversation.db-wal"), dir.file("no-such-folder"), "TAG");
    EXPECT_TRUE(fs::exists(dir.file("no-such-folder/orphans/conversation-TAG.db-wal")));
    // The source is gone once the fallback has its copy, so the next opening does not find an old
    // log beside a new database.
    EXPECT_FALSE(fs::exists(dir.file("conversation.db-wal")));
}

// Healing never deletes the damaged file: with a plain file where recovered/
// goes, the file stays byte for byte and the store is not made afresh over it.
TEST(ConversationOpening, ADamagedFileThatCannotBeSetAsideStaysAndNoFreshStoreIsMade)
{
    kiv::test::TempDir dir;
    // A plain file under this name blocks the move and also the fallback, whose orphans folder
    // would lie beneath it.
    std::ofstream(dir.file("recovered")) << "a file where the folder goes";
    std::string garbage(8192, '\0');
    std::mt19937 generator(11);
    for (auto& byte : garbage)
        byte = static_cast<char>(generator());
    std::ofstream(dir.file("conversation.db"), std::ios::binary) << garbage;
    TurnEventBus bus;
    auto store = ConversationStore::create(dir.path(), { ConversationSQLite::kDefaultBusyTimeoutMs, &bus });
    // Failing to open is the wanted result: a fresh store would have to take the place of the
    // damaged file.
    EXPECT_FALSE(store);
    std::ifstream kept(dir.file("conversation.db"), std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), garbage);
}

// A backup folder that cannot be made stops the backups, not the store.
TEST(ConversationOpening, APlainFileInPlaceOfTheBackupFolderLeavesTheStoreOpeningAndWriting)
{
    kiv::test::TempDir dir;
    fs::create_directories(dir.file("backups"));
    // The parent folder exists and only the last part of the path is taken, so creating the backup
    // folder is what fails.
    std::ofstream(dir.file("backups/conversation")) << "not a folder";
    TurnEventBus bus;
    auto store = openStore(dir.path(), bus);
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->createConversation(std::string("Kept without a backup")));
    // The problem is not lost although the store opens: folderState reports the folder as blocked.
    EXPECT_EQ(sqlite::folderState(dir.file("backups/conversation")).value().cause, sqlite::StoreCause::folderBlocked);
}

TEST(ConversationOpening, RecoveredNamesAndTags)
{
    // The tag goes in front of the extension, so "-wal" stays at the end, and a name without an
    // extension gets it appended. Attempt 0 adds no number, while attempt 2 gives "-2" after the
    // tag.
    EXPECT_EQ(StoreHealing::recoveredName("conversation.db", "T1", 0), "conversation-T1.db");
    EXPECT_EQ(StoreHealing::recoveredName("conversation.db-wal", "T1", 0), "conversation-T1.db-wal");
    EXPECT_EQ(StoreHealing::recoveredName("conversation.db", "T1", 2), "conversation-T1-2.db");
    EXPECT_EQ(StoreHealing::recoveredName("noext", "T1", 0), "noext-T1");
    auto first = StoreHealing::uniqueRecoveryTag();
    EXPECT_EQ(first.size(), 29u);
    // Two calls can fall in the same millisecond, so the timestamp alone would not keep the tags
    // apart; the hex part has to.
    EXPECT_NE(first, StoreHealing::uniqueRecoveryTag());
}

} // namespace
} // namespace kiv::conversation::test
