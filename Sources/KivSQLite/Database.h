#pragma once

#include "KivBase/Error.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace kiv::sqlite {

class Statement;

enum class OpenMode {
    readWriteCreate,
    readWrite,
    readOnly,
};

enum class JournalMode {
    // SQLite's own default: a rollback journal beside the file.
    keepDefault,
    writeAheadLog,
};

// How long every connection waits for a lock another connection (or another
// program, such as a SQLite browser the user has open) holds before a
// statement gives up as busy.
inline constexpr int kDefaultBusyTimeoutMs = 5000;

// How often a refused write that can pass (a full disk, a file made only to
// be read) is tried again by a small write, so the store serves again within
// seconds of the cause passing even when every write of its own was refused
// before it ran.
inline constexpr std::chrono::seconds kWriteRefusalRecheck { 2 };

struct OpenOptions {
    OpenMode mode { OpenMode::readWriteCreate };
    JournalMode journal { JournalMode::writeAheadLog };
    // 0 fails at once; only tests of a busy path want that.
    int busyTimeoutMs { kDefaultBusyTimeoutMs };
};

// While one lives, no statement or open this thread runs waits for a lock
// another connection holds, whatever its connection's busy timeout: it
// meets the lock at once as busy. A report that must answer at once (the
// health report) reads every store under one, so a held file is named held
// instead of holding the answer back. Scopes nest.
class NoLockWait {
public:
    NoLockWait();
    ~NoLockWait();
    NoLockWait(const NoLockWait&) = delete;
    NoLockWait& operator=(const NoLockWait&) = delete;

    static bool active();

private:
    bool m_outer;
};

// Why a file could not be opened, with SQLite's own result code and text
// for stores that report them separately.
struct OpenFailure {
    int resultCode { 0 };
    // SQLite's message, or "sqlite3_open_v2 failed" when no connection came back.
    std::string sqliteMessage;
    // The same failure as one sentence naming the file.
    std::string message;
    // The errno of the system call that failed, when SQLite kept one.
    int systemErrno { 0 };
};

// The last result a statement on a connection met that says the file
// cannot serve: damaged, not a database, an I/O error, a full disk, a file
// only to be read, one another program holds, one that cannot be opened.
struct MetFailure {
    int resultCode { 0 };
    int systemErrno { 0 };
    std::string sqliteMessage;
    // Met by a statement that writes: only a write that succeeds clears it.
    bool byWrite { false };
};

// The lock every SQLite call on one connection runs under, shared by the
// connection and its statements so a statement finalised after its
// connection closed still finds it. Recursive: a call may make another
// (a step that fails reads the connection's error text).
using ConnectionCalls = std::recursive_mutex;

// One connection to one database file. Every call on it and on its
// statements (prepare, bind, step, read a column, reset, finalise, execute)
// runs under the connection's own lock, so no two threads are ever inside
// SQLite on one connection, whatever lock the owning service holds or has
// let go: a statement that outlives its service's lock cannot meet another
// thread's call. The owning service still serialises what must stay
// together (a transaction, a statement and its lastInsertRowId). What its
// statements meet is read from any thread (metFailure), so the store's
// state is the one its last read or write found, not only the one its open
// found.
class Database {
public:
    static Expected<std::unique_ptr<Database>> open(const std::string& path, OpenOptions options = {});
    static std::expected<std::unique_ptr<Database>, OpenFailure> openReportingFailure(const std::string& path, OpenOptions options = {});

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs one or more statements that take no parameters and return no rows.
    Expected<void> execute(std::string_view sql);
    Expected<Statement> prepare(std::string_view sql);

