/*
 * Keeps unfinished topics as rows of open_loops and ranks them by priority, then by mention count.
 * createSchema has to run first, since the other methods query the table it creates. A mention
 * goes through upsertOpenLoop, which bumps the matching unresolved row or inserts a new one, and
 * resolveLoop later sets the flag that hides the row from both readers and from that match. Reads
 * give an empty list when their statement can't be prepared, while writes report a refusal.
 */
#include "KivMemory/ZuZ/OpenLoopStore.h"

namespace kiv::memory {

using sqlite::Statement;

namespace {

// Search relevance is priority / 10 + 0.5, so priority 0 scores 0.5, priority 3 scores 0.8 and
// priority 8 scores 1.3. Nothing caps the result at 1.
constexpr double kPriorityScale = 10;
constexpr double kRelevanceBase = 0.5;

} // namespace

// Can run again on an existing database: the table and indexes are created only if absent, and the
// updates touch only rows that still hold NULL.
void OpenLoopStore::createSchema()
{
    const auto& c = m_connection;
    c.exec(R"sql(CREATE TABLE IF NOT EXISTS open_loops (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    topic TEXT NOT NULL,
    first_mentioned TEXT NOT NULL,
    mention_count INTEGER NOT NULL DEFAULT 1,
    last_mentioned TEXT NOT NULL,
    resolved INTEGER NOT NULL DEFAULT 0,
    priority INTEGER NOT NULL DEFAULT 0
))sql");
    c.exec("CREATE INDEX IF NOT EXISTS idx_loops_resolved ON open_loops(resolved)");
    c.exec("CREATE INDEX IF NOT EXISTS idx_loops_priority ON open_loops(priority DESC)");
    c.exec("CREATE INDEX IF NOT EXISTS idx_loops_topic ON open_loops(resolved, priority DESC, topic)");
    zuz::ColumnMigration columns { "open_loops",
        { "wake_when", "source_actor", "source_signal_ids", "source_session", "extracted_at", "extracted_by", "evidence_span", "sensitivity", "resolved_at", "resolved_by_signal_id" },
        "OpenLoopStore migration: ", "OpenLoopStore column migration error for " };
    zuz::addColumnsIfMissing(c, columns, { { "wake_when", "TEXT" } });
    zuz::addColumnsIfMissing(c, columns, zuz::kProvenanceColumns);
    zuz::addColumnsIfMissing(c, columns, { { "resolved_at", "TEXT" }, { "resolved_by_signal_id", "INTEGER" } });
    // Has to follow the column migration, because wake_when isn't part of the CREATE TABLE above.
    // The index is partial, so it holds unresolved loops only and helps just those queries that
    // also ask for resolved = 0.
    c.exec("CREATE INDEX IF NOT EXISTS idx_loops_wake ON open_loops(wake_when) WHERE resolved = 0");
    c.exec("CREATE INDEX IF NOT EXISTS idx_loops_sensitivity ON open_loops(sensitivity)");
    c.exec("UPDATE open_loops SET source_actor = 'user' WHERE source_actor IS NULL");
    // first_mentioned is NOT NULL, so it can stand in for a missing extraction time on every row.
    c.exec("UPDATE open_loops SET extracted_at = first_mentioned WHERE extracted_at IS NULL");
    c.exec("UPDATE open_loops SET extracted_by = 'import' WHERE extracted_by IS NULL");
}

