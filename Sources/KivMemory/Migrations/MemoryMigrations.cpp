/*
 * Holds the one schema step of memory.db: the records table with an index for newest-first order
 * and one on source_agent.
 */
#include "KivMemory/Migrations/MemoryMigrations.h"

namespace kiv::memory {

std::vector<MemoryMigrationRunner::Migration> MemoryMigrations::all(const MemorySQLite& layer)
{
    // Keeps a reference to layer, so the object passed in must outlive the returned list.
    auto initial = [&layer](sqlite::Database& db) -> ZuZResult<void> {
        KIV_TRY(layer.exec(db, R"sql(
CREATE TABLE IF NOT EXISTS memories (
    id TEXT PRIMARY KEY,
    content TEXT NOT NULL,
    created_at REAL NOT NULL,
    source_agent TEXT,
    tags TEXT NOT NULL DEFAULT '[]'
);)sql"));
        KIV_TRY(layer.exec(db, "CREATE INDEX IF NOT EXISTS idx_memories_created_at ON memories(created_at DESC);"));
        return layer.exec(db, "CREATE INDEX IF NOT EXISTS idx_memories_source_agent ON memories(source_agent);");
    };
    return { { 1, "Migration_001_initial", initial } };
}

} // namespace kiv::memory
