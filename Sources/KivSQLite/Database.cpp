/*
 * Wraps an SQLite connection, its prepared statements and its transactions so that threads can
 * share one connection, and remembers failures that say something about the file. A Database opens
 * the handle and prepares Statements; both lock m_calls around their SQLite calls, so an error is
 * read before another locked call can replace it. Results from execute(), prepare() and step()
 * flow into noteResult(), which keeps or clears the failure that metFailure() and
 * recheckedFailure() report. That record has its own mutex, taken after m_calls wherever both are
 * held. A thread-local flag, set by NoLockWait, ends waits for another connection's lock.
 */
#include "KivSQLite/Database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <array>
#include <cstdint>
#include <utility>

#include <unistd.h>

namespace kiv::sqlite {

namespace {

// Per thread, because SQLite calls the busy handler on the thread that made the call: one thread
// can refuse to wait while another, on the same connection, still does.
thread_local bool t_noLockWait = false;

// SQLite's own timed wait (sqlite3_busy_timeout's steps), ended at once
// under a NoLockWait.
int waitForLock(void* limit, int attempt)
{
    if (t_noLockWait)
        return 0;
    // Milliseconds for each attempt; later attempts repeat the last entry. The time already waited
    // is summed from the table, not measured. With a limit of 500, attempts 0 to 11 sleep 328 in
    // all, attempt 12 sleeps 100, attempt 13 only the remaining 72, and attempt 14 gives up.
    static constexpr std::array<int, 12> delays { 1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100 };
    // The limit travels as an integer inside the pointer, so there is no object to keep alive for
    // the handler.
    const auto timeout = static_cast<int>(reinterpret_cast<std::intptr_t>(limit));
    const auto step = static_cast<std::size_t>(std::max(attempt, 0));
    int waited = 0;
    for (std::size_t at = 0; at < std::min(step, delays.size()); ++at)
        waited += delays[at];
    if (step > delays.size())
        waited += static_cast<int>(step - delays.size()) * delays.back();
    const int delay = std::min(step < delays.size() ? delays[step] : delays.back(), timeout - waited);
    // Returning 0 makes SQLite stop waiting and report the lock to the caller; 1 makes it try
    // again.
    if (delay <= 0)
        return 0;
    sqlite3_sleep(delay);
    return 1;
}

Error sqliteError(std::string_view action, sqlite3* db, const std::string& path)
{
    std::string text(action);
    text += " failed for ";
    text += path.empty() ? std::string("the database") : path;
    text += ": ";
    // sqlite3_open_v2 leaves a null handle when it cannot allocate the connection, hence the fixed
    // text.
    text += db ? sqlite3_errmsg(db) : "out of memory";
    return Error{std::move(text)};
}

int openFlags(OpenMode mode)
{
    switch (mode) {
    case OpenMode::readOnly:
        return SQLITE_OPEN_READONLY;
    // Without the create flag a missing file is an error, not a new empty database.
    case OpenMode::readWrite:
        return SQLITE_OPEN_READWRITE;
    case OpenMode::readWriteCreate:
        break;
    }
    return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
}

// The results that say something of the file rather than of the statement.
bool namesFileState(int resultCode)
{
    // The low byte is the primary code: SQLITE_IOERR_SHORT_READ, 522, masks to 10, SQLITE_IOERR.
    // Extended codes are switched on at open, so comparing unmasked values would miss such
    // results.
    switch (resultCode & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_BUSY:
        return true;
    default:
        return false;
    }
}

// An I/O error whose errno is a refusal of the write, not a failing disk:
// the file or its log marked immutable or not permitted, a read-only file
// system, a quota or a disk with no room. Its cause can pass while the
// program runs, and it says nothing of what the file holds.
bool isRefusedWrite(const MetFailure& met)
{
    if ((met.resultCode & 0xff) != SQLITE_IOERR)
        return false;
    switch (met.systemErrno) {
    case EPERM:
    case EACCES:
    case EROFS:
    case EDQUOT:
    case ENOSPC:
        return true;
    default:
        return false;
    }
}

// Damage and a failing disk stay true until the file is replaced.
bool lastsForConnection(const MetFailure& met)
{
    const int primary = met.resultCode & 0xff;
    // SQLITE_IOERR falls on either side by its errno: with ENOSPC it may pass, with EIO it lasts.
    // SQLITE_BUSY is neither lasting here nor in passesWithTheCause(), so it is never probed and
    // goes with a later success.
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || (primary == SQLITE_IOERR && !isRefusedWrite(met));
}

// A refused write whose cause can pass while the program runs: space freed,
// a mode or mark given back. Another program's lock is read from the file
// each time instead (isWriteLockedElsewhere).
bool passesWithTheCause(const MetFailure& met)
{
    const int primary = met.resultCode & 0xff;
    return primary == SQLITE_FULL || primary == SQLITE_READONLY || primary == SQLITE_CANTOPEN || primary == SQLITE_PERM || isRefusedWrite(met);
}

// A write to the file that changes nothing: its user_version set to the
// value it holds. It meets what any write would (a full disk, a file that
// cannot be written) without waiting for another program's lock.
int rewriteUserVersion(sqlite3* db)
{
    // Saved and restored rather than cleared, so that a NoLockWait already active on this thread
    // stays in force afterwards.
    const bool outer = t_noLockWait;
    t_noLockWait = true;
    sqlite3_stmt* read = nullptr;
    int result = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &read, nullptr);
    if (result == SQLITE_OK)
        result = sqlite3_step(read);
    const auto version = result == SQLITE_ROW ? sqlite3_column_int64(read, 0) : 0;
    // Finalised before the write so the read does not stay open across it. The version is written
    // back only if a row was read; otherwise the 0 above would overwrite the real value.
    sqlite3_finalize(read);
    if (result == SQLITE_ROW)
        result = sqlite3_exec(db, ("PRAGMA user_version = " + std::to_string(version)).c_str(), nullptr, nullptr, nullptr);
    t_noLockWait = outer;
    return result;
}

// Whether an execute that succeeded proves a write reached the file: opening
// or rolling back a transaction, or a pragma, proves none, and a rollback
// after a refused write must not read as the refusal's end.
bool provesWrite(std::string_view sql)
{
    const auto start = sql.find_first_not_of(" \t\n");
    if (start == std::string_view::npos)
        return false;
    std::string head;
    // Eight upper-cased characters are enough to tell the statements apart, which is why SAVEPOINT
    // is compared without its last letter: "savepoint a" becomes "SAVEPOIN".
    for (char c : sql.substr(start, 8))
        head += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return !head.starts_with("BEGIN") && !head.starts_with("ROLLBACK") && !head.starts_with("PRAGMA") && !head.starts_with("SAVEPOIN");
}

} // namespace

