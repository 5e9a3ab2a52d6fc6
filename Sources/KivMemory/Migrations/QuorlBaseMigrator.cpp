/*
 * Imports up to three SQLite files of a source directory into the stores given as targets. migrate
 * initializes the targets and runs one phase per file that exists. A phase opens its file
 * read-only, checks it, looks for its tables and hands the rows to copyRows, whose callback writes
 * a row to the target and answers whether it was accepted, declined or passed over. A phase that
 * fails becomes an error in the report and the next one still runs; a read that breaks midway
 * keeps the counts reached so far and adds an error.
 */
#include "KivMemory/Migrations/QuorlBaseMigrator.h"

#include "KivBase/Files.h"
#include "KivMemory/Relational/EntityGraph.h"
#include "KivMemory/ZuZ/RoDIzuduzUverur.h"
#include "KivSQLite/Database.h"
#include "KivSQLite/StoreState.h"
#include "KivBase/KIVLog.h"
#include "KivText/Text.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <set>
#include <utility>

namespace kiv::memory {
namespace {

using base::KIVLog;
using Row = sqlite::Statement;
// Outer nothing: the row lacks a required column and is passed over.
// Inner nothing: the target declined it.
using RowOutcome = std::optional<std::optional<int64_t>>;
// A row the target already holds: nothing is written and it counts as skipped.
const RowOutcome alreadyThere = std::optional<int64_t> {};

void log(const std::string& line)
{
    KIVLog::info(line, QuorlBaseMigrator::kLogSubsystem);
}

// Time the check of one source file's pages may take: the import reads
// every row anyway, and a file too large to check in it is read as far as
// its rows go, each failed read an error.
constexpr std::chrono::minutes kSourceCheckBudget { 10 };

// What the person does about a source file the import cannot read: it is
// the earlier product's, so no backup of Kiv's brings it back.
std::string sourceFix(const sqlite::StoreState& state)
{
    switch (state.cause) {
    case sqlite::StoreCause::directory:
        return "move the directory out of the way, put the earlier product's file in its place and run the import again";
    case sqlite::StoreCause::folderBlocked:
    case sqlite::StoreCause::tooManyOpenFiles:
    case sqlite::StoreCause::held:
        return state.fix("");
    case sqlite::StoreCause::permission:
        return "give the file back to the user Kiv runs as (chown, then chmod 600) and run the import again";
    // Also catches causes added to StoreCause later, which then get this general advice.
    default:
        return "put a sound copy of the file in its place and run the import again";
    }
}

// The source file's state in the store state's words: "<path> cannot be
// read: <reason>, so nothing of it was imported; <fix>".
Error unreadableSource(sqlite::StoreState state)
{
    const auto fix = sourceFix(state);
    return Error { state.file + " cannot be read: " + state.reason + ", so nothing of it was imported; " + fix };
}

// Opens the file and reads every page first: SQLite reads a page only when
// a statement needs it, so a damaged page past the first would read as
// rows that are not there and the import would say it completed.
Expected<std::unique_ptr<sqlite::Database>> openReadOnly(const std::string& path)
{
    auto opened = sqlite::Database::openReportingFailure(path, { .mode = sqlite::OpenMode::readOnly, .journal = sqlite::JournalMode::keepDefault, .busyTimeoutMs = 5000 });
    if (!opened)
        return std::unexpected(unreadableSource(sqlite::readStoreState(path, opened.error().resultCode, opened.error().systemErrno, opened.error().sqliteMessage)));
    auto& database = **opened;
    // A file whose schema does not read is no database at all.
    auto schema = database.prepare("SELECT COUNT(*) FROM sqlite_master");
    // SQLite reads the header when a statement first needs it, so a file that is no database can
    // open without error and fail at one of these two calls.
    if (!schema || !schema->step())
        return std::unexpected(unreadableSource(sqlite::readStoreState(path, database.lastErrorCode(), sqlite3_system_errno(database.handle()), database.lastErrorMessage())));
    if (auto check = sqlite::checkPages(database.handle(), kSourceCheckBudget); check.outcome == sqlite::PageCheck::Outcome::damaged)
        return fail(path + " is damaged (" + check.finding + "), so nothing of it was imported; put a sound copy of the file in its place and run the import again");
    return std::move(*opened);
}

// A file that is not a database, or a damaged one, fails here rather than
// reading as a database without the table.
Expected<bool> tableExists(sqlite::Database& db, const std::string& name)
{
    auto statement = db.prepare("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?");
    if (!statement)
        return fail("Query failed: " + db.lastErrorMessage());
    statement->bind(1, name);
    auto step = statement->step();
    // A failed step is an error, while a step that ends without a row is the plain answer "no such
    // table".
    if (!step)
        return fail("Query failed: " + db.lastErrorMessage());
    return *step == Row::Step::row;
}

// Table names come from this file's fixed list, never from the source file.
// A count that cannot be read is the file's failure, never a count of 0.
Expected<int64_t> countRows(sqlite::Database& db, const std::string& table)
{
    // SQL cannot bind a table name as a parameter, so it is joined into the text.
    auto statement = db.prepare("SELECT COUNT(*) FROM " + table);
    if (!statement)
        return fail("Query failed: counting " + table + ": " + db.lastErrorMessage());
    auto step = statement->step();
    if (!step || *step != Row::Step::row)
        return fail("Query failed: counting " + table + ": " + db.lastErrorMessage());
    return statement->columnInt64(0);
}

std::optional<std::string> text(const Row& row, int column)
{
    return row.columnOptionalText(column);
}

// Null reads as 0, so a row without a confidence or an importance is still imported, with 0 in
// that place.
double real(const Row& row, int column)
{
    return row.isNull(column) ? 0 : row.columnDouble(column);
}

// handed is the sum of migrated and skipped; rows that were passed over appear in none of the
// three. Of 10 rows, with one lacking its text and three declined, handed is 9, migrated 6 and
// skipped 3.
struct Counts {
    int64_t migrated { 0 };
    int64_t skipped { 0 };
    int64_t handed { 0 };
    // Why the rows stopped before the table's end: the rows after it were not read.
    std::optional<std::string> failure;
};

// Steps every row through `copy`, counting accepted and declined rows. A
// step that fails ends the copy with its failure, not as the table's end.
Counts copyRows(Row& statement, const std::function<RowOutcome(const Row&)>& copy, const std::function<void(const Counts&)>& progress = {})
{
    Counts counts;
    while (true) {
        auto step = statement.step();
        if (!step) {
            counts.failure = "reading stopped after " + std::to_string(counts.handed) + " rows: " + step.error().message;
            break;
        }
        if (*step != Row::Step::row)
            break;
        auto outcome = copy(statement);
        // Leaving before the counters also leaves out the progress call, so a passed-over row
        // cannot repeat the line logged for the same handed count.
        if (!outcome)
            continue;
        ++counts.handed;
        // Tests the inner optional: an id means the target took the row, and nothing means it
        // declined.
        if (*outcome)
            ++counts.migrated;
        else
            ++counts.skipped;
        if (progress)
            progress(counts);
    }
    return counts;
}

// Gives the answer the type optional<int64_t>. An empty one then becomes a RowOutcome that holds
// an empty inner value, a declined row, whereas a bare std::nullopt would make it a row passed
// over.
std::optional<int64_t> accepted(std::optional<int64_t> id)
{
    return id;
}

// The copy's failure as an error of its phase, naming the file and the table.
std::vector<std::string> failuresOf(const std::string& path, std::string_view table, const Counts& counts)
{
    // An empty list lets callers store or append the result without asking whether the copy
    // failed.
    if (!counts.failure)
        return {};
    return { path + ": " + std::string(table) + ": " + *counts.failure };
}

} // namespace

std::string MigrationReport::printed() const
{
    std::string out = "Migration complete:\n";
    out += "  Memories migrated:  " + std::to_string(memoriesMigrated) + "\n";
    out += "  Facts migrated:     " + std::to_string(factsMigrated) + "\n";
    out += "  Entities migrated:  " + std::to_string(entitiesMigrated) + "\n";
    out += "  Duplicates skipped: " + std::to_string(duplicatesSkipped) + "\n";
    out += "  Errors:             " + std::to_string(errors.size()) + "\n";
    for (const auto& error : errors)
        out += "    - " + error + "\n";
    return out;
}

// The paths are built from the member, because the parameter has been moved from by then. Members
// are initialized in the order of their declaration, so m_sourceDir must stay declared before the
// three paths.
QuorlBaseMigrator::QuorlBaseMigrator(std::string sourceDir, Targets targets)
    : m_sourceDir(std::move(sourceDir))
    , m_vectorsPath(m_sourceDir + "/vectors.db")
    , m_zuzPath(m_sourceDir + "/zuz.db")
    , m_entityGraphPath(m_sourceDir + "/entity_graph.db")
    , m_targets(targets)
{
}

// Accepts two forms, told apart by the character after the ten of the date: a T there means ISO
// 8601, and other text must read as date, space and time. Whatever fits neither gives nothing, and
// the caller chooses the substitute.
std::optional<time::TimePoint> QuorlBaseMigrator::parseTimestamp(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    if (text.size() > 10 && text[10] == 'T') {
        if (auto parsed = time::parseIso8601(text))
            return *parsed;
        return std::nullopt;
    }
    std::tm parts {};
    // strptime stops where the format ends, so the check for the terminator refuses trailing text
    // such as the fraction in "12:00:00.5".
    const char* end = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &parts);
    if (!end || *end != '\0')
        return std::nullopt;
    // The text names no zone and is read as local time. -1 lets mktime find out whether summer
    // time applied; the 0 left by the initializer would claim standard time and shift summer
    // stamps by an hour.
    parts.tm_isdst = -1;
    std::time_t seconds = std::mktime(&parts);
    // mktime reports failure with -1, which is also the second before the epoch, so that one
    // moment gives nothing as well.
    if (seconds == static_cast<std::time_t>(-1))
        return std::nullopt;
    return time::Clock::from_time_t(seconds);
}

