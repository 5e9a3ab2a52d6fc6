#pragma once

#include "KivBase/Error.h"
#include "KivSQLite/Database.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

namespace kiv::foreman {

// Numbered schema steps of foreman.db, recorded in the table
// schema_version. Each step and its version row commit in one transaction,
// so a failed step leaves the database at the version before it.
struct Migrations {
    struct Migration {
        std::int64_t version;
        std::function<Expected<void>(sqlite::Database&)> up;
    };

    static std::span<const Migration> all();

    // Brings the schema up to date; answers whether a step was applied.
    // `beforeFirstMigration` runs once, only when a step is pending, before
    // the first one (the foreman backs the file up there).
    static Expected<bool> run(sqlite::Database& db, const std::function<Expected<void>()>& beforeFirstMigration);

    // Runs one or more statements; fails with SQLite's own message.
    static Expected<void> execOn(sqlite::Database& db, std::string_view sql);

    // The largest applied version, 0 for a new database.
    static Expected<std::int64_t> readVersion(sqlite::Database& db);
};

} // namespace kiv::foreman