std::optional<MetFailure> Database::metFailure() const
{
    std::lock_guard lock(m_metMutex);
    return m_met;
}

// Answers the remembered failure, first testing whether a refused write would now succeed. A probe
// runs only for a passing failure met by a write, and at most once per kWriteRefusalRecheck; other
// failures are answered as they stand.
std::optional<MetFailure> Database::recheckedFailure() const
{
    {
        std::lock_guard lock(m_metMutex);
        if (!m_met || !m_met->byWrite || !passesWithTheCause(*m_met) || std::chrono::steady_clock::now() - m_metAt < kWriteRefusalRecheck)
            return m_met;
        // Stamped before the probe and under the mutex, so other threads asking meanwhile get the
        // known answer instead of probing too.
        m_metAt = std::chrono::steady_clock::now();
    }
    // The block above has released m_metMutex by now. execute() and step() hold m_calls when
    // noteResult() takes m_metMutex, so waiting for m_calls with m_metMutex held could deadlock.
    std::lock_guard calls(*m_calls);
    // Autocommit is off inside a transaction; the probe is skipped there, as its write would join
    // the caller's transaction and prove nothing until the commit.
    if (sqlite3_get_autocommit(m_db) != 0 && rewriteUserVersion(m_db) == SQLITE_OK) {
        std::lock_guard lock(m_metMutex);
        // Looked at again because another thread may have recorded a lasting failure while neither
        // lock was held.
        if (m_met && !lastsForConnection(*m_met)) {
            m_met.reset();
            m_hasMet.store(false, std::memory_order_relaxed);
        }
    }
    return metFailure();
}