bool QuorlBaseMigrator::hasSourceDatabases() const
{
    return base::fileExists(m_vectorsPath) || base::fileExists(m_zuzPath) || base::fileExists(m_entityGraphPath);
}

// Fails as a whole just when none of the three files exists, and does so before a target is
// initialized. Later trouble is collected in the report's errors, so callers must read those as
// well as the counts.
Expected<MigrationReport> QuorlBaseMigrator::migrate()
{
    if (!hasSourceDatabases())
        return fail("No QuorlBase databases found in " + m_sourceDir);
    // Targets may be null. The phase of a missing target still reads its file, and the rows that
    // have their required columns count as skipped.
    if (m_targets.zuz)
        m_targets.zuz->initialize();
    if (m_targets.entities)
        m_targets.entities->initialize();
    if (m_targets.memoryIndex)
        m_targets.memoryIndex->initialize();

    MigrationReport report;
    // Ties a file to the member function that imports it and to the report field that takes its
    // migrated count, so the loop below handles the three alike.
    struct Phase {
        const std::string& path;
        const char* file;
        Expected<PhaseResult> (QuorlBaseMigrator::*run)();
        int64_t MigrationReport::*total;
    };
    // factsMigrated takes the sum over the five tables of zuz.db: 40 facts, 5 people and 2 signals
    // are reported as 47.
    const Phase phases[] = {
        { m_vectorsPath, "vectors.db", &QuorlBaseMigrator::migrateVectors, &MigrationReport::memoriesMigrated },
        { m_zuzPath, "zuz.db", &QuorlBaseMigrator::migrateZuZ, &MigrationReport::factsMigrated },
        { m_entityGraphPath, "entity_graph.db", &QuorlBaseMigrator::migrateEntityGraph, &MigrationReport::entitiesMigrated },
    };
    for (const auto& phase : phases) {
        // An absent file is logged but is no error, since one of the three is enough for an
        // import.
        if (!base::fileExists(phase.path)) {
            log(std::string("Skipping ") + phase.file + " — not found");
            continue;
        }
        auto result = (this->*phase.run)();
        // The phase gave no counts, so its total stays 0 and the remaining files are still tried.
        if (!result) {
            report.errors.push_back(std::string(phase.file) + ": " + result.error().message);
            continue;
        }
        report.*phase.total = result->migrated;
        report.duplicatesSkipped += result->skipped;
        // A phase can succeed and still carry errors, for instance when reading stopped partway;
        // its counts above stand beside them.
        report.errors.insert(report.errors.end(), result->errors.begin(), result->errors.end());
    }
    log("Migration complete: " + std::to_string(report.memoriesMigrated) + " memories, " + std::to_string(report.factsMigrated) + " facts, "
        + std::to_string(report.entitiesMigrated) + " entities (" + std::to_string(report.duplicatesSkipped) + " duplicates skipped, "
        + std::to_string(report.errors.size()) + " errors)");
    return report;
}

