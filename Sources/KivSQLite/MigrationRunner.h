#pragma once

#include "KivSQLite/Database.h"

#include <algorithm>
#include <cstdint>
#include <expected>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace kiv::sqlite {

// Brings a connection up to the newest schema: the bookkeeping tables
// `schema_version` (one row, rowid 1) and `migration_history`, one backup
// before the first pending step, and one committed transaction per step that
// is rolled back as a whole when any part of it fails.
//
// `Layer` is the store's own thin layer over the wrapper, so every failure
// comes out in the store's error type and goes wherever the store reports
// failures. It provides:
//   using Error = ...;
//   std::expected<void, Error> exec(Database&, std::string_view sql);
//   std::expected<Statement, Error> prepare(Database&, std::string_view sql);
//   Error lastError(Database&);
//   Error migrationFailed(int64_t version, const Error& cause);
template <typename Layer>
class MigrationRunner {
public:
    using Error = typename Layer::Error;
    template <typename T>
    using Result = std::expected<T, Error>;
    // Seconds since 1970, the time recorded for a step.
    using Now = std::function<double()>;

    struct Migration {
        int64_t version { 0 };
        const char* name { "" };
        std::function<Result<void>(Database&)> apply;
    };

    MigrationRunner(Layer& layer, std::vector<Migration> migrations)
        : m_layer(layer)
        , m_migrations(std::move(migrations))
    {
        std::ranges::stable_sort(m_migrations, {}, &Migration::version);
    }

    // Answers the versions it applied (empty when nothing was pending).
    Result<std::vector<int64_t>> run(Database& db, const std::function<Result<void>()>& takeBackup, const Now& now)
    {
        if (auto created = m_layer.exec(db, "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL);"); !created)
            return std::unexpected(created.error());
        if (auto created = m_layer.exec(db, "CREATE TABLE IF NOT EXISTS migration_history (version INTEGER PRIMARY KEY, applied_at REAL NOT NULL);"); !created)
            return std::unexpected(created.error());
        auto current = readCurrentVersion(db);
        if (!current)
            return std::unexpected(current.error());
        std::vector<Migration> pending;
        std::ranges::copy_if(m_migrations, std::back_inserter(pending), [&](const Migration& m) { return m.version > *current; });
        std::vector<int64_t> applied;
        if (pending.empty())
            return applied;
        if (auto backedUp = takeBackup(); !backedUp)
            return std::unexpected(backedUp.error());
        for (const auto& migration : pending) {
            if (auto outcome = apply(db, migration, now()); !outcome)
                return std::unexpected(outcome.error());
            applied.push_back(migration.version);
        }
        return applied;
    }

    Result<int64_t> readCurrentVersion(Database& db)
    {
        auto statement = m_layer.prepare(db, "SELECT version FROM schema_version LIMIT 1;");
        if (!statement)
            return std::unexpected(statement.error());
        auto stepped = statement->step();
        if (!stepped)
            return std::unexpected(m_layer.lastError(db));
        if (*stepped == Statement::Step::row)
            return statement->columnInt64(0);
        return int64_t { 0 };
    }

private:
    Result<void> runOnce(Database& db, std::string_view sql, auto&& bindValues)
    {
        auto statement = m_layer.prepare(db, sql);
        if (!statement)
            return std::unexpected(statement.error());
        bindValues(*statement);
        if (!statement->step())
            return std::unexpected(m_layer.lastError(db));
        return {};
    }

    Result<void> attempt(Database& db, const Migration& migration, double now)
    {
        if (auto begun = m_layer.exec(db, "BEGIN IMMEDIATE TRANSACTION;"); !begun)
            return begun;
        if (auto applied = migration.apply(db); !applied)
            return applied;
        if (auto recorded = runOnce(db, "INSERT OR REPLACE INTO migration_history(version, applied_at) VALUES (?1, ?2);", [&](Statement& s) { s.bind(1, migration.version).bind(2, now); }); !recorded)
            return recorded;
        if (auto recorded = runOnce(db, "INSERT OR REPLACE INTO schema_version(rowid, version) VALUES (1, ?1);", [&](Statement& s) { s.bind(1, migration.version); }); !recorded)
            return recorded;
        return m_layer.exec(db, "COMMIT;");
    }

    Result<void> apply(Database& db, const Migration& migration, double now)
    {
        auto outcome = attempt(db, migration, now);
        if (outcome)
            return {};
        (void)db.execute("ROLLBACK;");
        return std::unexpected(m_layer.migrationFailed(migration.version, outcome.error()));
    }

    Layer& m_layer;
    std::vector<Migration> m_migrations;
};

} // namespace kiv::sqlite
