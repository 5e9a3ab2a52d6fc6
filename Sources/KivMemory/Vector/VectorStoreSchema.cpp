#include "KivMemory/Vector/VectorStore.h"
#include "KivMemory/Vector/VectorStoreColumns.h"

#include "KivBase/KIVLog.h"
#include "KivMemory/StoreTuning.h"

#include <algorithm>
#include <array>

// The vector store's schema: the pragmas its connection runs with, the
// tables and indexes a new file gets, and the columns an older file gains.
namespace kiv::memory {

using namespace vectorstore;

using base::KIVLog;

namespace {

struct AddedColumn {
    const char* name;
    const char* type;
};

// Drives both the upgrade loop and the name check, so a column listed here is at once allowed.
// SQLite fills existing rows with the default, or NULL where none is given, as for pinned_by. The
// array size must match the rows: a larger one would leave null names for isAllowedColumn to
// compare.
constexpr std::array<AddedColumn, 9> kAddedColumns { {
    { "entities", "TEXT DEFAULT '[]'" },
    { "last_accessed_at", "TEXT DEFAULT NULL" },
    { "access_count", "INTEGER DEFAULT 0" },
    { "pinned", "INTEGER DEFAULT 0" },
    { "pinned_by", "TEXT" },
    { "pinned_at", "TEXT" },
    { "confidence", "REAL DEFAULT 0.8" },
    { "sensitivity", "INTEGER DEFAULT 1" },
    { "embedding_model", "TEXT DEFAULT 'nomic-embed-text'" },
} };

// Compares the whole name in exact case: "pinned" passes, "Pinned" does not.
bool isAllowedColumn(std::string_view name)
{
    return std::ranges::any_of(kAddedColumns, [&](const AddedColumn& column) { return name == column.name; });
}

} // namespace

void VectorStore::configure()
{
    for (const char* setting : kStoreTuningPragmas)
        execLocked(setting);
    // SQLite keeps this setting per connection, not in the file, and ignores it inside a
    // transaction, so it has to run on each new connection outside one.
    execLocked("PRAGMA foreign_keys=ON");
}

// Needs an open m_db. SQLite reports user_version 0 for a new file; a version that cannot be read
// counts as old, because the upgrade steps can be repeated.
bool VectorStore::needsUpgrade()
{
    auto statement = m_db->prepare("PRAGMA user_version");
    if (!statement)
        return true;
    auto step = statement->step();
    if (!step || *step != sqlite::Statement::Step::row)
        return true;
    return statement->columnInt64(0) < currentSchemaVersion;
}

void VectorStore::createBaseSchema()
{
    // AUTOINCREMENT keeps the id of a deleted row from being used again and records the highest
    // one in sqlite_sequence. The sync cursors and refreshSequencesLocked rely on both.
    execLocked("CREATE TABLE IF NOT EXISTS memories (\n"
               "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
               "    text TEXT NOT NULL,\n"
               "    category TEXT NOT NULL DEFAULT 'fact',\n"
               "    source TEXT NOT NULL DEFAULT 'conversation',\n"
               "    timestamp TEXT NOT NULL,\n"
               "    importance REAL NOT NULL DEFAULT 0.5,\n"
               "    embedding BLOB NOT NULL,\n"
               "    text_hash TEXT NOT NULL\n"
               ")");
    // With foreign keys on, a memory that still has versions here cannot be deleted; its versions
    // must go first.
    execLocked("CREATE TABLE IF NOT EXISTS memory_versions (\n"
               "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
               "    memory_id INTEGER NOT NULL REFERENCES memories(id),\n"
               "    previous_text TEXT NOT NULL,\n"
               "    previous_importance REAL NOT NULL,\n"
               "    changed_at TEXT NOT NULL,\n"
               "    change_reason TEXT\n"
               ")");
    // entry_id is plain text with no reference to memories, so a tombstone can outlive the row it
    // names.
    execLocked("CREATE TABLE IF NOT EXISTS tombstones (\n"
               "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
               "    entry_id TEXT NOT NULL,\n"
               "    timestamp REAL NOT NULL,\n"
               "    reason TEXT\n"
               ")");
    execLocked("CREATE INDEX IF NOT EXISTS idx_tombstones_time ON tombstones(timestamp DESC)");
}

void VectorStore::upgradeSchema()
{
    execLocked("CREATE INDEX IF NOT EXISTS idx_category ON memories(category)");
    execLocked("CREATE INDEX IF NOT EXISTS idx_hash ON memories(text_hash)");
    execLocked("CREATE INDEX IF NOT EXISTS idx_importance ON memories(importance DESC)");
    execLocked("CREATE INDEX IF NOT EXISTS idx_timestamp ON memories(timestamp)");
    // Must come before the indexes below that name these columns, such as idx_pinned. Columns
    // already present are passed over.
    for (const auto& column : kAddedColumns)
        addColumnLocked(column.name, column.type);
    execLocked("UPDATE memories SET embedding_model = 'nomic-embed-text' WHERE embedding_model IS NULL");
    execLocked("CREATE INDEX IF NOT EXISTS idx_access_count ON memories(access_count DESC)");
    // Holds pinned rows alone, so SQLite can use it just for queries whose condition implies
    // pinned = 1.
    execLocked("CREATE INDEX IF NOT EXISTS idx_pinned ON memories(pinned) WHERE pinned = 1");
    execLocked("CREATE INDEX IF NOT EXISTS idx_sensitivity ON memories(sensitivity)");
    execLocked("CREATE INDEX IF NOT EXISTS idx_source ON memories(source)");
    execLocked("CREATE INDEX IF NOT EXISTS idx_embedding_model ON memories(embedding_model)");
    execLocked("CREATE INDEX IF NOT EXISTS idx_category_importance ON memories(category, importance DESC)");
    execLocked("CREATE INDEX IF NOT EXISTS idx_versions_memory ON memory_versions(memory_id)");
    execLocked("PRAGMA user_version = " + std::to_string(currentSchemaVersion));
    KIVLog::debug("Schema migrated to version " + std::to_string(currentSchemaVersion), kLogSubsystem);
}

void VectorStore::exec(std::string_view sql)
{
    std::lock_guard lock(m_mutex);
    execLocked(sql);
    refreshSequencesLocked();
}

// Does nothing without a database. A failure is logged and not returned, so the caller carries on
// with its next statement.
void VectorStore::execLocked(std::string_view sql)
{
    if (!m_db)
        return;
    if (!m_db->execute(sql))
        KIVLog::error("SQL exec error: " + m_db->lastErrorMessage(), kLogSubsystem);
}

void VectorStore::addColumnIfNeeded(std::string_view name, std::string_view type)
{
    std::lock_guard lock(m_mutex);
    addColumnLocked(name, type);
}

void VectorStore::addColumnLocked(std::string_view name, std::string_view type)
{
    if (!m_db)
        return;
    // The statement is built from the name, so only known names may pass.
    if (!isAllowedColumn(name)) {
        KIVLog::error("Column migration: " + std::string(name) + " not in allowlist", kLogSubsystem);
        return;
    }
    if (m_db->execute("ALTER TABLE memories ADD COLUMN " + std::string(name) + " " + std::string(type)))
        return;
    auto message = m_db->lastErrorMessage();
    // SQLite has no "add if missing" for columns; its "duplicate column name" error is how an
    // existing column is recognised, and counts as success.
    if (message.find("duplicate column") != std::string::npos)
        return;
    KIVLog::error("Column migration error for " + std::string(name) + ": " + message, kLogSubsystem);
}

} // namespace kiv::memory