// Reads memories in id order and adds them to the memory index with their category, source,
// importance and time. Failing to open the file, find out about the table, count it or prepare the
// select ends the phase; a failure while stepping does not undo the rows already added.
Expected<QuorlBaseMigrator::PhaseResult> QuorlBaseMigrator::migrateVectors()
{
    auto db = KIV_TRY(openReadOnly(m_vectorsPath));
    // A file without the table is an empty success, not an error.
    if (!KIV_TRY(tableExists(*db, "memories"))) {
        log("vectors.db has no memories table — skipping");
        return PhaseResult {};
    }
    int64_t total = KIV_TRY(countRows(*db, "memories"));
    log("Vectors: " + std::to_string(total) + " entries to migrate");
    auto statement = db->prepare("SELECT text, category, source, timestamp, importance FROM memories ORDER BY id");
    if (!statement)
        return fail("Query failed: vectors SELECT: " + db->lastErrorMessage());
    auto* index = m_targets.memoryIndex;
    auto counts = copyRows(
        *statement,
        [index](const Row& row) -> RowOutcome {
            auto memory = text(row, 0);
            // Checked before the index, so a row without text is passed over whether or not there
            // is a target.
            if (!memory)
                return std::nullopt;
            // A missing or unreadable time becomes the time of the import, which keeps the memory
            // rather than dropping it.
            auto stamp = parseTimestamp(text(row, 3).value_or("")).value_or(time::Clock::now());
            if (!index)
                return std::optional<int64_t> {};
            return accepted(index->add(*memory, text(row, 1).value_or("fact"), text(row, 2).value_or("quorlbase_migration"), real(row, 4), stamp));
        },
        [total](const Counts& counts) {
            // Counts the rows handed over, not the table's rows, so the last figure can stay below
            // the total when rows lack their text.
            if (counts.handed % kMemoryProgressEvery == 0)
                log("Vectors: " + std::to_string(counts.handed) + "/" + std::to_string(total) + " (" + std::to_string(counts.migrated) + " migrated)");
        });
    log("Vectors: done — " + std::to_string(counts.migrated) + " migrated, " + std::to_string(counts.skipped) + " skipped");
    return PhaseResult { counts.migrated, counts.skipped, failuresOf(m_vectorsPath, "memories", counts) };
}