    int64_t lastInsertRowId() const;
    int changes() const;
    // The connection's most recent error text, as SQLite words it.
    std::string lastErrorMessage() const;
    // The connection's most recent extended result code (SQLITE_BUSY_SNAPSHOT,
    // SQLITE_CORRUPT_VTAB, ...); `& 0xff` gives the primary code. Callers use
    // it to tell a damaged file from one that is only locked.
    int lastErrorCode() const;
    const std::string& path() const { return m_path; }
    // The raw connection, for the calls this wrapper does not make; whoever
    // uses it while other threads share the connection holds holdCalls().
    sqlite3* handle() const { return m_db; }
    [[nodiscard]] std::unique_lock<ConnectionCalls> holdCalls() const { return std::unique_lock(*m_calls); }

    // The failure the connection's statements last met that is still true:
    // a damaged file or a failing disk's I/O error stays for the life of the
    // connection; a held file, a full disk or a refused write (an I/O error
    // whose errno refuses the write: not permitted, immutable, read-only, a
    // quota) until a statement of the same kind (or a write) succeeds. Safe
    // from any thread.
    std::optional<MetFailure> metFailure() const;
    // metFailure, with a refused write that can pass, met kWriteRefusalRecheck
    // or longer ago, tried again first by a write that changes nothing (the
    // file's user_version set to itself). Safe from any thread; the owning
    // service calls it under its own lock, so no transaction of its own is
    // open on the connection (one that is open is never joined).
    std::optional<MetFailure> recheckedFailure() const;
    // Every statement, execute and prepare reports its result here.
    void noteResult(int resultCode, bool byWrite);

    // Copies the whole database into `destinationPath` with the online backup
    // interface, so it works while this connection stays in use.
    Expected<void> backupTo(const std::string& destinationPath);

private:
    friend class Statement;
    struct Passkey {
    };

public:
    Database(Passkey, sqlite3* db, std::string path);

private:
    sqlite3* m_db { nullptr };
    std::string m_path;
    std::shared_ptr<ConnectionCalls> m_calls { std::make_shared<ConnectionCalls>() };
    mutable std::mutex m_metMutex;
    // What statements met, which reading it may clear once the cause passed
    // (recheckedFailure), so it is kept apart from the connection's constness.
    mutable std::optional<MetFailure> m_met;
    // When m_met was met or last tried again.
    mutable std::chrono::steady_clock::time_point m_metAt;
    // Lets the statements that succeed skip the lock while nothing is met.
    mutable std::atomic<bool> m_hasMet { false };
};

// Whether another connection (another program, such as a SQLite browser)
// holds the file's write lock at this moment. False for a file that does not
// exist or cannot be opened: its own open then says why.
bool isWriteLockedElsewhere(const std::string& path);

// A prepared statement. Indexes of bind* start at 1 as in SQL; indexes of
// column* start at 0.
class Statement {
public:
    enum class Step {
        row,
        done,
    };

    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::optional<std::string>& text);
    Statement& bindBlob(int index, std::string_view bytes);
    Statement& bindNull(int index);

    // The first bind that failed makes the next step fail with its message.
    Expected<Step> step();
    // Steps until done, for statements that return no rows.
    Expected<void> run();
    void reset();

    bool isNull(int column) const;
    int64_t columnInt64(int column) const;
    double columnDouble(int column) const;
    std::string columnText(int column) const;
    std::optional<std::string> columnOptionalText(int column) const;
    std::string columnBlob(int column) const;
    int columnCount() const;

private:
    friend class Database;
    Statement(Database& database, sqlite3_stmt* statement);
    void finalize();
    void noteBindResult(int result, int index);

    Database* m_database { nullptr };
    std::shared_ptr<ConnectionCalls> m_calls;
    sqlite3_stmt* m_statement { nullptr };
    std::optional<Error> m_bindError;
};

// BEGIN on creation; ROLLBACK on destruction unless commit() succeeded.
class Transaction {
public:
    static Expected<Transaction> begin(Database& database);
    Transaction(Transaction&& other) noexcept;
    Transaction& operator=(Transaction&&) = delete;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    Expected<void> commit();

private:
    explicit Transaction(Database& database)
        : m_database(&database)
    {
    }

    Database* m_database { nullptr };
};

} // namespace kiv::sqlite
