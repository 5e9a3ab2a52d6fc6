/*
 * Stores observed patterns, each with a frequency and a confidence that grows as the same pattern
 * is seen again. createSchema must come before the other methods, which rely on its table.
 * upsertPattern identifies a pattern by its type and description without regard to case, then
 * either reinforces that row or inserts a new one. searchPatterns and getPatterns both list the
 * highest confidence first, so reinforcement directly moves a pattern up in their results.
 */
#include "KivMemory/ZuZ/PatternStore.h"

#include <algorithm>

namespace kiv::memory {

using sqlite::Statement;

void PatternStore::createSchema()
{
    const auto& c = m_connection;
    c.exec(R"sql(CREATE TABLE IF NOT EXISTS patterns (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    pattern_type TEXT NOT NULL,
    description TEXT NOT NULL,
    frequency INTEGER NOT NULL DEFAULT 1,
    last_observed TEXT NOT NULL,
    confidence REAL NOT NULL DEFAULT 0.5
))sql");
    c.exec("CREATE INDEX IF NOT EXISTS idx_patterns_type ON patterns(pattern_type)");
    c.exec("CREATE INDEX IF NOT EXISTS idx_patterns_confidence ON patterns(confidence DESC)");
    c.exec("CREATE INDEX IF NOT EXISTS idx_patterns_search ON patterns(pattern_type, confidence DESC)");
    zuz::ColumnMigration columns { "patterns",
        { "helpful_count", "harmful_count", "source_actor", "source_signal_ids", "source_session", "extracted_at", "extracted_by", "evidence_span", "sensitivity", "last_fired_at" },
        "PatternStore migration: ", "PatternStore column migration error for " };
    // SQLite accepts a NOT NULL column on an existing table only with a non-null default, which is
    // why both counters declare DEFAULT 0. Existing rows then read as 0.
    zuz::addColumnsIfMissing(c, columns, { { "helpful_count", "INTEGER NOT NULL DEFAULT 0" }, { "harmful_count", "INTEGER NOT NULL DEFAULT 0" } });
    zuz::addColumnsIfMissing(c, columns, zuz::kProvenanceColumns);
    zuz::addColumnsIfMissing(c, columns, { { "last_fired_at", "TEXT" } });
    // This index and the next one name columns missing from the CREATE TABLE above, so they can
    // only be built after the migration calls.
    c.exec("CREATE INDEX IF NOT EXISTS idx_patterns_helpful ON patterns(helpful_count DESC)");
    c.exec("CREATE INDEX IF NOT EXISTS idx_patterns_sensitivity ON patterns(sensitivity)");
    c.exec("UPDATE patterns SET source_actor = 'user' WHERE source_actor IS NULL");
    // Rows without an extraction time take last_observed, which is NOT NULL. Since a filled value
    // no longer matches IS NULL, later runs leave it alone even after last_observed moves on.
    c.exec("UPDATE patterns SET extracted_at = last_observed WHERE extracted_at IS NULL");
    c.exec("UPDATE patterns SET extracted_by = 'import' WHERE extracted_by IS NULL");
}

// Matches the pattern against description or type and returns at most ten rows. Wildcards must
// already be in the pattern, as none are added here.
std::vector<zuz::ScoredItem> PatternStore::searchPatterns(const std::string& pattern)
{
    std::vector<zuz::ScoredItem> found;
    auto select = m_connection.db.prepare(
        "SELECT id, pattern_type, description, frequency, confidence FROM patterns "
        "WHERE description LIKE ?1 ESCAPE '\\' OR pattern_type LIKE ?1 ESCAPE '\\' ORDER BY confidence DESC LIMIT 10");
    if (!select)
        return found;
    // Both LIKE tests use the numbered parameter ?1, so this single bind serves the two of them.
    select->bind(1, pattern);
    while (select->step().value_or(Statement::Step::done) == Statement::Step::row) {
        json::Value item { { "type", "pattern" }, { "id", select->columnInt64(0) }, { "pattern_type", select->columnText(1) }, { "description", select->columnText(2) }, { "frequency", select->columnInt64(3) }, { "confidence", select->columnDouble(4) } };
        // The stored confidence is used unchanged as the relevance score, so results are already
        // in descending score order.
        found.push_back({ std::move(item), select->columnDouble(4) });
    }
    return found;
}

std::vector<json::Value> PatternStore::getPatterns()
{
    std::vector<json::Value> patterns;
    auto select = m_connection.db.prepare("SELECT id, pattern_type, description, frequency, last_observed, confidence FROM patterns ORDER BY confidence DESC");
    if (!select)
        return patterns;
    while (select->step().value_or(Statement::Step::done) == Statement::Step::row)
        patterns.push_back({ { "id", select->columnInt64(0) }, { "pattern_type", select->columnText(1) }, { "description", select->columnText(2) }, { "frequency", select->columnInt64(3) }, { "last_observed", select->columnText(4) }, { "confidence", select->columnDouble(5) } });
    return patterns;
}

// Returns the id of the row, whether it was updated or inserted. The confidence argument matters
// only for the first sighting: a repeat ignores it and builds on the stored value instead.
zuz::Written PatternStore::upsertPattern(const std::string& patternType, const std::string& description, double confidence)
{
    auto& db = m_connection.db;
    auto now = m_connection.timestamp();
    // Both type and description must match, so the same description under another type is a
    // separate pattern. The comparison depends on kiv_casefold being registered on the connection;
    // otherwise the prepare fails and the write is refused.
    auto lookup = db.prepare("SELECT id, frequency, confidence FROM patterns WHERE kiv_casefold(pattern_type) = kiv_casefold(?) AND kiv_casefold(description) = kiv_casefold(?)");
    if (!lookup)
        return m_connection.refused("writing the pattern");
    lookup->bind(1, patternType).bind(2, description);
    if (lookup->step().value_or(Statement::Step::done) == Statement::Step::row) {
        int64_t id = lookup->columnInt64(0);
        auto update = db.prepare("UPDATE patterns SET frequency = ?, last_observed = ?, confidence = ? WHERE id = ?");
        if (!update)
            return m_connection.refused("writing the pattern");
        // Each repeat adds a fixed step to the stored confidence, and the minimum keeps the sum
        // from passing the reinforcement ceiling however often the pattern recurs.
        double reinforced = std::min(lookup->columnDouble(2) + kReinforcement, kMaximumReinforcedConfidence);
        if (!update->bind(1, lookup->columnInt64(1) + 1).bind(2, now).bind(3, reinforced).bind(4, id).run())
            return m_connection.refused("writing the pattern");
        return id;
    }
    auto insert = db.prepare("INSERT INTO patterns (pattern_type, description, frequency, last_observed, confidence) VALUES (?, ?, 1, ?, ?)");
    if (!insert)
        return m_connection.refused("writing the pattern");
    // The clamp keeps a new row's confidence between 0 and 1, so 1.4 is stored as 1.0 and -0.2 as
    // 0.0.
    insert->bind(1, patternType).bind(2, description).bind(3, now).bind(4, std::clamp(confidence, 0.0, 1.0));
    return zuz::insertedRowId(m_connection, *insert, "writing the pattern");
}

} // namespace kiv::memory
