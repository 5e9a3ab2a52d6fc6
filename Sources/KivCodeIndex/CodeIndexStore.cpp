/*
 * Keeps indexed files and their declarations in two SQLite tables and answers lookups over them.
 * Each operation takes m_mutex, has openLocked() open the database when needed, and then prepares
 * its own statement. Folder conditions and file-row reading are shared by the helpers at the top,
 * which rely on a fixed order of parameters and columns. The tables are linked only by the path
 * text, so code that removes a file must clear both.
 */
#include "KivCodeIndex/CodeIndexStore.h"

#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"
#include "KivSQLite/Database.h"
#include "KivSQLite/LikePattern.h"
#include "KivSQLite/StorePaths.h"

#include <array>

namespace kiv::codeindex {

namespace {

// Runs in this order on every open, so each statement must be harmless when repeated. IF NOT
// EXISTS leaves an existing table as it is: a column added here would not reach a database that
// already has the table. The array size must match the number of statements, since a smaller list
// would be padded with empty ones.
constexpr std::array<std::string_view, 10> schemaStatements {
    "PRAGMA journal_mode=WAL",
    "PRAGMA synchronous=NORMAL",
    "PRAGMA temp_store=MEMORY",
    "CREATE TABLE IF NOT EXISTS files (path TEXT PRIMARY KEY, ext TEXT NOT NULL DEFAULT '', size INTEGER NOT NULL DEFAULT 0, "
    "mtime REAL NOT NULL DEFAULT 0, lines INTEGER NOT NULL DEFAULT 0, parent_dir TEXT NOT NULL DEFAULT '')",
    "CREATE INDEX IF NOT EXISTS idx_files_ext ON files(ext)",
    "CREATE INDEX IF NOT EXISTS idx_files_parent ON files(parent_dir)",
    "CREATE TABLE IF NOT EXISTS symbols (id INTEGER PRIMARY KEY AUTOINCREMENT, file_path TEXT NOT NULL, kind TEXT NOT NULL, "
    "name TEXT NOT NULL, line INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS idx_sym_name ON symbols(name)",
    "CREATE INDEX IF NOT EXISTS idx_sym_file ON symbols(file_path)",
    "CREATE INDEX IF NOT EXISTS idx_sym_kind ON symbols(kind)",
};

// readFiles() picks columns by position, so a change of order here needs the same change there.
constexpr std::string_view fileColumns = "SELECT path, ext, size, mtime, lines, parent_dir FROM files";

// A file is under a folder when its path begins with the folder and a "/".
// LIKE matches ASCII letters in any case, which on a case-sensitive file
// system would take a sibling "Proj" for "proj": instr() keeps it exact.
struct DirectoryPrefix {
    std::string prefix;
    std::string pattern;