// Copies five tables of zuz.db through one loop, with a select and a copy function for each. The
// copy functions capture the engine and the two sets by reference, which works because they are
// used before this function returns. Facts, patterns and open loops are compared with what the
// engine holds before a write.
Expected<QuorlBaseMigrator::PhaseResult> QuorlBaseMigrator::migrateZuZ()
{
    auto db = KIV_TRY(openReadOnly(m_zuzPath));
    auto* zuz = m_targets.zuz;
    // A row zuz.db refused is skipped; the engine logged why.
    auto target = [zuz](auto write) -> std::optional<int64_t> {
        // The return type is the inner optional, so a missing engine makes the row declined and
        // not passed over.
        if (!zuz)
            return std::nullopt;
        auto written = write(*zuz);
        return written ? std::optional(*written) : std::nullopt;
    };
    // What the engine holds already, compared as its upserts compare, so a
    // second run writes nothing again and reports only what it wrote.
    std::set<std::string> openTopics;
    // Pairs of type and description, both case-folded. This set and the one above are filled once
    // here and then grow during the copy, so they also catch repeats inside the source file.
    std::set<std::pair<std::string, std::string>> knownPatterns;
    if (zuz) {
        for (const auto& loop : zuz->getOpenLoops())
            openTopics.insert(text::caseFolded(loop.value("topic", "")));
        for (const auto& pattern : zuz->getPatterns())
            knownPatterns.emplace(text::caseFolded(pattern.value("pattern_type", "")), text::caseFolded(pattern.value("description", "")));
    }
    // A null label marks open_loops: it gets no line before the copy, and its resolved rows are
    // settled after it.
    struct Table {
        const char* name;
        const char* label;
        const char* select;
        std::function<RowOutcome(const Row&)> copy;
    };
    const Table tables[] = {
        { "facts", "Facts", "SELECT category, key, value, confidence, source FROM facts",
            [&](const Row& row) -> RowOutcome {
                auto category = text(row, 0);
                auto key = text(row, 1);
                auto value = text(row, 2);
                if (!category || !key || !value)
                    return std::nullopt;
                std::string source = text(row, 4).value_or("quorlbase_migration");
                double confidence = real(row, 3);
                if (zuz) {
                    // Read anew for each row, so a fact written earlier in this run is seen too.
                    // The value must match exactly, without case folding; a different value for
                    // the same key goes on to writeFact.
                    auto current = zuz->readActiveFacts(*category, time::Clock::now());
                    if (auto found = current.find(*key); found != current.end() && found->second == *value)
                        return alreadyThere;
                }
                return target([&](RoDIzuduzUverur& engine) { return engine.writeFact(*category, *key, *value, confidence, source); });
            } },
        { "people", "People", "SELECT name, relationship, last_contact, sentiment, notes FROM people",
            [&](const Row& row) -> RowOutcome {
                auto name = text(row, 0);
                if (!name)
                    return std::nullopt;
                return target([&](RoDIzuduzUverur& engine) { return engine.upsertPerson(*name, text(row, 1), text(row, 2), text(row, 3), text(row, 4)); });
            } },
        { "patterns", "Patterns", "SELECT pattern_type, description, confidence FROM patterns",
            [&](const Row& row) -> RowOutcome {
                auto type = text(row, 0);
                auto description = text(row, 1);
                if (!type || !description)
                    return std::nullopt;
                double confidence = real(row, 2);
                // emplace asks and records in one step: "Habit" after "habit" with the same
                // description is not inserted again, so the second row is skipped.
                if (!knownPatterns.emplace(text::caseFolded(*type), text::caseFolded(*description)).second)
                    return alreadyThere;
                return target([&](RoDIzuduzUverur& engine) { return engine.upsertPattern(*type, *description, confidence); });
            } },
        { "open_loops", nullptr, "SELECT topic, priority FROM open_loops WHERE resolved = 0",
            [&](const Row& row) -> RowOutcome {
                auto topic = text(row, 0);
                if (!topic)
                    return std::nullopt;
                // A null priority becomes 0 and does not cost the row.
                auto priority = static_cast<int>(row.isNull(1) ? 0 : row.columnInt64(1));
                // The topic is recorded before the write, so a second row with the same topic is
                // skipped whatever the engine answered to the first.
                if (!openTopics.insert(text::caseFolded(*topic)).second)
                    return alreadyThere;
                return target([&](RoDIzuduzUverur& engine) { return engine.upsertOpenLoop(*topic, priority); });
            } },
        { "signals", "Signals", "SELECT signal_type, value FROM signals",
            [&](const Row& row) -> RowOutcome {
                auto type = text(row, 0);
                auto value = text(row, 1);
                if (!type || !value)
                    return std::nullopt;
                return target([&](RoDIzuduzUverur& engine) { return engine.logSignal(*type, *value); });
            } },
    };
    PhaseResult result;
    for (const auto& table : tables) {
        if (!KIV_TRY(tableExists(*db, table.name))) {
            log(std::string("zuz.db has no ") + table.name + " table — skipping");
            continue;
        }
        // A failed count costs this table alone: the error is noted and the loop goes on, with the
        // results of earlier tables kept.
        auto counted = countRows(*db, table.name);
        if (!counted) {
            result.errors.push_back(m_zuzPath + ": " + table.name + ": " + counted.error().message);
            continue;
        }
        const int64_t total = *counted;
        if (table.label)
            log(std::string(table.label) + ": " + std::to_string(total) + " to migrate");
        auto statement = db->prepare(table.select);
        if (!statement) {
            result.errors.push_back(std::string(table.name) + ": prepare failed");
            continue;
        }
        auto counts = copyRows(*statement, table.copy);
        // Added before the failure is looked at, so rows written ahead of a broken read stay in
        // the totals.
        result.migrated += counts.migrated;
        result.skipped += counts.skipped;
        if (counts.failure) {
            auto failures = failuresOf(m_zuzPath, table.name, counts);
            result.errors.insert(result.errors.end(), failures.begin(), failures.end());
            // Leaves before the open-loop arithmetic below, which would otherwise count the rows
            // that were not read as resolved ones.
            continue;
        }
        if (!table.label) {
            // Resolved loops, and unresolved ones without a topic, count as skipped.
            int64_t rest = total - counts.handed;
            log("Open loops: " + std::to_string(counts.handed) + " unresolved migrated, " + std::to_string(rest) + " resolved skipped");
            // Comes on top of the declined rows added above. Of 10 loops with 6 handed over, one
            // of them already open in the engine, skipped grows by 1 and then by 4.
            result.skipped += rest;
        }
    }
    log("ZuZ: done — " + std::to_string(result.migrated) + " records migrated, " + std::to_string(result.skipped) + " skipped");
    return result;
}

