/*
 * Appends timestamped signals and searches them by LIKE pattern, newest first. createSchema has to
 * run on the connection before either, and it is static, so it needs no store. Searching turns
 * errors into fewer or no results, while logSignal reports them as a refusal.
 */
#include "KivMemory/ZuZ/SignalStore.h"

#include "KivBase/KIVLog.h"

namespace kiv::memory {

using sqlite::Statement;

void SignalStore::createSchema(const zuz::Connection& c)
{
    c.exec(R"sql(CREATE TABLE IF NOT EXISTS signals (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    signal_type TEXT NOT NULL,
    value TEXT NOT NULL,
    observed_at TEXT NOT NULL
))sql");
    c.exec("CREATE INDEX IF NOT EXISTS idx_signals_type ON signals(signal_type)");
    // observed_at is TEXT and sorts as text, so "newest first" relies on timestamps whose text
    // order is their time order.
    c.exec("CREATE INDEX IF NOT EXISTS idx_signals_observed ON signals(observed_at DESC)");
    c.exec("CREATE INDEX IF NOT EXISTS idx_signals_search ON signals(signal_type, observed_at DESC)");
}

std::vector<zuz::ScoredItem> SignalStore::searchSignals(const std::string& pattern)
{
    std::vector<zuz::ScoredItem> found;
    auto select = m_connection.db.prepare(
        "SELECT id, signal_type, value, observed_at FROM signals WHERE signal_type LIKE ?1 ESCAPE '\\' OR value LIKE ?1 ESCAPE '\\' "
        "ORDER BY observed_at DESC LIMIT 10");
    if (!select)
        return found;
    select->bind(1, pattern);
    while (select->step().value_or(Statement::Step::done) == Statement::Step::row) {
        // All four columns are NOT NULL or the primary key, so they are read without a check for
        // missing values.
        json::Value item { { "type", "signal" }, { "id", select->columnInt64(0) }, { "signal_type", select->columnText(1) }, { "value", select->columnText(2) }, { "observed_at", select->columnText(3) } };
        found.push_back({ std::move(item), kSearchRelevance });
    }
    return found;
}

// Repeats are not merged: logging the same type and value twice gives two rows.
zuz::Written SignalStore::logSignal(const std::string& signalType, const std::string& value)
{
    auto insert = m_connection.db.prepare("INSERT INTO signals (signal_type, value, observed_at) VALUES (?, ?, ?)");
    if (!insert)
        return m_connection.refused("logging the signal");
    insert->bind(1, signalType).bind(2, value).bind(3, m_connection.timestamp());
    // This call runs the insert, so the values must be bound before it.
    auto id = zuz::insertedRowId(m_connection, *insert, "logging the signal");
    // The value may quote the user: the log names the row, the type and the length only.
    if (id)
        base::KIVLog::debug("Signal logged: #" + std::to_string(*id) + " " + signalType + " (" + std::to_string(value.size()) + " bytes)", zuz::kLogSubsystem);
    return id;
}

} // namespace kiv::memory
