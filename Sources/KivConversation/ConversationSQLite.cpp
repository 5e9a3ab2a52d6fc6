/*
 * Runs SQLite calls for the conversation store and turns their failures into ConversationErrors,
 * while keeping two process-wide tables: the damage met in each file and the files the stores hold
 * open. A failing statement goes through lastError, which records damage under the database path,
 * and later exec and prepare calls on that path are refused before they reach SQLite. The file
 * checks feed the same record. Both tables compare device and inode, so a replaced file does not
 * inherit its predecessor's state, and each is guarded by its own mutex.
 */
#include "KivConversation/ConversationSQLite.h"

#include "KivConversation/ConversationFile.h"

#include "KivBase/Ascii.h"
#include "KivSQLite/LogCheck.h"
#include "KivSQLite/StoreState.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include <sys/stat.h>

namespace kiv::conversation {

using sqlite::Database;
using sqlite::Statement;

namespace {

// A file by its device and inode: a file restored or set aside in its place
// is another file, and its damage is not this one's.
struct FileIdentity {
    dev_t device { 0 };
    ino_t inode { 0 };
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Gives nothing when the path cannot be inspected, for instance when no file is there. It follows
// symbolic links, so a link and its target have the same identity.
std::optional<FileIdentity> identityOf(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return FileIdentity { status.st_dev, status.st_ino };
}

struct MetDamage {
    FileIdentity file;
    ConversationError error;
};

// The damage met in each file, shared by every connection of the program:
// one window's connection meets it while another's cache still reads the
// pages it kept.
class DamageRecord {
public:
    // Stores the error with the identity of the file now at the path, replacing an earlier entry.
    // Without an identity nothing is recorded, as there would be no file to tie the damage to.
    void note(const std::string& path, const ConversationError& error)
    {
        auto file = identityOf(path);
        if (!file)
            return;
        std::lock_guard lock(m_mutex);
        m_met.insert_or_assign(path, MetDamage { *file, error });
    }
    std::optional<ConversationError> of(const std::string& path)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_met.find(path);
        if (found == m_met.end())
            return std::nullopt;
        // The identity is taken afresh at each lookup. If damage was noted for inode 41 and the
        // path now leads to inode 57, or to no file, the entry is dropped and the path counts as
        // undamaged.
        if (identityOf(path) != std::optional(found->second.file)) {
            m_met.erase(found);
            return std::nullopt;
        }
        return found->second.error;
    }
    void forget(const std::string& path)
    {
        std::lock_guard lock(m_mutex);
        m_met.erase(path);
    }
private:
    std::mutex m_mutex;
    std::map<std::string, MetDamage> m_met;
};

// One record for the process, built on first use; the language makes that first construction
// thread-safe.
DamageRecord& damageRecord()
{
    static DamageRecord record;
    return record;
}

// The file each store of this program holds open, by the file itself: a
// file set aside or restored in its place is another file.
class OpenFiles {
public:
    // Keyed by the store's address, so a store that marks itself again replaces its entry, and two
    // stores on one file keep separate entries.
    void add(const void* store, const FileIdentity& file)
    {
        std::lock_guard lock(m_mutex);
        m_open.insert_or_assign(store, file);
    }
    void remove(const void* store)
    {
        std::lock_guard lock(m_mutex);
        m_open.erase(store);
    }
    bool has(const FileIdentity& file)
    {
        std::lock_guard lock(m_mutex);
        return std::ranges::any_of(m_open, [&](const auto& open) { return open.second == file; });
    }

private:
    std::mutex m_mutex;
    std::map<const void*, FileIdentity> m_open;
};

OpenFiles& openFiles()
{
    static OpenFiles files;
    return files;
}

// Gives a finding of the checks the result code SQLite uses for a malformed file, so callers
// handle both alike.
ConversationError damagedBy(const std::string& finding)
{
    return ConversationError::sqlite(SQLITE_CORRUPT, "database disk image is malformed (" + finding + ")");
}

} // namespace

// Reads the connection's latest error, so it must run before another call on that connection
// changes it. The mask reduces an extended code to its primary one: 779, a corrupt index, is 11 +
// 3 * 256 and becomes 11, SQLITE_CORRUPT.
ConversationError ConversationSQLite::lastError(Database& db, std::string_view suffix)
{
    auto error = ConversationError::sqlite(db.lastErrorCode() & 0xff, db.lastErrorMessage() + std::string(suffix));
    // Recorded without the suffix, because this error is later returned for other statements and
    // must not quote the SQL that first met the damage.
    if (error.meansDamagedFile())
        damageRecord().note(db.path(), ConversationError::sqlite(error.code, db.lastErrorMessage()));
    return error;
}

std::optional<ConversationError> ConversationSQLite::knownDamage(const std::string& path)
{
    return damageRecord().of(path);
}

void ConversationFile::noteDamage(const std::string& path, const ConversationError& error)
{
    damageRecord().note(path, error);
}

void ConversationFile::forgetDamage(const std::string& path)
{
    damageRecord().forget(path);
}

ConversationResult<void> ConversationFile::checkLog(const std::string& path)
{
    auto finding = sqlite::damagedLogFinding(path);
    if (!finding)
        return {};
    auto error = damagedBy(*finding);
    noteDamage(path, error);
    return std::unexpected(error);
}

// Goes from cheapest to dearest knowledge of the main file, then to its log: damage already
// recorded, the page check, and checkLog. A page check that ends in any outcome but damaged still
// leads on to the log.
ConversationResult<void> ConversationFile::checkFile(Database& db)
{
    if (auto damage = ConversationSQLite::knownDamage(db.path()))
        return std::unexpected(*damage);
    // The lambda limits how long the hold on the connection's calls lasts: it ends with the page
    // check, before the finding is recorded or the log is read.
    auto pages = [&] {
        auto calls = db.holdCalls();
        return sqlite::checkPages(db.handle(), sqlite::kOpenCheckBudget);
    }();
    if (pages.outcome == sqlite::PageCheck::Outcome::damaged) {
        auto error = damagedBy(pages.finding);
        noteDamage(db.path(), error);
        return std::unexpected(error);
    }
    return checkLog(db.path());
}

// Compares the file itself, so a store that opened it under another path or through a link is
// found too. A path with no file is not open.
bool ConversationFile::isOpenHere(const std::string& path)
{
    auto file = identityOf(path);
    return file && openFiles().has(*file);
}

// The file must already exist, otherwise nothing is recorded. The same store pointer has to be
// given to markClosed, or the entry stays.
void ConversationFile::markOpen(const void* store, const std::string& path)
{
    if (auto file = identityOf(path))
        openFiles().add(store, *file);
}

void ConversationFile::markClosed(const void* store)
{
    openFiles().remove(store);
}

ConversationResult<std::unique_ptr<Database>> ConversationSQLite::open(const std::string& path, int busyTimeoutMs)
{
    sqlite::OpenOptions options { sqlite::OpenMode::readWriteCreate, sqlite::JournalMode::keepDefault, busyTimeoutMs };
    auto database = Database::open(path, options);
    if (!database)
        return std::unexpected(ConversationError::openFailed(database.error().message));
    // Run through exec instead of the open options, so a failure carries SQLite's code and a file
    // with recorded damage is refused here. An early return destroys the database object.
    KIV_TRY(exec(**database, "PRAGMA journal_mode=WAL;"));
    return std::move(*database);
}

ConversationResult<void> ConversationSQLite::exec(Database& db, std::string_view sql)
{
    if (auto damage = knownDamage(db.path()))
        return std::unexpected(*damage);
    if (!db.execute(sql))
        return std::unexpected(lastError(db, " — sql: " + std::string(sql)));
    return {};
}

ConversationResult<Statement> ConversationSQLite::prepare(Database& db, std::string_view sql)
{
    if (auto damage = knownDamage(db.path()))
        return std::unexpected(*damage);
    auto statement = db.prepare(sql);
    if (!statement)
        return std::unexpected(lastError(db, " — sql: " + std::string(sql)));
    return std::move(*statement);
}

bool ConversationSQLite::columnExists(Database& db, std::string_view table, std::string_view column)
{
    auto statement = db.prepare("PRAGMA table_info(" + quoteIdentifier(table) + ");");
    if (!statement)
        return false;
    for (;;) {
        auto stepped = statement->step();
        if (!stepped || *stepped == Statement::Step::done)
            return false;
        if (base::equalsIgnoringAsciiCase(statement->columnText(1), column))
            return true;
    }
}

ConversationResult<Statement::Step> ConversationSQLite::step(Database& db, Statement& statement)
{
    auto stepped = statement.step();
    if (!stepped)
        return std::unexpected(lastError(db));
    return *stepped;
}

// Steps until done and ignores the rows, so a statement that returns some still runs to
// completion.
ConversationResult<void> ConversationSQLite::run(Database& db, Statement& statement)
{
    while (KIV_TRY(step(db, statement)) == Statement::Step::row) {
    }
    return {};
}

std::string ConversationSQLite::quoteIdentifier(std::string_view name)
{
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        // A quote inside the name is doubled, so a"b becomes "a""b" and cannot end the identifier
        // early.
        if (c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

} // namespace kiv::conversation
