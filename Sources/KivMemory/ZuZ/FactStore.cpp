/*
 * Stores facts as rows of category, key and value in SQLite, where a row without valid_to is the
 * current one for its pair. There are two ways to write: writeBitemporalFact closes the current
 * row and adds a new one, while upsertCurrent overwrites the current row in place. Confidence
 * decides how long a row matters: searches raise its access time, runDecay lowers the confidence
 * of idle rows and evictArchivedFacts deletes old weak ones. createSchema must have run first,
 * because the upsert relies on its partial unique index. Times are compared as text, so all of
 * them have to come from the connection's timestamp format.
 */
#include "KivMemory/ZuZ/FactStore.h"

#include "KivBase/KIVLog.h"
#include "KivMemory/RecordTime.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace kiv::memory {

using sqlite::Statement;
using base::KIVLog;
using zuz::kLogSubsystem;

namespace {

constexpr std::chrono::hours kOneDay { 24 };

double clampedConfidence(double confidence) { return std::clamp(confidence, 0.0, 1.0); }

// The format must hold exactly one conversion for a double. A text longer than 31 characters is
// cut, not written past the buffer.
std::string fixed(double value, const char* format)
{
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

// These words are stored in the extracted_by column, so changing one leaves earlier rows with the
// old spelling. createSchema writes 'import' by hand and has to agree with this function.
std::string_view extractedByText(ExtractedBy value)
{
    switch (value) {
    case ExtractedBy::direct:
        return "direct";
    case ExtractedBy::reflect:
        return "reflect";
    case ExtractedBy::dream:
        return "dream";
    case ExtractedBy::import:
        return "import";
    case ExtractedBy::tool:
        // Leaves the switch for the final return, which also covers a value outside the
        // enumeration.
        break;
    }
    return "tool";
}

std::string FactProvenance::sourceSignalIdsJSON() const { return json::dump(json::Value(sourceSignalIds)); }

// Marks a fact whose origin is unknown beyond its actor: no signals, no session, no evidence, and
// the zero time point in place of a real extraction time.
FactProvenance FactProvenance::legacyDefault(std::string actor)
{
    return { std::move(actor), {}, std::nullopt, time::TimePoint {}, ExtractedBy::import, std::nullopt };
}

// Reads back what sourceSignalIdsJSON writes, and tolerates other content: absent text, broken
// JSON or anything but an array gives no ids, and elements that are not numbers are skipped.
std::vector<int64_t> FactProvenance::decodeSignalIds(const std::optional<std::string>& text)
{
    if (!text || text->empty())
        return {};
    auto parsed = json::parse(*text);
    if (!parsed || !parsed->is_array())
        return {};
    std::vector<int64_t> ids;
    constexpr double kLowest = static_cast<double>(std::numeric_limits<int64_t>::min());
    // This is 2 to the power of 63, one more than the largest int64_t. That largest value has no
    // exact double and would round up to this number, so the upper test must be strict; the lowest
    // value is exact and may be included.
    constexpr double kBeyondHighest = 9223372036854775808.0;
    for (const auto& element : *parsed) {
        if (element.is_number_integer()) {
            ids.push_back(element.get<int64_t>());
        } else if (element.is_number_float()) {
            // Drops the fraction towards zero, so 7.9 gives 7 and -7.9 gives -7. Casting a value
            // outside the range would be undefined behaviour, hence the test before the cast.
            double truncated = std::trunc(element.get<double>());
            if (truncated >= kLowest && truncated < kBeyondHighest)
                ids.push_back(static_cast<int64_t>(truncated));
        }
    }
    return ids;
}

// Can be run again on an existing database: tables, columns and indexes are added only when
// missing, and the updates touch only rows that still hold NULL. The order matters, since an index
// or an update can name a column only after it has been added.
void FactStore::createSchema()
{
    const auto& c = m_connection;
    c.exec(R"sql(CREATE TABLE IF NOT EXISTS facts (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    category TEXT NOT NULL,
    key TEXT NOT NULL,
    value TEXT NOT NULL,
    confidence REAL NOT NULL DEFAULT 0.8,
    source TEXT NOT NULL DEFAULT 'user',
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    expires_at TEXT
))sql");
    c.exec("CREATE INDEX IF NOT EXISTS idx_facts_category ON facts(category)");
    c.exec("CREATE INDEX IF NOT EXISTS idx_facts_key ON facts(key)");
    c.exec("CREATE INDEX IF NOT EXISTS idx_facts_confidence ON facts(confidence DESC)");
    c.exec("CREATE INDEX IF NOT EXISTS idx_facts_search ON facts(category, key, confidence DESC)");
    zuz::ColumnMigration facts { "facts", {} };
    zuz::addColumnsIfMissing(c, facts, { { "last_accessed_at", "TEXT" } });
    c.exec("CREATE INDEX IF NOT EXISTS idx_facts_accessed ON facts(last_accessed_at DESC)");
    zuz::addColumnsIfMissing(c, facts, { { "valid_from", "TEXT" }, { "valid_to", "TEXT" } });
    zuz::addColumnsIfMissing(c, facts, zuz::kProvenanceColumns);
    c.exec("CREATE INDEX IF NOT EXISTS idx_facts_validity ON facts(valid_from, valid_to)");
    c.exec("CREATE INDEX IF NOT EXISTS idx_facts_active ON facts(category, key) WHERE valid_to IS NULL");
    c.exec("CREATE INDEX IF NOT EXISTS idx_facts_sensitivity ON facts(sensitivity)");
    // A comparison with NULL is never true in SQL, so a row without valid_from would not be found
    // by the window test in readActiveFacts.
    c.exec("UPDATE facts SET valid_from = created_at WHERE valid_from IS NULL");
    c.exec("UPDATE facts SET source_actor = source WHERE source_actor IS NULL");
    c.exec("UPDATE facts SET extracted_at = updated_at WHERE extracted_at IS NULL");
    c.exec("UPDATE facts SET extracted_by = 'import' WHERE extracted_by IS NULL");
    c.exec("DROP INDEX IF EXISTS idx_facts_cat_key");
    // Allows any number of closed rows for a pair but only one open row. The ON CONFLICT clause in
    // upsertCurrent names the same columns and condition; if the two differ, SQLite refuses to
    // prepare that statement.
    c.exec("CREATE UNIQUE INDEX IF NOT EXISTS idx_facts_cat_key_active ON facts(category, key) WHERE valid_to IS NULL");
}

// Replaces a fact while keeping its past. If city is Bonn and Ulm is written as valid from 1 June,
// the Bonn row gets valid_to 1 June and the Ulm row starts at that same instant. Both statements
// share one transaction, so the closing is not committed without the new row.
zuz::Written FactStore::writeBitemporalFact(const std::string& category, const std::string& key, const std::string& value, double confidence, int sensitivity, const ValidityWindow& validity, const FactProvenance& provenance)
{
    constexpr std::string_view action = "writing the fact";
    auto& db = m_connection.db;
    auto now = m_connection.timestamp();
    auto transaction = sqlite::Transaction::begin(db);
    if (!transaction)
        return m_connection.refused(action);
    // Has to run before the insert, because the unique index rejects a second open row for the
    // pair. When nothing is open it changes no row and still succeeds.
    auto close = db.prepare("UPDATE facts SET valid_to = ? WHERE category = ? AND key = ? AND valid_to IS NULL");
    if (!close || !close->bind(1, m_connection.timestamp(validity.validFrom)).bind(2, category).bind(3, key).run())
        return m_connection.refused(action);
    auto insert = db.prepare(
        "INSERT INTO facts (category, key, value, confidence, source, created_at, updated_at, valid_from, valid_to, "
        "source_actor, source_signal_ids, source_session, extracted_at, extracted_by, evidence_span, sensitivity) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    if (!insert)
        return m_connection.refused(action);
    // Stays empty for an open-ended fact, which stores NULL and makes the row the current one.
    // With an end given, the new row counts as closed from the start, and the pair is left with no
    // open row.
    std::optional<std::string> validTo;
    if (validity.validTo)
        validTo = m_connection.timestamp(*validity.validTo);
    // The numbers follow the column list of the insert. The actor is bound twice, for the older
    // source column and for source_actor.
    insert->bind(1, category).bind(2, key).bind(3, value).bind(4, clampedConfidence(confidence)).bind(5, provenance.sourceActor);
    insert->bind(6, now).bind(7, now).bind(8, m_connection.timestamp(validity.validFrom)).bind(9, validTo);
    insert->bind(10, provenance.sourceActor).bind(11, provenance.sourceSignalIdsJSON()).bind(12, provenance.sourceSession);
    insert->bind(13, m_connection.timestamp(provenance.extractedAt)).bind(14, extractedByText(provenance.extractedBy));
    insert->bind(15, provenance.evidenceSpan).bind(16, static_cast<int64_t>(sensitivity));
    if (!insert->run())
        return m_connection.refused(action);
    // Read directly after the insert, since any later insert on this connection would replace the
    // value.
    auto id = db.lastInsertRowId();
    if (!transaction->commit())
        return m_connection.refused(action);
    return id;
}

// Ends a fact without a successor; the row stays in the table as history. The result is the number
// of rows closed, so 0 means that nothing was open and is not a failure.
zuz::Written FactStore::closeCurrentlyValid(const std::string& category, const std::string& key, time::TimePoint asOf)
{
    constexpr std::string_view action = "retracting the fact";
    auto close = m_connection.db.prepare("UPDATE facts SET valid_to = ? WHERE category = ? AND key = ? AND valid_to IS NULL");
    if (!close || !close->bind(1, m_connection.timestamp(asOf)).bind(2, category).bind(3, key).run())
        return m_connection.refused(action);
    return m_connection.db.changes();
}

// A window includes its start and excludes its end, so a row closed at noon and its successor
// starting at noon never both count at noon. Confidence and expires_at play no part here. An empty
// map can also mean that the query could not be prepared.
std::map<std::string, std::string> FactStore::readActiveFacts(const std::string& category, time::TimePoint asOf)
{
    std::map<std::string, std::string> facts;
    auto select = m_connection.db.prepare(
        "SELECT key, value FROM facts WHERE category = ? AND valid_from <= ? AND (valid_to IS NULL OR valid_to > ?) ORDER BY key");
    if (!select)
        return facts;
    auto at = m_connection.timestamp(asOf);
    select->bind(1, category).bind(2, at).bind(3, at);
    // A failed step is treated like the end of the rows, so the facts read up to then are
    // returned. The other reading loops below do the same.
    while (select->step().value_or(Statement::Step::done) == Statement::Step::row)
        facts[select->columnText(0)] = select->columnText(1);
    return facts;
}

// Pairs each row closed since the cutoff with the open row of the same category and key. A
// retracted fact with no successor finds no partner and is left out; a fact replaced twice within
// the period appears twice, both times beside today's value.
std::vector<ContradictionRow> FactStore::recentContradictions(int64_t hours, int64_t limit)
{
    std::vector<ContradictionRow> rows;
    auto select = m_connection.db.prepare(
        "SELECT closed.category, closed.key, closed.value, closed.valid_to, current.value FROM facts AS closed "
        "JOIN facts AS current ON current.category = closed.category AND current.key = closed.key AND current.valid_to IS NULL "
        "WHERE closed.valid_to IS NOT NULL AND closed.valid_to >= ? ORDER BY closed.valid_to DESC LIMIT ?");
    if (!select)
        return rows;
    auto cutoff = m_connection.now() - std::chrono::hours(hours);
    select->bind(1, m_connection.timestamp(cutoff)).bind(2, limit);
    // The key is joined as category::key, followed by the old value, the time it ended and the
    // current value.
    while (select->step().value_or(Statement::Step::done) == Statement::Step::row)
        rows.push_back({ select->columnText(0) + "::" + select->columnText(1), select->columnText(2), select->columnText(3), select->columnText(4) });
    return rows;
}

// Inserts the pair or overwrites its open row, keeping no history of the old value. created_at
// survives an overwrite, and confidence can only rise: a stored 0.9 met by a new 0.6 stays 0.9.
// The variant without an expiry does not name that column, so an expiry set earlier remains.
zuz::Written FactStore::upsertCurrent(const std::string& category, const std::string& key, const std::string& value, double confidence, const std::string& source, const std::optional<std::string>& expiresAt)
{
    auto& db = m_connection.db;
    auto now = m_connection.timestamp();
    // The conflict target is the partial unique index over current rows.
    auto upsert = db.prepare(expiresAt
            ? "INSERT INTO facts (category, key, value, confidence, source, created_at, updated_at, expires_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?7) "
              "ON CONFLICT(category, key) WHERE valid_to IS NULL DO UPDATE SET value = excluded.value, "
              "confidence = MAX(confidence, excluded.confidence), source = excluded.source, updated_at = excluded.updated_at, "
              "expires_at = excluded.expires_at RETURNING id"
            : "INSERT INTO facts (category, key, value, confidence, source, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6) "
              "ON CONFLICT(category, key) WHERE valid_to IS NULL DO UPDATE SET value = excluded.value, "
              "confidence = MAX(confidence, excluded.confidence), source = excluded.source, updated_at = excluded.updated_at "
              "RETURNING id");
    constexpr std::string_view action = "writing the fact";
    if (!upsert)
        return m_connection.refused(action);
    // Parameter 6 fills both created_at and updated_at, so a new row starts with the two equal.
    // Parameter 7 exists only in the variant with an expiry, and is bound only then.
    upsert->bind(1, category).bind(2, key).bind(3, value).bind(4, clampedConfidence(confidence)).bind(5, source).bind(6, now);
    if (expiresAt)
        upsert->bind(7, *expiresAt);
    // RETURNING yields a row for an insert and for an overwrite alike. The last insert id would
    // not do, because an overwrite does not set it.
    auto stepped = upsert->step();
    if (!stepped || *stepped != Statement::Step::row)
        return m_connection.refused(action);
    auto id = upsert->columnInt64(0);
    // The row is in the file once the statement has run to its end.
    if (!upsert->run())
        return m_connection.refused(action);
    return id;
}

zuz::Written FactStore::writeFact(const std::string& category, const std::string& key, const std::string& value, double confidence, const std::string& source)
{
    auto id = upsertCurrent(category, key, value, confidence, source, std::nullopt);
    // Fact text is private: the log names the row, its category and the length only.
    if (id)
        KIVLog::debug("Fact written: #" + std::to_string(*id) + " [" + category + "] value of " + std::to_string(value.size()) + " bytes (conf: " + fixed(clampedConfidence(confidence), "%.2f") + ")", kLogSubsystem);
    return id;
}

// The expiry takes effect when runDecay next runs; until then the fact keeps its confidence.
zuz::Written FactStore::writeTimeSensitiveFact(const std::string& category, const std::string& key, const std::string& value, double confidence, const std::string& source, time::TimePoint expiresAt)
{
    return upsertCurrent(category, key, value, confidence, source, m_connection.timestamp(expiresAt));
}

// The sum is held between 0 and 1 in the statement itself, so 0.9 plus 0.3 gives 1. Setting
// updated_at also makes the fact count as fresh again for decay and eviction. An unknown id
// changes no row and returns 0.
zuz::Written FactStore::adjustConfidence(int64_t factId, double delta, const std::string& reason)
{
    auto update = m_connection.db.prepare("UPDATE facts SET confidence = MAX(0, MIN(1, confidence + ?)), updated_at = ? WHERE id = ?");
    if (!update || !update->bind(1, delta).bind(2, m_connection.timestamp()).bind(3, factId).run())
        return m_connection.refused("adjusting the fact's confidence");
    const auto changed = m_connection.db.changes();
    KIVLog::info("Adjusted fact " + std::to_string(factId) + " confidence by " + fixed(delta, "%+.2f"), kLogSubsystem);
    KIVLog::debug("Fact " + std::to_string(factId) + " adjusted because " + reason, kLogSubsystem);
    return changed;
}

// The pattern is a complete LIKE pattern: the caller adds the percent signs and puts a backslash
// before any percent sign or underscore meant literally. Closed rows can be found too, because
// valid_to is not tested. At most 20 hits come back, strongest first.
FactSearch FactStore::searchFacts(const std::string& pattern)
{
    FactSearch found;
    auto select = m_connection.db.prepare(
        "SELECT id, category, key, value, confidence, source, created_at, updated_at FROM facts "
        "WHERE (key LIKE ?1 ESCAPE '\\' OR value LIKE ?1 ESCAPE '\\' OR category LIKE ?1 ESCAPE '\\') AND confidence >= ?2 "
        "ORDER BY confidence DESC LIMIT 20");
    if (!select)
        return found;
    select->bind(1, pattern).bind(2, kArchiveThreshold);
    while (select->step().value_or(Statement::Step::done) == Statement::Step::row) {
        json::Value item {
            { "type", "fact" },
            { "id", select->columnInt64(0) },
            { "category", select->columnText(1) },
            { "key", select->columnText(2) },
            { "value", select->columnText(3) },
            { "confidence", select->columnDouble(4) },
            { "source", select->columnText(5) },
            { "updated_at", select->columnText(7) },
        };
        // The confidence serves twice, as a member of the item and as the score of the hit.
        found.results.push_back({ std::move(item), select->columnDouble(4) });
        found.accessedIds.push_back(select->columnInt64(0));
    }
    if (found.accessedIds.empty())
        return found;
    // Marks the hits as used, which keeps runDecay from treating them as idle. Only placeholders
    // enter the SQL text: three hits give IN (?, ?, ?), with the time bound at 1 and the ids at 2
    // to 4. If the update fails, the search result is still returned.
    std::string sql = "UPDATE facts SET last_accessed_at = ? WHERE id IN (";
    for (size_t i = 0; i < found.accessedIds.size(); ++i)
        sql += i == 0 ? "?" : ", ?";
    sql += ")";
    if (auto stamp = m_connection.db.prepare(sql)) {
        stamp->bind(1, m_connection.timestamp());
        for (size_t i = 0; i < found.accessedIds.size(); ++i)
            stamp->bind(static_cast<int>(i) + 2, found.accessedIds[i]);
        (void)stamp->run();
    }
    return found;
}

// Takes closed rows as well as open ones and leaves out those whose confidence has reached 0.
// Among rows updated at the same time, the least certain come first.
std::vector<ZuZReflectionFact> FactStore::allFactsForReflection(int64_t limit)
{
    std::vector<ZuZReflectionFact> facts;
    auto select = m_connection.db.prepare("SELECT id, category, key, value, confidence FROM facts WHERE confidence > 0 ORDER BY updated_at DESC, confidence ASC LIMIT ?");
    if (!select)
        return facts;
    select->bind(1, limit);
    while (select->step().value_or(Statement::Step::done) == Statement::Step::row)
        facts.push_back({ select->columnInt64(0), select->columnText(1), select->columnText(2), select->columnText(3), select->columnDouble(4) });
    return facts;
}

std::vector<ZuZListedFact> FactStore::listFacts(int64_t limit, FactHistory history)
{
    std::vector<ZuZListedFact> facts;
    // A row whose valid_to still lies in the future counts as current, unlike under the unique
    // index, which looks only for NULL.
    const bool currentOnly = history == FactHistory::currentOnly;
    auto select = m_connection.db.prepare(std::string("SELECT id, category, key, value, confidence, valid_from, valid_to FROM facts WHERE confidence > 0")
        + (currentOnly ? " AND (valid_to IS NULL OR valid_to > ?)" : "") + " ORDER BY updated_at DESC, confidence ASC LIMIT ?");
    if (!select)
        return facts;
    // The time parameter exists only for current facts, so the limit is bound at 2 with it and at
    // 1 without it.
    int index = 1;
    if (currentOnly)
        select->bind(index++, m_connection.timestamp());
    select->bind(index, limit);
    while (select->step().value_or(Statement::Step::done) == Statement::Step::row) {
        facts.push_back({ { select->columnInt64(0), select->columnText(1), select->columnText(2), select->columnText(3), select->columnDouble(4) },
            select->columnOptionalText(5), select->columnOptionalText(6) });
    }
    return facts;
}

// Rows last active before this time count as stale, both for decay and for eviction.
std::string FactStore::decayCutoff() const { return m_connection.timestamp(m_connection.now() - kDecayAgeDays * kOneDay); }

// Lowers confidence by the weekly rate for the time beyond the age limit, with part weeks counted:
// 21 days beyond cost three times the rate, 10.5 days one and a half times. Rows already at or
// below the archive threshold are left alone. updated_at is not touched, so a decayed fact still
// counts as old for evictArchivedFacts.
int64_t FactStore::decayStale(LastActive lastActive)
{
    auto& db = m_connection.db;
    auto select = db.prepare(lastActive == LastActive::accessedOrUpdated
            ? "SELECT id, confidence, COALESCE(last_accessed_at, updated_at) FROM facts WHERE COALESCE(last_accessed_at, updated_at) < ? AND confidence > ?"
            : "SELECT id, confidence, updated_at FROM facts WHERE updated_at < ? AND confidence > ?");
    if (!select)
        return 0;
    select->bind(1, decayCutoff()).bind(2, kArchiveThreshold);
    auto now = m_connection.now();
    // The new values are collected first and written after the loop, so the table does not change
    // under the running select.
    std::vector<std::pair<int64_t, double>> changed;
    while (select->step().value_or(Statement::Step::done) == Statement::Step::row) {
        auto lastActiveAt = time::parseIso8601(select->columnText(2));
        // A time that cannot be parsed gives no age, so the row keeps its confidence.
        if (!lastActiveAt)
            continue;
        double days = std::chrono::duration<double>(now - *lastActiveAt).count() / kSecondsPerDay;
        double confidence = select->columnDouble(1);
        double decayed = std::max(0.0, confidence - kDecayRatePerWeek * std::max(0.0, (days - kDecayAgeDays) / 7));
        if (decayed != confidence)
            changed.emplace_back(select->columnInt64(0), decayed);
    }
    if (changed.empty())
        return 0;
    auto update = db.prepare("UPDATE facts SET confidence = ? WHERE id = ?");
    if (!update)
        return 0;
    for (const auto& [id, confidence] : changed) {
        (void)update->bind(1, confidence).bind(2, id).run();
        // A statement that has run must be reset before it can take the next pair of values.
        update->reset();
    }
    return static_cast<int64_t>(changed.size());
}

void FactStore::runDecay()
{
    auto& db = m_connection.db;
    // Expired facts drop to 0 at once and are then too low for decayStale to select. The test for
    // confidence above 0 keeps facts that expired in an earlier run out of the count.
    if (auto expire = db.prepare("UPDATE facts SET confidence = 0 WHERE expires_at IS NOT NULL AND expires_at < ? AND confidence > 0")) {
        if (expire->bind(1, m_connection.timestamp()).run() && db.changes() > 0)
            KIVLog::info("Expired " + std::to_string(db.changes()) + " time-sensitive facts", kLogSubsystem);
    }
    if (auto decayed = decayStale(LastActive::accessedOrUpdated); decayed > 0)
        KIVLog::info("Decayed " + std::to_string(decayed) + " stale facts", kLogSubsystem);
}

// Judges age by the last update alone, so a fact that is often searched but never rewritten decays
// here, while runDecay would spare it.
int64_t FactStore::decayStaleFactsNow() { return decayStale(LastActive::updatedOnly); }

int64_t FactStore::countLowConfidenceFacts(double threshold)
{
    // Facts at exactly 0 are excluded, which leaves out the expired ones. A confidence equal to
    // the threshold does not count as low.
    auto select = m_connection.db.prepare("SELECT COUNT(*) FROM facts WHERE confidence > 0 AND confidence < ? AND category != 'reflection'");
    if (!select)
        return 0;
    select->bind(1, threshold);
    if (select->step().value_or(Statement::Step::done) != Statement::Step::row)
        return 0;
    return select->columnInt64(0);
}

// Deletes rows for good, closed history included. Both conditions must hold, so a weak fact that
// was updated recently stays. A failure returns 0, the same as nothing to delete.
int64_t FactStore::evictArchivedFacts()
{
    auto& db = m_connection.db;
    auto remove = db.prepare("DELETE FROM facts WHERE confidence < ? AND updated_at < ?");
    if (!remove || !remove->bind(1, kArchiveThreshold).bind(2, decayCutoff()).run())
        return 0;
    int64_t evicted = db.changes();
    // The limits in this message are fixed text, while the query uses the constants; a change to
    // the constants has to be repeated here.
    if (evicted > 0)
        KIVLog::info("Evicted " + std::to_string(evicted) + " archived facts (confidence < 0.2, >90 days old)", kLogSubsystem);
    return evicted;
}

// A category whose facts all lie below the archive threshold is missing from the map rather than
// listed with 0. Closed rows are counted along with open ones.
std::map<std::string, int64_t> FactStore::factCountsByCategory()
{
    std::map<std::string, int64_t> counts;
    auto select = m_connection.db.prepare("SELECT category, COUNT(*) FROM facts WHERE confidence >= ? GROUP BY category");
    if (!select)
        return counts;
    select->bind(1, kArchiveThreshold);
    while (select->step().value_or(Statement::Step::done) == Statement::Step::row)
        counts[select->columnText(0)] = select->columnInt64(1);
    return counts;
}

} // namespace kiv::memory