// Updates the remembered failure from one SQLite result. The caller must hold m_calls and have
// made no other call on the connection since, because the details are read from the handle.
void Database::noteResult(int resultCode, bool byWrite)
{
    const int primary = resultCode & 0xff;
    const bool succeeded = primary == SQLITE_OK || primary == SQLITE_ROW || primary == SQLITE_DONE;
    if (succeeded) {
        // Lets the usual success return without taking the mutex.
        if (!m_hasMet.load(std::memory_order_relaxed))
            return;
        std::lock_guard lock(m_metMutex);
        // A successful read does not clear a write's failure: after an insert meets a full disk,
        // selects still work and the failure stays until a write succeeds. A failure met by a read
        // is cleared by either.
        if (m_met && !lastsForConnection(*m_met) && (byWrite || !m_met->byWrite)) {
            m_met.reset();
            m_hasMet.store(false, std::memory_order_relaxed);
        }
        return;
    }
    if (!namesFileState(resultCode))
        return;
    MetFailure met { sqlite3_extended_errcode(m_db), sqlite3_system_errno(m_db), sqlite3_errmsg(m_db), byWrite };
    // If the handle's error has a different primary code from the result passed in, the passed one
    // wins, so the failure is classed by what the call returned.
    if ((met.resultCode & 0xff) != primary)
        met.resultCode = resultCode;
    std::lock_guard lock(m_metMutex);
    // A lasting failure is not hidden by a passing one met after it.
    if (m_met && lastsForConnection(*m_met) && !lastsForConnection(met))
        return;
    m_met = std::move(met);
    m_metAt = std::chrono::steady_clock::now();
    m_hasMet.store(true, std::memory_order_relaxed);
}

Database::Database(Passkey, sqlite3* db, std::string path)
    : m_db(db)
    , m_path(std::move(path))
{
}

Database::~Database()
{
    // close_v2 defers the close until every statement is finalised, so a
    // statement that outlives its connection cannot touch freed memory.
    std::lock_guard calls(*m_calls);
    sqlite3_close_v2(m_db);
}

Expected<std::unique_ptr<Database>> Database::open(const std::string& path, OpenOptions options)
{
    auto database = openReportingFailure(path, options);
    if (!database)
        return fail(std::move(database.error().message));
    return std::move(*database);
}

