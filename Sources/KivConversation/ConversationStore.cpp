/*
 * Opens the shared conversation database, repairs the situation when it is damaged, and carries
 * out the writes on conversations, turns and folders. Opening goes through damage checks,
 * migration and, for a recoverable failure, one move of the file out of the way before a second
 * try; turns kept from earlier are stored before the caller gets the store. Each write takes the
 * store's mutex, checks the log, then runs its SQL on the one connection the store owns. Backups
 * come before the deletion of one conversation or folder, but after ordinary writes. A failed
 * backup of these two kinds is logged and does not fail the operation.
 */
#include "KivConversation/ConversationStore.h"

#include "KivConversation/ConversationFile.h"

#include "KivConversation/ConversationRows.h"
#include "KivConversation/KeptTurns.h"
#include "KivConversation/Migrations.h"
#include "KivConversation/SetAsideNotice.h"
#include "KivConversation/StoreHealing.h"
#include "KivConversation/ConversationLog.h"
#include "KivBase/KIVLog.h"
#include "KivSQLite/Database.h"
#include "KivSQLite/StoreState.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>

#include <sqlite3.h>

namespace kiv::conversation {

using sqlite::BackupRunner;
using sqlite::Database;
using sqlite::Statement;

namespace {

// A title that never replaces a stored one during a sync upsert. It is compared exactly, and a
// conversation the sync creates still takes it as given.
constexpr const char* kUntitledSyncTitle = "New Session";

// A code of 0 means the backup failed outside SQLite, so it becomes a file system error. Any other
// code is carried over, since create() judges from the resulting error whether the file may be set
// aside.
ConversationError fromBackupError(const sqlite::BackupError& error)
{
    if (error.sqliteCode != 0)
        return ConversationError::sqlite(error.sqliteCode, error.message);
    return ConversationError::fileSystem(error.message);
}

// The timestamp counts seconds with a fraction from the clock's epoch: 1.5 becomes a point one and
// a half seconds after it.
BackupRunner::Clock::time_point clockTime(Timestamp timestamp)
{
    // The explicit cast is needed because chrono does not implicitly turn floating-point seconds
    // into whole ticks; what is finer than a tick is cut off, not rounded.
    auto since = std::chrono::duration_cast<BackupRunner::Clock::duration>(std::chrono::duration<double>(timestamp));
    return BackupRunner::Clock::time_point(since);
}

// create() may call this twice, the second time after the damaged file was moved. When the check
// or the migration fails, the early return destroys the connection held in `db`, so this attempt
// keeps no handle on a file that create() may then move.
ConversationResult<std::unique_ptr<Database>> openAndMigrate(const StorePaths& paths, const BackupRunner& runner, const StoreOptions& options)
{
    auto db = KIV_TRY(ConversationSQLite::open(paths.dbPath, options.busyTimeoutMs));
    KIV_TRY(ConversationFile::checkFile(*db));
    // Unlike the daily backups, a failed copy here is not passed over: it goes back to the
    // migration runner as an error.
    auto takeBackup = [&]() -> ConversationResult<void> {
        if (auto taken = runner.takeBeforeMigration(*db, clockTime(currentTimestamp())); !taken)
            return std::unexpected(fromBackupError(taken.error()));
        return {};
    };
    KIV_TRY(MigrationRunner::run(*db, takeBackup, currentTimestamp));
    return db;
}

} // namespace

ConversationResult<std::unique_ptr<ConversationStore>> ConversationStore::create(const std::string& directory, StoreOptions options)
{
    // Tested before any folder is made, so a call without a bus leaves the disk untouched. The
    // dereference of the bus further down relies on it.
    if (!options.bus)
        return std::unexpected(ConversationError::openFailed("no turn event bus was given to the conversation store; pass one in StoreOptions::bus"));
    auto paths = StorePaths::under(directory);
    KIV_TRY(paths.ensureDirectories());
    // Damage this program met while its other connections still use the
    // file is not set aside under them: it is named, and moved at the next start.
    if (auto damage = ConversationSQLite::knownDamage(paths.dbPath); damage && ConversationFile::isOpenHere(paths.dbPath))
        return std::unexpected(*damage);
    // With no store of this program on the file, an earlier damage note may describe a file that
    // has since been moved or restored. It is dropped so that the open below judges the file
    // afresh.
    if (!ConversationFile::isOpenHere(paths.dbPath))
        ConversationFile::forgetDamage(paths.dbPath);
    // Made before the database is opened, because a migration may need its backup first. The same
    // runner pins a backup when the file is set aside, and ends up owned by the store.
    BackupRunner runner({ paths.backupsDir, sqlite::BusySourcePolicy::retry });
    auto db = openAndMigrate(paths, runner, options);
    if (!db && StoreHealing::isRecoverable(db.error()) && ConversationFile::isOpenHere(paths.dbPath)) {
        // Another store of this program reads and writes the file: moving it
        // would leave that store on a file nobody sees and this one on a new
        // one. Every connection refuses it now; it is set aside at the next start.
        ConversationFile::noteDamage(paths.dbPath, db.error());
        base::KIVLog::error(paths.dbPath + " is damaged (" + db.error().description() + "); it stays where it is while Kiv runs, "
                "the chats' turns wait in the kept-turns file, and it is set aside at the next start", kConversationLogSubsystem);
        return std::unexpected(db.error());
    }
    // Reached only when no store of this program has the file open. There is a single retry: if
    // the file could not be moved, the first error stands, and if the fresh open fails too, its
    // error is returned below.
    if (!db && StoreHealing::isRecoverable(db.error())) {
        base::KIVLog::error("open failed (" + db.error().description() + ") — healing and retrying with fresh DB", kConversationLogSubsystem);
        if (setAside(paths, runner, sqlite3_errstr(db.error().code)))
            db = openAndMigrate(paths, runner, options);
    }
    if (!db)
        return std::unexpected(db.error());
    // The store takes over the paths, the connection and the runner, but holds the bus by
    // reference, so the bus must outlive it.
    auto store = std::make_unique<ConversationStore>(Passkey {}, std::move(paths), std::move(*db), std::move(runner), *options.bus);
    // Done before the store is handed out, so the kept turns go in ahead of anything the caller
    // appends through it. A failure here does not fail the opening.
    storeKeptTurns(*store);
    return store;
}

// The backup that holds the chats is pinned before the fresh file's first
// copy, so no prune can leave the notice naming a copy that is gone.
bool ConversationStore::setAside(const StorePaths& paths, const BackupRunner& runner, const std::string& cause)
{
    // No result can mean two things: the move failed, or there was no file to move. The existence
    // test tells them apart, and only a file that is still there stops the healing. The error_code
    // form does not throw; a test that itself fails counts as no file.
    auto movedTo = StoreHealing::healStoreFiles(paths);
    std::error_code failed;
    if (!movedTo && std::filesystem::exists(paths.dbPath, failed)) {
        base::KIVLog::error(paths.dbPath + " could not be set aside into recovered/ (its folder cannot be made or written): it stays, damaged, "
                "and the chats are not stored until it is moved or restored", kConversationLogSubsystem);
        return false;
    }
    auto backup = BackupRunner::newestCopyHoldingData(paths.backupsDir, "");
    if (backup) {
        // The runner knows a backup by the time in its file name. A pin that fails is only logged,
        // and the notice still names the backup.
        if (auto pinned = runner.pin(*BackupRunner::timeFromFileName(*backup)); !pinned)
            base::KIVLog::error("the backup " + *backup + " could not be kept for a restore: " + pinned.error().message,
                kConversationLogSubsystem);
    }
    auto notice = SetAsideNotice::text(paths, cause, movedTo, backup);
    base::KIVLog::error(notice, kConversationLogSubsystem);
    // The same text goes to the log and into the store's directory, where it can outlast this run.
    SetAsideNotice::record(paths.directory, notice);
    return true;
}

// Failure is a warning and the turns go on waiting in their file, so create() still returns a
// usable store. When there was nothing to store, nothing is logged.
void ConversationStore::storeKeptTurns(ConversationStore& store)
{
    KeptTurns kept(store.paths().directory);
    auto stored = kept.storeInto(store);
    if (!stored)
        base::KIVLog::warn("the kept chat turns wait in " + kept.path() + ": " + keptReason(stored.error(), store.paths().dbPath), kConversationLogSubsystem);
    else if (*stored > 0)
        base::KIVLog::info(fmt::format("{} kept chat turns were stored from {}", *stored, kept.path()), kConversationLogSubsystem);
}

// Asks through a second connection with a zero timeout, so a busy file answers at once instead of
// after the store's usual wait. The journal mode is left as it is. A lock taken by this store's
// own connection counts as held too, since SQLite sees two separate connections. A probe that
// cannot be opened answers false.
bool ConversationStore::isHeldElsewhere() const
{
    auto database = Database::open(m_paths.dbPath, { .mode = sqlite::OpenMode::readWrite, .journal = sqlite::JournalMode::keepDefault, .busyTimeoutMs = 0 });
    if (!database)
        return false;
    auto& probe = **database;
    // BEGIN IMMEDIATE asks for the write lock without changing any data. Getting it proves that
    // nobody held it, and the rollback gives it back at once so the probe does not block a real
    // writer.
    if (probe.execute("BEGIN IMMEDIATE")) {
        (void)probe.execute("ROLLBACK");
        return false;
    }
    // Only a lock is another program's: a file that cannot be opened (no
    // descriptors left, no room, no right) is its own state, told by the write.
    return sqlite::readStoreState(m_paths.dbPath, probe.lastErrorCode(), sqlite3_system_errno(probe.handle()), probe.lastErrorMessage()).cause
        == sqlite::StoreCause::held;
}

// This connection's own state comes first. Only when it reports none is the log checked and the
// damage noted for the path consulted, which may have been met by another store of this program.
std::optional<sqlite::StoreState> ConversationStore::state() const
{
    if (auto state = sqlite::currentState(std::nullopt, m_db.get()))
        return state;
    (void)ConversationFile::checkLog(m_paths.dbPath);
    // The result of the log check is dropped above because the answer is built from the noted
    // damage, read after it.
    auto damage = ConversationSQLite::knownDamage(m_paths.dbPath);
    if (!damage)
        return std::nullopt;
    auto state = sqlite::readStoreState(m_paths.dbPath, damage->code, 0, damage->message);
    state.metWhileOpen = true;
    return state;
}

// The constructor has to be public for std::make_unique, but Passkey is a private type, so outside
// code cannot name it and goes through create().
ConversationStore::ConversationStore(Passkey, StorePaths paths, std::unique_ptr<Database> db, BackupRunner backupRunner, TurnEventBus& bus)
    : m_paths(std::move(paths))
    , m_db(std::move(db))
    , m_backupRunner(std::move(backupRunner))
    , m_bus(bus)
{
    // Uses the member, because the `paths` parameter has already been moved from. The object's
    // address is the key, which holds for its whole life since a store cannot be copied.
    ConversationFile::markOpen(this, m_paths.dbPath);
}

ConversationStore::~ConversationStore()
{
    // The last connection to close copies the log into the file: a damaged
    // log would carry its bad frames into the pages. Left as it is, the next
    // start's recovery keeps what the log holds up to its damage.
    if (m_db && ConversationSQLite::knownDamage(m_paths.dbPath)) {
        auto calls = m_db->holdCalls();
        sqlite3_db_config(m_db->handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    // Takes back the constructor's mark under the same key. create() decides from these marks
    // whether a damaged file may be moved.
    ConversationFile::markClosed(this);
}

// Call with the lock held and before deleting, so that a copy made now still contains what is
// about to go.
void ConversationStore::runDueBackup()
{
    auto outcome = m_backupRunner.runIfDue(*m_db);
    if (!outcome)
        base::KIVLog::error("daily backup failed (" + outcome.error().message + ") — writing without it", kConversationLogSubsystem);
}

// Call with the lock held and after the write has succeeded, so that a copy made now includes it.
void ConversationStore::backUpAfterWrite()
{
    auto outcome = m_backupRunner.runAfterWrite(*m_db);
    if (!outcome)
        base::KIVLog::error("the day's backup after its first write failed (" + outcome.error().message + ")",
            kConversationLogSubsystem);
}

// The returned conversation is built in memory and not read back, so its fields must match what
// the INSERT writes, including the literal 0 for an unpinned conversation.
ConversationResult<Conversation> ConversationStore::createConversation(const std::optional<std::string>& title, const std::optional<std::string>& folderId, const std::optional<Uuid>& parentConversationId, std::optional<int64_t> branchedAtIndex)
{
    std::lock_guard lock(m_mutex);
    // Comes before any statement is prepared, so a damaged log turns the call into an error
    // instead of taking a write. The other writing methods start the same way, under the lock.
    KIV_TRY(ConversationFile::checkLog(m_paths.dbPath));
    Conversation conversation { Uuid::random(), title };
    conversation.createdAt = conversation.updatedAt = currentTimestamp();
    conversation.folderId = folderId;
    conversation.parentConversationId = parentConversationId;
    conversation.branchedAtIndex = branchedAtIndex;
    auto insert = KIV_TRY(ConversationSQLite::prepare(*m_db,
        "INSERT INTO conversations (id, title, created_at, updated_at, folder_id, is_pinned, parent_conversation_id, branched_at_index) "
        "VALUES (?1, ?2, ?3, ?4, ?5, 0, ?6, ?7);"));
    insert.bind(1, conversation.id.text()).bind(2, title).bind(3, conversation.createdAt).bind(4, conversation.updatedAt).bind(5, folderId);
    // Ids are stored as text; a conversation without a parent gets NULL.
    insert.bind(6, parentConversationId ? std::optional(parentConversationId->text()) : std::nullopt);
    rows::bindOptional(insert, 7, branchedAtIndex);
    // A new conversation's first turn follows it at once; the backup waits
    // for the turn, so it holds what the person said.
    KIV_TRY(ConversationSQLite::run(*m_db, insert));
    return conversation;
}

// Merges one conversation from a sync. With "Trip" at time 100 stored, an incoming "New Session"
// at 90 changes nothing, while "Rome" at 120 replaces both title and time. The two are judged
// separately: "Rome" at 90 changes the title and keeps 100. For a stored conversation the incoming
// creation time is ignored.
ConversationResult<ConversationStore::SyncUpsertResult> ConversationStore::upsertConversationForSync(const Uuid& id, const std::optional<std::string>& title, Timestamp createdAt, Timestamp updatedAt)
{
    std::lock_guard lock(m_mutex);
    KIV_TRY(ConversationFile::checkLog(m_paths.dbPath));
    auto stored = KIV_TRY(conversationLocked(id));
    if (!stored) {
        auto insert = KIV_TRY(ConversationSQLite::prepare(*m_db, "INSERT INTO conversations (id, title, created_at, updated_at, is_pinned) VALUES (?1, ?2, ?3, ?4, 0);"));
        insert.bind(1, id.text()).bind(2, title).bind(3, createdAt).bind(4, updatedAt);
        KIV_TRY(ConversationSQLite::run(*m_db, insert));
        Conversation created { id, title, createdAt, updatedAt };
        return SyncUpsertResult { SyncUpsertStatus::created, std::move(created) };
    }
    Conversation merged = *stored;
    // The time only moves forward, so a late or repeated sync cannot make a conversation look
    // older than it is.
    if (updatedAt > merged.updatedAt)
        merged.updatedAt = updatedAt;
    if (title && !title->empty() && *title != kUntitledSyncTitle)
        merged.title = title;
    // An identical merge writes nothing, yet the status is still `updated`: it tells that the
    // conversation existed, not that a row changed.
    if (!(merged == *stored)) {
        auto update = KIV_TRY(ConversationSQLite::prepare(*m_db, "UPDATE conversations SET title = ?1, updated_at = ?2 WHERE id = ?3;"));
        update.bind(1, merged.title).bind(2, merged.updatedAt).bind(3, id.text());
        KIV_TRY(ConversationSQLite::run(*m_db, update));
    }
    return SyncUpsertResult { SyncUpsertStatus::updated, std::move(merged) };
}

// Listeners hear of a turn only once it is stored, as each failure returns before the publish.
// Sending a turn again with the same id overwrites the row's columns in place, so there is still
// one row, but it is announced again.
ConversationResult<void> ConversationStore::appendTurn(const Turn& turn)
{
    {
        std::lock_guard lock(m_mutex);
        // A log damaged under the running program would take the turn and
        // lose it at the next start: it is named now, and the turn kept.
        KIV_TRY(ConversationFile::checkLog(m_paths.dbPath));
        auto insert = KIV_TRY(ConversationSQLite::prepare(*m_db,
            "INSERT INTO turns (id, conversation_id, role, content, agent_id, created_at, cost_usd, surface) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
            "ON CONFLICT(id) DO UPDATE SET conversation_id = excluded.conversation_id, role = excluded.role, "
            "content = excluded.content, agent_id = excluded.agent_id, created_at = excluded.created_at, "
            "cost_usd = excluded.cost_usd, surface = excluded.surface;"));
        insert.bind(1, turn.id.text()).bind(2, turn.conversationId.text()).bind(3, roleText(turn.role)).bind(4, turn.content).bind(5, turn.agentId).bind(6, turn.createdAt);
        rows::bindOptional(insert, 7, turn.costUSD);
        // An empty surface is stored as NULL, the same as none, so the column has one form for a
        // turn without a surface.
        insert.bind(8, turn.surface && !turn.surface->empty() ? turn.surface : std::nullopt);
        KIV_TRY(ConversationSQLite::run(*m_db, insert));
        // Uses the present time, not the turn's own, so a turn that was created earlier and is
        // stored only now still counts as fresh activity.
        auto bump = KIV_TRY(ConversationSQLite::prepare(*m_db, "UPDATE conversations SET updated_at = ?1 WHERE id = ?2;"));
        bump.bind(1, currentTimestamp()).bind(2, turn.conversationId.text());
        KIV_TRY(ConversationSQLite::run(*m_db, bump));
        // Waits until both the turn and the new update time are written, so the day's copy holds
        // the two together.
        backUpAfterWrite();
    }
    // Announced outside the store's lock, so listeners never hold up the
    // store's next operation.
    m_bus.publish(turn);
    return {};
}

// Shared body of the single-conversation edits. `assignments` is pasted into the SQL, so it must
// be fixed text from this class; outside values travel only through `values`. Each edit also sets
// updated_at. An id that names no conversation matches no row, which SQLite does not treat as an
// error.
ConversationResult<void> ConversationStore::updateConversation(const Uuid& id, std::string_view assignments, const std::vector<std::optional<std::string>>& values)
{
    std::lock_guard lock(m_mutex);
    KIV_TRY(ConversationFile::checkLog(m_paths.dbPath));
    auto sql = "UPDATE conversations SET " + std::string(assignments) + ", updated_at = ?1 WHERE id = ?2;";
    auto update = KIV_TRY(ConversationSQLite::prepare(*m_db, sql));
    update.bind(1, currentTimestamp()).bind(2, id.text());
    // ?1 and ?2 are taken by the time and the id, so the assignments number their values from ?3
    // in the order of `values`. For updateCanvas the title binds to 3 and the content to 4; a
    // wrong number would write a value into another column.
    int index = 3;
    for (const auto& value : values)
        update.bind(index++, value);
    KIV_TRY(ConversationSQLite::run(*m_db, update));
    backUpAfterWrite();
    return {};
}

ConversationResult<void> ConversationStore::renameConversation(const Uuid& id, const std::string& title) { return updateConversation(id, "title = ?3", { title }); }

// The flip happens inside the UPDATE, so no other connection can change the pin between a read and
// a write. It needs no values.
ConversationResult<void> ConversationStore::togglePin(const Uuid& id) { return updateConversation(id, "is_pinned = CASE WHEN is_pinned = 1 THEN 0 ELSE 1 END", {}); }

// No color clears the label.
ConversationResult<void> ConversationStore::setColor(const Uuid& id, const std::optional<std::string>& color) { return updateConversation(id, "color_label = ?3", { color }); }

// No folder id takes the conversation out of its folder.
ConversationResult<void> ConversationStore::moveToFolder(const Uuid& id, const std::optional<std::string>& folderId) { return updateConversation(id, "folder_id = ?3", { folderId }); }

// Both columns are written each time, so leaving one out clears it; a caller that changes only one
// must pass the other's present value.
ConversationResult<void> ConversationStore::updateCanvas(const Uuid& id, const std::optional<std::string>& title, const std::optional<std::string>& content)
{
    return updateConversation(id, "canvas_title = ?3, canvas_content = ?4", { title, content });
}

ConversationResult<void> ConversationStore::deleteConversation(const Uuid& id)
{
    std::lock_guard lock(m_mutex);
    KIV_TRY(ConversationFile::checkLog(m_paths.dbPath));
    // Must stay ahead of the transaction: a backup taken after it would already lack the
    // conversation.
    runDueBackup();
    // One transaction, so a crash between the two deletes cannot leave the
    // conversation's turns behind without it.
    return inTransaction([&]() -> ConversationResult<void> {
        for (const char* sql : { "DELETE FROM conversations WHERE id = ?1;", "DELETE FROM turns WHERE conversation_id = ?1;" }) {
            auto statement = KIV_TRY(ConversationSQLite::prepare(*m_db, sql));
            statement.bind(1, id.text());
            KIV_TRY(ConversationSQLite::run(*m_db, statement));
        }
        return {};
    });
}

// The outcome rests on the transaction alone. Once it has committed, the rows are gone, so a
// failing VACUUM or checkpoint is only a warning. The order matters: SQLite refuses VACUUM inside
// a transaction, and in WAL mode VACUUM itself writes through the log, so the checkpoint has to
// come last.
ConversationResult<void> ConversationStore::deleteAll()
{
    std::lock_guard lock(m_mutex);
    KIV_TRY(ConversationFile::checkLog(m_paths.dbPath));
    // No backup is taken first: the day's copy would hold again what the
    // user asked to be gone.
    KIV_TRY(inTransaction([&]() -> ConversationResult<void> {
        KIV_TRY(ConversationSQLite::exec(*m_db, "DELETE FROM turns;"));
        // The search index keeps the words of deleted rows in its older
        // segments until they merge; emptied, it holds none.
        KIV_TRY(ConversationSQLite::exec(*m_db, "INSERT INTO turns_fts(turns_fts) VALUES ('delete-all');"));
        return ConversationSQLite::exec(*m_db, "DELETE FROM conversations;");
    }));
    // The deleted text would otherwise stay readable in the file's free pages.
    if (auto vacuumed = ConversationSQLite::exec(*m_db, "VACUUM;"); !vacuumed)
        base::KIVLog::warn("cleared, but VACUUM failed (" + vacuumed.error().description() + ")", kConversationLogSubsystem);
    // In WAL mode the old pages, text and all, sit in the log until a
    // checkpoint: moved into the file and the log emptied, they are gone, and
    // the file's size says so at once.
    if (auto checkpointed = ConversationSQLite::exec(*m_db, "PRAGMA wal_checkpoint(TRUNCATE);"); !checkpointed)
        base::KIVLog::warn("cleared, but the checkpoint failed (" + checkpointed.error().description() + ")",
            kConversationLogSubsystem);
    return {};
}

// `body` must not call the store's public writing methods, which would lock the non-recursive
// mutex a second time, nor begin a transaction of its own, which SQLite does not nest.
ConversationResult<void> ConversationStore::inTransaction(const std::function<ConversationResult<void>()>& body)
{
    // IMMEDIATE takes the write lock up front, so waiting for another writer happens before the
    // body has changed anything. If it fails, no transaction was begun and there is nothing to
    // roll back.
    KIV_TRY(ConversationSQLite::exec(*m_db, "BEGIN IMMEDIATE;"));
    auto outcome = body();
    if (outcome)
        outcome = ConversationSQLite::exec(*m_db, "COMMIT;");
    // Also covers a failed COMMIT, which can leave the transaction open and would make the next
    // BEGIN fail. The rollback's own result is dropped so that the caller sees the first error.
    if (!outcome)
        (void)m_db->execute("ROLLBACK;");
    return outcome;
}

ConversationResult<Folder> ConversationStore::createFolder(const std::string& name, const std::optional<std::string>& parentId)
{
    std::lock_guard lock(m_mutex);
    KIV_TRY(ConversationFile::checkLog(m_paths.dbPath));
    // Read once, so a new folder's creation and update times are equal, both in the row and in the
    // returned object.
    auto now = currentTimestamp();
    Folder folder { Uuid::random().text(), name, parentId, now, now };
    auto insert = KIV_TRY(ConversationSQLite::prepare(*m_db, "INSERT INTO folders (id, name, parent_id, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5);"));
    insert.bind(1, folder.id).bind(2, name).bind(3, parentId).bind(4, now).bind(5, now);
    KIV_TRY(ConversationSQLite::run(*m_db, insert));
    backUpAfterWrite();
    return folder;
}

ConversationResult<void> ConversationStore::renameFolder(const std::string& id, const std::string& name)
{
    std::lock_guard lock(m_mutex);
    KIV_TRY(ConversationFile::checkLog(m_paths.dbPath));
    auto update = KIV_TRY(ConversationSQLite::prepare(*m_db, "UPDATE folders SET name = ?1, updated_at = ?2 WHERE id = ?3;"));
    update.bind(1, name).bind(2, currentTimestamp()).bind(3, id);
    KIV_TRY(ConversationSQLite::run(*m_db, update));
    backUpAfterWrite();
    return {};
}

// Conversations in the folder are kept and end up without one. Their updated_at is not touched, so
// they do not count as newly changed.
ConversationResult<void> ConversationStore::deleteFolder(const std::string& id)
{
    std::lock_guard lock(m_mutex);
    KIV_TRY(ConversationFile::checkLog(m_paths.dbPath));
    runDueBackup();
    for (const char* sql : { "DELETE FROM folders WHERE id = ?1;", "UPDATE conversations SET folder_id = NULL WHERE folder_id = ?1;" }) {
        auto statement = KIV_TRY(ConversationSQLite::prepare(*m_db, sql));
        statement.bind(1, id);
        KIV_TRY(ConversationSQLite::run(*m_db, statement));
    }
    return {};
}

std::string_view syncUpsertStatusText(ConversationStore::SyncUpsertStatus status)
{
    return status == ConversationStore::SyncUpsertStatus::created ? "created" : "updated";
}

// Reads back exactly the two words syncUpsertStatusText() writes. Letter case counts: "Created"
// gives no status. A new status needs a branch in both functions, since the other one answers
// "updated" for whatever is not `created`.
std::optional<ConversationStore::SyncUpsertStatus> syncUpsertStatusFromText(std::string_view text)
{
    if (text == "created")
        return ConversationStore::SyncUpsertStatus::created;
    if (text == "updated")
        return ConversationStore::SyncUpsertStatus::updated;
    return std::nullopt;
}

} // namespace kiv::conversation