// Reads relationships in id order and adds them to the entity graph, with the same rules for
// failures as the vectors phase: before the first row they end the phase, and during the copy they
// become an error beside the counts.
Expected<QuorlBaseMigrator::PhaseResult> QuorlBaseMigrator::migrateEntityGraph()
{
    auto db = KIV_TRY(openReadOnly(m_entityGraphPath));
    if (!KIV_TRY(tableExists(*db, "relationships"))) {
        log("entity_graph.db has no relationships table — skipping");
        return PhaseResult {};
    }
    int64_t total = KIV_TRY(countRows(*db, "relationships"));
    log("Entities: " + std::to_string(total) + " relationships to migrate");
    auto statement = db->prepare("SELECT subject, predicate, object, confidence, source FROM relationships ORDER BY id");
    if (!statement)
        return fail("Query failed: relationships SELECT: " + db->lastErrorMessage());
    auto* graph = m_targets.entities;
    auto counts = copyRows(
        *statement,
        [graph](const Row& row) -> RowOutcome {
            auto subject = text(row, 0);
            auto predicate = text(row, 1);
            auto object = text(row, 2);
            // Subject, predicate and object are required; confidence and source have substitutes,
            // 0 and a fixed import name.
            if (!subject || !predicate || !object)
                return std::nullopt;
            if (!graph)
                return std::optional<int64_t> {};
            RelationshipInput input { .subject = *subject, .predicate = *predicate, .object = *object, .confidence = real(row, 3),
                .source = text(row, 4).value_or("quorlbase_migration") };
            auto id = graph->add(input);
            // Both a failed add and a negative id count as declined, so a row is migrated when the
            // graph answers with an id of 0 or more.
            return id && *id >= 0 ? std::optional<int64_t>(*id) : std::optional<int64_t> {};
        },
        [total](const Counts& counts) {
            if (counts.handed % kRelationshipProgressEvery == 0)
                log("Entities: " + std::to_string(counts.handed) + "/" + std::to_string(total) + " (" + std::to_string(counts.migrated) + " migrated)");
        });
    log("Entities: done — " + std::to_string(counts.migrated) + " migrated, " + std::to_string(counts.skipped) + " skipped");
    return PhaseResult { counts.migrated, counts.skipped, failuresOf(m_entityGraphPath, "relationships", counts) };
}

} // namespace kiv::memory