// Opens the connection and keeps SQLite's code, message and errno apart for callers that must tell
// failures from one another; open() reduces them to one message.
std::expected<std::unique_ptr<Database>, OpenFailure> Database::openReportingFailure(const std::string& path, OpenOptions options)
{
    sqlite3* raw = nullptr;
    // SQLite's own serialising is the second wall behind the connection's
    // lock, for the raw calls (an online backup) made on handle().
    int result = sqlite3_open_v2(path.c_str(), &raw, openFlags(options.mode) | SQLITE_OPEN_FULLMUTEX, nullptr);
    // Wrapped before the result is checked, because SQLite can hand back a handle even when
    // opening fails, and the destructor then closes it.
    auto database = std::make_unique<Database>(Passkey {}, raw, path);
    if (result != SQLITE_OK) {
        auto error = sqliteError("opening the database", raw, path);
        error.message += " (rc=" + std::to_string(result) + ")";
        std::string sqliteMessage = raw ? sqlite3_errmsg(raw) : "sqlite3_open_v2 failed";
        return std::unexpected(OpenFailure { result, std::move(sqliteMessage), std::move(error.message), raw ? sqlite3_system_errno(raw) : 0 });
    }
    sqlite3_extended_result_codes(raw, 1);
    // Installed before the journal switch, which can itself meet a lock. With a timeout of 0 no
    // handler is set, so a lock is reported at once.
    if (options.busyTimeoutMs > 0)
        sqlite3_busy_handler(raw, waitForLock, reinterpret_cast<void*>(static_cast<std::intptr_t>(options.busyTimeoutMs)));
    // Changing the journal mode writes to the file, which a read-only connection cannot do.
    if (options.journal == JournalMode::writeAheadLog && options.mode != OpenMode::readOnly) {
        if (auto wal = database->execute("PRAGMA journal_mode=WAL;"); !wal)
            return std::unexpected(OpenFailure { database->lastErrorCode() & 0xff, database->lastErrorMessage(), wal.error().message, sqlite3_system_errno(raw) });
    }
    return database;
}

Expected<void> Database::execute(std::string_view sql)
{
    std::lock_guard calls(*m_calls);
    // sqlite3_exec needs a terminated string, which a string_view does not promise.
    std::string text(sql);
    char* message = nullptr;
    const int result = sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &message);
    // Any failure is noted as a write's, but a success counts only if the SQL can prove a write.
    if (result != SQLITE_OK || provesWrite(sql))
        noteResult(result, true);
    if (result != SQLITE_OK) {
        std::string reason = message ? message : sqlite3_errmsg(m_db);
        sqlite3_free(message);
        return fail("executing SQL failed for " + m_path + ": " + reason);
    }
    return {};
}

Expected<Statement> Database::prepare(std::string_view sql)
{
    std::lock_guard calls(*m_calls);
    sqlite3_stmt* statement = nullptr;
    if (const int result = sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr); result != SQLITE_OK) {
        // Preparing reads the schema: a damaged or held file shows here first.
        if (namesFileState(result))
            noteResult(result, false);
        return std::unexpected(sqliteError("preparing a statement", m_db, m_path));
    }
    return Statement(*this, statement);
}

// Belongs to the connection, not to a statement: when threads share it, an insert by another
// thread changes the answer.
int64_t Database::lastInsertRowId() const
{
    std::lock_guard calls(*m_calls);
    return sqlite3_last_insert_rowid(m_db);
}

int Database::changes() const
{
    std::lock_guard calls(*m_calls);
    return sqlite3_changes(m_db);
}

std::string Database::lastErrorMessage() const
{
    std::lock_guard calls(*m_calls);
    // Copied while the lock is held, since SQLite may reuse its message buffer on the next call.
    return sqlite3_errmsg(m_db);
}

int Database::lastErrorCode() const
{
    std::lock_guard calls(*m_calls);
    return sqlite3_extended_errcode(m_db);
}

// Copies the main database in a single step, holding this connection's lock throughout, so other
// threads' calls on it wait until the copy ends. A busy or locked result is returned as a failure,
// with no further step tried.
Expected<void> Database::backupTo(const std::string& destinationPath)
{
    auto destination = KIV_TRY(Database::open(destinationPath, {.journal = JournalMode::keepDefault}));
    std::lock_guard calls(*m_calls);
    sqlite3_backup* backup = sqlite3_backup_init(destination->m_db, "main", m_db, "main");
    // SQLite reports backup errors on the destination's handle, so the messages are read from
    // there and not from the source.
    if (backup == nullptr)
        return std::unexpected(sqliteError("starting a backup", destination->m_db, destinationPath));
    int result = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (result != SQLITE_DONE)
        return std::unexpected(sqliteError("copying the database", destination->m_db, destinationPath));
    return {};
}

