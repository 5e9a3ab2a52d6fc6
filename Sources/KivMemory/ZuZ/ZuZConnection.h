#pragma once

#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivMemory/Vector/MemoryRecords.h"
#include "KivSQLite/Database.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the stores of zuz.db share: the engine's one connection, its clock,
// its log and the schema helpers.
namespace kiv::memory::zuz {

inline constexpr const char* kLogSubsystem = "ZuZ·Engine";

using Clock = std::function<time::TimePoint()>;

// One found record with the relevance it sorts by.
struct ScoredItem {
    json::Value item;
    double relevance { 0 };
};

// A write's new or changed row id (or the rows it changed, where it says
// so), or why zuz.db did not take it.
using Written = std::expected<int64_t, AddRefusal>;

struct Connection {
    sqlite::Database& db;
    Clock now;

    // The present time as stored: ISO 8601 UTC, whole seconds, "Z".
    std::string timestamp() const { return time::iso8601(now()); }
    std::string timestamp(time::TimePoint moment) const { return time::iso8601(moment); }

    // Runs SQL without parameters; a failure is logged as "SQL error: ...".
    void exec(std::string_view sql) const;
    // Why the statement that just failed did not reach the file, logged:
    // SQLite's cause and the file, and for a lock what to close.
    AddRefusal refusal(std::string_view action) const;
    // The refusal as a write's result.
    std::unexpected<AddRefusal> refused(std::string_view action) const { return std::unexpected(refusal(action)); }

    // The first column of the first row, 0 when there is none or the SQL fails.
    int64_t queryCount(std::string_view sql) const;
};

// How a store adds a column that may already exist.
struct ColumnMigration {
    const char* table;
    // Names the store may add; empty for the facts table, which has no list.
    std::vector<std::string_view> allowList;
    // "PeopleStore migration: " and the like; unused without a list.
    const char* refusalPrefix { "" };
    // Prefix of any other failure, followed by the column name and ": ".
    const char* errorPrefix { "" };
};

struct Column {
    const char* name;
    const char* type;
};

void addColumnsIfMissing(const Connection& connection, const ColumnMigration& migration, std::initializer_list<Column> columns);
void addColumnsIfMissing(const Connection& connection, const ColumnMigration& migration, std::span<const Column> columns);

// Where an extracted record came from, in the order the stores added them:
// who said it, the signals and the session it came from, when and by what it
// was extracted, the words that show it and how sensitive it is.
inline constexpr Column kProvenanceColumns[] {
    { "source_actor", "TEXT" },
    { "source_signal_ids", "TEXT DEFAULT '[]'" },
    { "source_session", "TEXT" },
    { "extracted_at", "TEXT" },
    { "extracted_by", "TEXT" },
    { "evidence_span", "TEXT" },
    { "sensitivity", "INTEGER NOT NULL DEFAULT 1" },
};

// The text of a nullable column as a JSON value, or nothing when NULL.
std::optional<std::string> optionalText(const sqlite::Statement& statement, int column);

// Steps a statement that inserts, answering the new row's id.
[[nodiscard]] Written insertedRowId(const Connection& connection, sqlite::Statement& statement, std::string_view action);

} // namespace kiv::memory::zuz