// The pattern is bound as given, so the caller supplies the % wildcards and escapes literal ones.
// At most ten unresolved loops come back.
std::vector<zuz::ScoredItem> OpenLoopStore::searchOpenLoops(const std::string& pattern)
{
    std::vector<zuz::ScoredItem> found;
    auto select = m_connection.db.prepare(
        "SELECT id, topic, mention_count, last_mentioned, priority FROM open_loops WHERE topic LIKE ? ESCAPE '\\' AND resolved = 0 "
        "ORDER BY priority DESC, mention_count DESC LIMIT 10");
    if (!select)
        return found;
    select->bind(1, pattern);
    // A failed step counts as done, so the loop ends and the rows gathered so far are returned.
    while (select->step().value_or(Statement::Step::done) == Statement::Step::row) {
        auto priority = select->columnInt64(4);
        json::Value item { { "type", "open_loop" }, { "id", select->columnInt64(0) }, { "topic", select->columnText(1) }, { "mention_count", select->columnInt64(2) }, { "last_mentioned", select->columnText(3) }, { "priority", priority } };
        found.push_back({ std::move(item), static_cast<double>(priority) / kPriorityScale + kRelevanceBase });
    }
    return found;
}

std::vector<json::Value> OpenLoopStore::getOpenLoops()
{
    std::vector<json::Value> loops;
    auto select = m_connection.db.prepare(
        "SELECT id, topic, first_mentioned, mention_count, last_mentioned, priority FROM open_loops WHERE resolved = 0 ORDER BY priority DESC, mention_count DESC");
    if (!select)
        return loops;
    while (select->step().value_or(Statement::Step::done) == Statement::Step::row)
        loops.push_back({ { "id", select->columnInt64(0) }, { "topic", select->columnText(1) }, { "first_mentioned", select->columnText(2) }, { "mention_count", select->columnInt64(3) }, { "last_mentioned", select->columnText(4) }, { "priority", select->columnInt64(5) } });
    return loops;
}

// Returns the id of the loop on both paths. With a stored "Tax" at count 2 and priority 3, a call
// with "tax" and priority 1 gives count 3 and priority 3, as a mention can raise the priority but
// not lower it. The stored spelling and first_mentioned stay as they were.
zuz::Written OpenLoopStore::upsertOpenLoop(const std::string& topic, int priority)
{
    auto& db = m_connection.db;
    auto now = m_connection.timestamp();
    // Resolved rows are left out, so a topic that returns after being resolved starts a new row at
    // count 1. kiv_casefold isn't an SQLite built-in and must be registered on this connection, or
    // the prepare fails and the write is refused.
    auto lookup = db.prepare("SELECT id, mention_count FROM open_loops WHERE kiv_casefold(topic) = kiv_casefold(?) AND resolved = 0");
    if (!lookup)
        return m_connection.refused("writing the open loop");
    lookup->bind(1, topic);
    if (lookup->step().value_or(Statement::Step::done) == Statement::Step::row) {
        int64_t id = lookup->columnInt64(0);
        auto update = db.prepare("UPDATE open_loops SET mention_count = ?, last_mentioned = ?, priority = MAX(priority, ?) WHERE id = ?");
        if (!update)
            return m_connection.refused("writing the open loop");
        if (!update->bind(1, lookup->columnInt64(1) + 1).bind(2, now).bind(3, priority).bind(4, id).run())
            return m_connection.refused("writing the open loop");
        return id;
    }
    auto insert = db.prepare("INSERT INTO open_loops (topic, first_mentioned, mention_count, last_mentioned, resolved, priority) VALUES (?, ?, 1, ?, 0, ?)");
    if (!insert)
        return m_connection.refused("writing the open loop");
    insert->bind(1, topic).bind(2, now).bind(3, now).bind(4, priority);
    return zuz::insertedRowId(m_connection, *insert, "writing the open loop");
}

zuz::Written OpenLoopStore::resolveLoop(int64_t id)
{
    auto update = m_connection.db.prepare("UPDATE open_loops SET resolved = 1 WHERE id = ?");
    if (!update)
        return m_connection.refused("resolving the open loop");
    if (!update->bind(1, id).run())
        return m_connection.refused("resolving the open loop");
    // SQLite counts the rows an UPDATE matched, so resolving an already resolved loop still gives
    // 1.
    return m_connection.db.changes();
}

} // namespace kiv::memory