Statement::Statement(Database& database, sqlite3_stmt* statement)
    : m_database(&database)
    , m_calls(database.m_calls)
    , m_statement(statement)
{
}

Statement::Statement(Statement&& other) noexcept
    : m_database(other.m_database)
    , m_calls(other.m_calls)
    , m_statement(std::exchange(other.m_statement, nullptr))
    , m_bindError(std::move(other.m_bindError))
{
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        // Must come before m_calls is replaced: the old statement has to be finalised under its
        // own connection's lock.
        finalize();
        m_database = other.m_database;
        m_calls = other.m_calls;
        m_statement = std::exchange(other.m_statement, nullptr);
        m_bindError = std::move(other.m_bindError);
    }
    return *this;
}

Statement::~Statement() { finalize(); }

void Statement::finalize()
{
    if (m_statement == nullptr)
        return;
    std::lock_guard calls(*m_calls);
    sqlite3_finalize(std::exchange(m_statement, nullptr));
}

// Keeps the first failed bind, so calls can be chained without checks; step() then reports it
// instead of running with a missing value. Parameter indexes start at 1.
void Statement::noteBindResult(int result, int index)
{
    if (result == SQLITE_OK || m_bindError)
        return;
    m_bindError = Error{"binding parameter " + std::to_string(index) + " failed: " + sqlite3_errstr(result)};
}

Statement& Statement::bind(int index, int64_t value)
{
    std::lock_guard calls(*m_calls);
    noteBindResult(sqlite3_bind_int64(m_statement, index, value), index);
    return *this;
}

Statement& Statement::bind(int index, double value)
{
    std::lock_guard calls(*m_calls);
    noteBindResult(sqlite3_bind_double(m_statement, index, value), index);
    return *this;
}

Statement& Statement::bind(int index, std::string_view text)
{
    std::lock_guard calls(*m_calls);
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go
    // away before step().
    noteBindResult(sqlite3_bind_text64(m_statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8), index);
    return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& text)
{
    if (!text)
        return bindNull(index);
    // The explicit view selects the string_view overload; a plain std::string would convert
    // equally well to either text overload.
    return bind(index, std::string_view(*text));
}

Statement& Statement::bindBlob(int index, std::string_view bytes)
{
    std::lock_guard calls(*m_calls);
    noteBindResult(sqlite3_bind_blob64(m_statement, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT), index);
    return *this;
}

Statement& Statement::bindNull(int index)
{
    std::lock_guard calls(*m_calls);
    noteBindResult(sqlite3_bind_null(m_statement, index), index);
    return *this;
}

Expected<Statement::Step> Statement::step()
{
    if (m_bindError)
        return std::unexpected(*m_bindError);
    std::lock_guard calls(*m_calls);
    int result = sqlite3_step(m_statement);
    // The lock spans the step, the noting and the error text below, so all three speak of the same
    // result. A statement SQLite does not class as read-only counts as a write.
    m_database->noteResult(result, sqlite3_stmt_readonly(m_statement) == 0);
    if (result == SQLITE_ROW)
        return Step::row;
    if (result == SQLITE_DONE)
        return Step::done;
    return std::unexpected(sqliteError("running a statement", m_database->handle(), m_database->path()));
}

// Steps to the end and discards any rows, for statements run only for their effect.
Expected<void> Statement::run()
{
    for (;;) {
        if (KIV_TRY(step()) == Step::done)
            return {};
    }
}

void Statement::reset()
{
    std::lock_guard calls(*m_calls);
    sqlite3_reset(m_statement);
    // sqlite3_reset keeps the bound values; clearing them makes a parameter left unbound in the
    // next run NULL instead of the previous run's value.
    sqlite3_clear_bindings(m_statement);
    // Without this, one failed bind would make every later step() fail.
    m_bindError.reset();
}