    // The closing "/" keeps siblings out: "/a/b" becomes the prefix "/a/b/" and the pattern
    // "/a/b/%", which "/a/bc/x" does not match. A root of "/" stays as it is. The folder's own
    // path is not under itself.
    static DirectoryPrefix of(const std::string& directory)
    {
        DirectoryPrefix under { directory, {} };
        if (!under.prefix.ends_with('/'))
            under.prefix += '/';
        // Escaped before the "%" is added, so an underscore in a folder name is matched literally
        // while the final "%" still works as a wildcard.
        under.pattern = sqlite::escapedForLike(under.prefix);
        under.pattern += '%';
        return under;
    }
};

// Binds the two parameters a prefix condition takes, from `index`.
void bindPrefix(sqlite::Statement& statement, int index, const DirectoryPrefix& under)
{
    statement.bind(index, under.pattern);
    statement.bind(index + 1, under.prefix);
}

// Each condition takes the pattern first and the plain prefix second, the order bindPrefix() uses.
// A result of 1 from instr() means that the prefix stands at the very start.
constexpr std::string_view pathUnder = "path LIKE ? ESCAPE '\\' AND instr(path, ?) = 1";
constexpr std::string_view filePathUnder = "file_path LIKE ? ESCAPE '\\' AND instr(file_path, ?) = 1";

std::vector<CodeIndexFile> readFiles(sqlite::Statement& statement)
{
    std::vector<CodeIndexFile> files;
    while (true) {
        auto step = statement.step();
        // An error ends the loop just as the last row does, and the rows read so far are returned.
        if (!step || *step != sqlite::Statement::Step::row)
            break;
        // SQLite allows NULL in a text primary key, and the path column is not declared NOT NULL.
        if (statement.isNull(0) || statement.isNull(1) || statement.isNull(5))
            continue;
        files.push_back({ .path = statement.columnText(0),
            .ext = statement.columnText(1),
            .size = statement.columnInt64(2),
            .mtime = statement.columnDouble(3),
            .lines = static_cast<int>(statement.columnInt64(4)),
            .parentDir = statement.columnText(5) });
    }
    return files;
}

// COUNT(*) yields one row even for an empty table, so a missing row means the query failed; that
// too is reported as 0.
std::int64_t countOf(sqlite::Database& db, std::string_view sql)
{
    auto statement = db.prepare(sql);
    if (!statement)
        return 0;
    auto step = statement->step();
    return step && *step == sqlite::Statement::Step::row ? statement->columnInt64(0) : 0;
}

} // namespace

CodeIndexStore::CodeIndexStore(std::string dbPath)
    : m_dbPath(std::move(dbPath))
{
}

CodeIndexStore::~CodeIndexStore() = default;

bool CodeIndexStore::initializeIfNeeded()
{
    std::lock_guard lock(m_mutex);
    return openLocked();
}

std::optional<sqlite::StoreState> CodeIndexStore::openState()
{
    std::lock_guard lock(m_mutex);
    if (openLocked())
        return std::nullopt;
    return m_state;
}

std::optional<sqlite::StoreState> CodeIndexStore::lastState()
{
    // The mutex is handed over and not locked here; the state and the connection are looked at
    // together in the callback.
    return m_stateReading.read(m_mutex, [this] { return sqlite::currentState(m_state, m_db.get()); });
}

// The caller must hold m_mutex. It is not recursive, so the public methods call this and not
// initializeIfNeeded(). The flag is set only after a successful open, which makes the next
// operation try again after a failure.
bool CodeIndexStore::openLocked()
{
    if (m_initialized)
        return true;
    // A folder that cannot be made shows in the open's failure below.
    (void)sqlite::createStoreFolders({ base::parentDirectory(m_dbPath) });
    auto opened = sqlite::openStore(m_dbPath, { .mode = sqlite::OpenMode::readWriteCreate, .journal = sqlite::JournalMode::keepDefault });
    if (!opened) {
        // Kept until a later open succeeds, so openState() and lastState() can give the cause.
        // close() leaves it alone.
        m_state = opened.error();
        base::KIVLog::error(m_state->error() + " (" + m_state->sqliteMessage + ")", kLogSubsystem);
        return false;
    }
    m_state.reset();
    // The connection must be in place before the loop, because exec() does nothing without one.
    m_db = std::move(*opened);
    for (auto statement : schemaStatements)
        exec(statement);
    m_initialized = true;
    return true;
}

void CodeIndexStore::close()
{
    std::lock_guard lock(m_mutex);
    // The two go together: with the flag left set, openLocked() would report success and the
    // operations would use a null connection.
    m_db.reset();
    m_initialized = false;
}

// For statements without parameters or results; a failure goes to the log only. The caller holds
// m_mutex.
void CodeIndexStore::exec(std::string_view sql)
{
    if (!m_db)
        return;
    if (auto ran = m_db->execute(sql); !ran)
        base::KIVLog::error("CodeIndex SQL: " + m_db->lastErrorMessage(), kLogSubsystem);
}

// Nothing comes back for a path without a row as well as for a failed open or query.
std::optional<double> CodeIndexStore::mtime(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    if (!openLocked())
        return std::nullopt;
    auto statement = m_db->prepare("SELECT mtime FROM files WHERE path = ?");
    if (!statement)
        return std::nullopt;
    // Parameters count from 1, result columns from 0.
    statement->bind(1, path);
    auto step = statement->step();
    if (!step || *step != sqlite::Statement::Step::row)
        return std::nullopt;
    return statement->columnDouble(0);
}

void CodeIndexStore::upsertFile(const CodeIndexFile& file, const std::vector<CodeIndexSymbol>& symbols)
{
    std::lock_guard lock(m_mutex);
    if (!openLocked())
        return;
    // Groups the file row and its declarations, so a reader on another connection sees either the
    // old set or the new one. Each symbol's filePath must equal file.path: old rows are deleted by
    // the latter and new ones stored under the former, so a differing path would escape the next
    // replacement.
    exec("BEGIN TRANSACTION");
    // A known path has its row updated in place, so there is still one row per path.
    if (auto row = m_db->prepare("INSERT INTO files (path, ext, size, mtime, lines, parent_dir) VALUES (?, ?, ?, ?, ?, ?) "
                                 "ON CONFLICT(path) DO UPDATE SET ext = excluded.ext, size = excluded.size, mtime = excluded.mtime, "
                                 "lines = excluded.lines, parent_dir = excluded.parent_dir")) {
        row->bind(1, file.path).bind(2, file.ext).bind(3, file.size).bind(4, file.mtime).bind(5, file.lines).bind(6, file.parentDir);
        (void)row->run();
    }
    // Declarations have no key of their own to update by, so the old ones are removed first. A
    // file that went from three to two loses three rows and gains two; with an empty list it just
    // loses them.
    if (auto cleared = m_db->prepare("DELETE FROM symbols WHERE file_path = ?")) {
        cleared->bind(1, file.path);
        (void)cleared->run();
    }
    if (!symbols.empty()) {
        if (auto insert = m_db->prepare("INSERT INTO symbols (file_path, kind, name, line) VALUES (?, ?, ?, ?)")) {
            for (const auto& symbol : symbols) {
                // SQLite refuses new bindings on a statement that has been stepped and not reset.
                insert->reset();
                insert->bind(1, symbol.filePath).bind(2, symbol.kind).bind(3, symbol.name).bind(4, symbol.line);
                (void)insert->run();
            }
        }
    }
    // A failed commit can leave the transaction open, and the next BEGIN would then fail; the
    // rollback ends it.
    if (!m_db->execute("COMMIT"))
        exec("ROLLBACK");
}

void CodeIndexStore::deletePaths(const std::vector<std::string>& paths)
{
    // Returns before the lock and the open, so an empty list does not create the database.
    if (paths.empty())
        return;
    std::lock_guard lock(m_mutex);
    if (!openLocked())
        return;
    // Without a surrounding transaction SQLite would commit each DELETE on its own, which is much
    // slower for a long list.
    exec("BEGIN TRANSACTION");
    // Each statement is prepared once and run again for every path.
    for (std::string_view sql : { "DELETE FROM files WHERE path = ?", "DELETE FROM symbols WHERE file_path = ?" }) {
        auto statement = m_db->prepare(sql);
        if (!statement)
            continue;
        for (const auto& path : paths) {
            statement->reset();
            statement->bind(1, path);
            (void)statement->run();
        }
    }
    if (!m_db->execute("COMMIT"))
        exec("ROLLBACK");
}

void CodeIndexStore::clearUnder(const std::string& rootPath)
{
    std::lock_guard lock(m_mutex);
    if (!openLocked())
        return;
    // One prefix serves both tables, as each stores the full path. A row whose path equals
    // `rootPath` itself stays.
    const auto under = DirectoryPrefix::of(rootPath);
    const std::string symbolsSql = "DELETE FROM symbols WHERE " + std::string(filePathUnder);
    const std::string filesSql = "DELETE FROM files WHERE " + std::string(pathUnder);
    for (const auto& sql : { symbolsSql, filesSql }) {
        if (auto statement = m_db->prepare(sql)) {
            bindPrefix(*statement, 1, under);
            (void)statement->run();
        }
    }
}

std::set<std::string> CodeIndexStore::allKnownPathsUnder(const std::string& rootPath)
{
    std::lock_guard lock(m_mutex);
    std::set<std::string> paths;
    if (!openLocked())
        return paths;
    auto statement = m_db->prepare("SELECT path FROM files WHERE " + std::string(pathUnder));
    if (!statement)
        return paths;
    bindPrefix(*statement, 1, DirectoryPrefix::of(rootPath));
    while (true) {
        auto step = statement->step();
        if (!step || *step != sqlite::Statement::Step::row)
            break;
        // A set entry needs a real path, so a NULL one is passed over.
        if (!statement->isNull(0))
            paths.insert(statement->columnText(0));
    }
    return paths;
}

std::vector<CodeIndexFile> CodeIndexStore::listFiles(const std::optional<std::string>& underDir, const std::optional<std::string>& ext, int limit)
{
    std::lock_guard lock(m_mutex);
    if (!openLocked())
        return {};
    // An empty string counts as no filter. The extension is compared exactly, so it must be given
    // as stored: lower case, without the dot.
    const bool byDirectory = underDir && !underDir->empty();
    const bool byExtension = ext && !ext->empty();
    std::string sql(fileColumns);
    if (byDirectory || byExtension)
        sql += " WHERE ";
    if (byDirectory)
        sql += pathUnder;
    if (byDirectory && byExtension)
        sql += " AND ";
    if (byExtension)
        sql += "ext = ?";
    sql += " ORDER BY path ASC LIMIT ?";
    auto statement = m_db->prepare(sql);
    if (!statement)
        return {};
    // Values are bound in the order their placeholders were added. With both filters the pattern
    // is 1, the prefix 2, the extension 3 and the limit 4; with none the limit is 1. A new
    // condition has to be added at the same place in both sequences.
    int index = 1;
    if (byDirectory) {
        bindPrefix(*statement, index, DirectoryPrefix::of(*underDir));
        index += 2;
    }
    if (byExtension)
        statement->bind(index++, *ext);
    // SQLite takes a negative limit as no limit, and 0 returns no rows.
    statement->bind(index, limit);
    return readFiles(*statement);
}

std::vector<CodeIndexSymbol> CodeIndexStore::searchSymbols(const std::string& name, const std::optional<std::string>& kind, int limit)
{
    // An empty name would become the pattern "%%" and match every declaration.
    if (name.empty())
        return {};
    std::lock_guard lock(m_mutex);
    if (!openLocked())
        return {};
    const bool byKind = kind && !kind->empty();
    std::string sql = "SELECT file_path, kind, name, line FROM symbols WHERE name LIKE ?";
    if (byKind)
        sql += " AND kind = ?";
    sql += " ORDER BY name ASC LIMIT ?";
    auto statement = m_db->prepare(sql);
    if (!statement)
        return {};
    int index = 1;
    // Matches anywhere in the name, so "init" also finds "reinitialize". Because the pattern
    // starts with a wildcard, the index on name cannot narrow the search and SQLite has to test
    // each name. The text is not escaped, which keeps "_" and "%" working as wildcards.
    std::string fragment = "%";
    fragment += name;
    fragment += '%';
    statement->bind(index++, fragment);
    // The kind must match exactly, unlike the name.
    if (byKind)
        statement->bind(index++, *kind);
    statement->bind(index, limit);
    std::vector<CodeIndexSymbol> symbols;
    while (true) {
        auto step = statement->step();
        if (!step || *step != sqlite::Statement::Step::row)
            break;
        if (statement->isNull(0) || statement->isNull(1) || statement->isNull(2))
            continue;
        symbols.push_back({ .filePath = statement->columnText(0),
            .kind = statement->columnText(1),
            .name = statement->columnText(2),
            .line = static_cast<int>(statement->columnInt64(3)) });
    }
    return symbols;
}

std::vector<CodeIndexFile> CodeIndexStore::searchFilenames(const std::string& query, int limit)
{
    if (query.empty())
        return {};
    std::lock_guard lock(m_mutex);
    if (!openLocked())
        return {};
    auto statement = m_db->prepare(std::string(fileColumns) + " WHERE path LIKE ? ORDER BY path ASC LIMIT ?");
    if (!statement)
        return {};
    // The pattern covers folders as well as the file name: "src" finds "/a/src/main.cpp". As in
    // searchSymbols(), the query is not escaped, so "_" stands for any one character.
    std::string fragment = "%";
    fragment += query;
    fragment += '%';
    statement->bind(1, fragment).bind(2, limit);
    return readFiles(*statement);
}

CodeIndexStore::Counts CodeIndexStore::counts()
{
    std::lock_guard lock(m_mutex);
    if (!openLocked())
        return {};
    // Both counts are taken under the same lock, so no write through this store can fall between
    // them.
    return { countOf(*m_db, "SELECT COUNT(*) FROM files"), countOf(*m_db, "SELECT COUNT(*) FROM symbols") };
}

} // namespace kiv::codeindex
