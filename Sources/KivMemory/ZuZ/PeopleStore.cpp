/*
 * Creates and migrates the people table, searches it by LIKE pattern, and reads or merges single
 * rows by name. createSchema has to run before the other methods, since their SQL names its table.
 * Lookups by name call kiv_casefold, an SQL function that must already be registered on the
 * connection, or their statements cannot be prepared. When a statement cannot be prepared, reads
 * answer with nothing and upsertPerson answers with a refusal.
 */
#include "KivMemory/ZuZ/PeopleStore.h"

namespace kiv::memory {

using sqlite::Statement;

namespace {

// A column passed to addColumnsIfMissing but absent from this list is logged and skipped, so a new
// column has to be named both here and in createSchema.
const zuz::ColumnMigration kPeopleColumns { "people", { "source_actor", "sensitivity", "last_reinforced_at" }, "PeopleStore migration: ", "PeopleStore column migration error for " };

// A column without a value leaves its key out of the item, so readers must expect a missing key.
void putIfStored(json::Value& item, const char* key, const Statement& statement, int column)
{
    if (auto text = statement.columnOptionalText(column))
        item[key] = *text;
}

} // namespace

void PeopleStore::createSchema()
{
    const auto& c = m_connection;
    // This does nothing when the table already exists. Later columns are therefore added by the
    // migration below, for new and old files alike.
    c.exec(R"sql(CREATE TABLE IF NOT EXISTS people (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE,
    relationship TEXT,
    last_contact TEXT,
    sentiment TEXT,
    notes TEXT,
    updated_at TEXT NOT NULL
))sql");
    c.exec("CREATE INDEX IF NOT EXISTS idx_people_name ON people(name)");
    // Has to come before the index on sensitivity and the update of source_actor, which use these
    // columns. SQLite accepts a NOT NULL column in ADD COLUMN only with a non-null default, hence
    // DEFAULT 1.
    zuz::addColumnsIfMissing(c, kPeopleColumns, { { "source_actor", "TEXT" }, { "sensitivity", "INTEGER NOT NULL DEFAULT 1" }, { "last_reinforced_at", "TEXT" } });
    c.exec("CREATE INDEX IF NOT EXISTS idx_people_sensitivity ON people(sensitivity)");
    c.exec("UPDATE people SET source_actor = 'user' WHERE source_actor IS NULL");
}

std::vector<zuz::ScoredItem> PeopleStore::searchPeople(const std::string& pattern)
{
    std::vector<zuz::ScoredItem> found;
    // ?1 appears three times, so one bind fills all three comparisons. The caller passes a
    // finished LIKE pattern in which a backslash escapes % and _. A NULL relationship or notes
    // simply does not match.
    auto select = m_connection.db.prepare(
        "SELECT id, name, relationship, sentiment, notes, updated_at FROM people "
        "WHERE name LIKE ?1 ESCAPE '\\' OR relationship LIKE ?1 ESCAPE '\\' OR notes LIKE ?1 ESCAPE '\\' LIMIT 10");
    if (!select)
        return found;
    select->bind(1, pattern);
    // A failed step counts as the end of the rows, so the rows read so far are still returned.
    while (select->step().value_or(Statement::Step::done) == Statement::Step::row) {
        json::Value item { { "type", "person" }, { "id", select->columnInt64(0) }, { "name", select->columnText(1) } };
        putIfStored(item, "relationship", *select, 2);
        putIfStored(item, "sentiment", *select, 3);
        putIfStored(item, "notes", *select, 4);
        item["updated_at"] = select->columnText(5);
        found.push_back({ std::move(item), kSearchRelevance });
    }
    return found;
}

std::optional<json::Value> PeopleStore::getPerson(const std::string& name)
{
    auto select = m_connection.db.prepare("SELECT id, name, relationship, last_contact, sentiment, notes, updated_at FROM people WHERE kiv_casefold(name) = kiv_casefold(?)");
    if (!select)
        return std::nullopt;
    select->bind(1, name);
    if (select->step().value_or(Statement::Step::done) != Statement::Step::row)
        return std::nullopt;
    json::Value person { { "id", select->columnInt64(0) }, { "name", select->columnText(1) } };
    putIfStored(person, "relationship", *select, 2);
    putIfStored(person, "last_contact", *select, 3);
    putIfStored(person, "sentiment", *select, 4);
    putIfStored(person, "notes", *select, 5);
    person["updated_at"] = select->columnText(6);
    return person;
}

// Looks the name up first, then updates that row or inserts a new one, and answers with the row's
// id either way. An update leaves the stored spelling of the name as it is.
zuz::Written PeopleStore::upsertPerson(const std::string& name, const std::optional<std::string>& relationship, const std::optional<std::string>& lastContact, const std::optional<std::string>& sentiment, const std::optional<std::string>& notes)
{
    auto& db = m_connection.db;
    auto now = m_connection.timestamp();
    // Names compare by their Unicode case folding, so "élodie" finds "Élodie".
    auto lookup = db.prepare("SELECT id, relationship, last_contact, sentiment, notes FROM people WHERE kiv_casefold(name) = kiv_casefold(?)");
    if (!lookup)
        return m_connection.refused("writing the person");
    lookup->bind(1, name);
    if (lookup->step().value_or(Statement::Step::done) == Statement::Step::row) {
        int64_t id = lookup->columnInt64(0);
        auto update = db.prepare("UPDATE people SET relationship = ?, last_contact = ?, sentiment = ?, notes = ?, updated_at = ? WHERE id = ?");
        if (!update)
            return m_connection.refused("writing the person");
        // The lookup must still stand on its row here, because missing arguments are filled from
        // it. With only notes given, the other three columns are written back unchanged; an empty
        // string counts as given and replaces the old text.
        update->bind(1, relationship ? relationship : lookup->columnOptionalText(1));
        update->bind(2, lastContact ? lastContact : lookup->columnOptionalText(2));
        update->bind(3, sentiment ? sentiment : lookup->columnOptionalText(3));
        update->bind(4, notes ? notes : lookup->columnOptionalText(4));
        update->bind(5, now).bind(6, id);
        if (!update->run())
            return m_connection.refused("writing the person");
        return id;
    }
    auto insert = db.prepare("INSERT INTO people (name, relationship, last_contact, sentiment, notes, updated_at) VALUES (?, ?, ?, ?, ?, ?)");
    if (!insert)
        return m_connection.refused("writing the person");
    insert->bind(1, name).bind(2, relationship).bind(3, lastContact).bind(4, sentiment).bind(5, notes).bind(6, now);
    return zuz::insertedRowId(m_connection, *insert, "writing the person");
}

} // namespace kiv::memory