bool Statement::isNull(int column) const
{
    std::lock_guard calls(*m_calls);
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

int64_t Statement::columnInt64(int column) const
{
    std::lock_guard calls(*m_calls);
    return sqlite3_column_int64(m_statement, column);
}

double Statement::columnDouble(int column) const
{
    std::lock_guard calls(*m_calls);
    return sqlite3_column_double(m_statement, column);
}

std::string Statement::columnText(int column) const
{
    std::lock_guard calls(*m_calls);
    auto text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    if (text == nullptr)
        return {};
    // The length is asked for after the text, because fetching the text may convert the value and
    // change its size. Using it also keeps embedded zero bytes.
    return std::string(text, static_cast<size_t>(sqlite3_column_bytes(m_statement, column)));
}

std::optional<std::string> Statement::columnOptionalText(int column) const
{
    // isNull() and columnText() lock m_calls again on this thread, so the mutex must allow
    // recursive locking.
    std::lock_guard calls(*m_calls);
    // The type is checked before the text is fetched, as a conversion can make the type
    // unreliable. This is how a caller tells NULL from empty text; columnText() gives an empty
    // string for both.
    if (isNull(column))
        return std::nullopt;
    return columnText(column);
}

std::string Statement::columnBlob(int column) const
{
    std::lock_guard calls(*m_calls);
    auto bytes = static_cast<const char*>(sqlite3_column_blob(m_statement, column));
    // SQLite gives a null pointer for a zero-length blob as well as for NULL, so both read as
    // empty.
    if (bytes == nullptr)
        return {};
    return std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(m_statement, column)));
}

int Statement::columnCount() const
{
    std::lock_guard calls(*m_calls);
    return sqlite3_column_count(m_statement);
}

Expected<Transaction> Transaction::begin(Database& database)
{
    KIV_TRY(database.execute("BEGIN;"));
    return Transaction(database);
}

Transaction::Transaction(Transaction&& other) noexcept
    : m_database(std::exchange(other.m_database, nullptr))
{
}

// Rolls back a transaction that was never committed, such as on an early return. A moved-from or
// committed object holds null and does nothing.
Transaction::~Transaction()
{
    if (m_database != nullptr)
        (void)m_database->execute("ROLLBACK;");
}

Expected<void> Transaction::commit()
{
    if (m_database == nullptr)
        return fail("the transaction has already ended; begin a new one.");
    KIV_TRY(m_database->execute("COMMIT;"));
    // Cleared only once COMMIT has succeeded: after a failed one the object still owns the
    // transaction, so the caller can commit again or let the destructor roll back.
    m_database = nullptr;
    return {};
}

NoLockWait::NoLockWait()
    : m_outer(t_noLockWait)
{
    t_noLockWait = true;
}

NoLockWait::~NoLockWait() { t_noLockWait = m_outer; }

bool NoLockWait::active() { return t_noLockWait; }

// Tests for a writer by trying to become one on a separate connection, so a write transaction held
// by another connection of this same process counts too. A missing file, one that cannot be
// opened, or any failure other than busy answers false.
bool isWriteLockedElsewhere(const std::string& path)
{
    if (::access(path.c_str(), F_OK) != 0)
        return false;
    // The zero timeout makes the probe answer at once, and keepDefault leaves the file's journal
    // mode alone.
    auto probe = Database::open(path, { OpenMode::readWrite, JournalMode::keepDefault, 0 });
    if (!probe)
        return false;
    // BEGIN IMMEDIATE asks for the write lock straight away, where a plain BEGIN would take none
    // yet. If it succeeds, the rollback gives the lock back without changing anything.
    if ((*probe)->execute("BEGIN IMMEDIATE")) {
        (void)(*probe)->execute("ROLLBACK");
        return false;
    }
    // Masked so that extended forms count too: SQLITE_BUSY_RECOVERY, 261, becomes 5, SQLITE_BUSY.
    return ((*probe)->lastErrorCode() & 0xff) == SQLITE_BUSY;
}

} // namespace kiv::sqlite
