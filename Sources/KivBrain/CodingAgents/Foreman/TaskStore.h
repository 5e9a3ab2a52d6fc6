#pragma once

#include "KivBase/Error.h"
#include "KivForeman/Task.h"
#include "KivSQLite/Database.h"
#include "KivSQLite/StoreState.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::foreman {

// Reads and writes task rows of foreman.db on one connection. Not safe for
// concurrent use: its foreman serialises every call.
class TaskStore {
public:
    // The thirteen columns in table order; every read selects them so rows
    // decode by position.
    static constexpr std::string_view kSelectColumns = "SELECT id, module, description, status, created_at, started_at, completed_at, "
                                                       "cc_pid, branch, priority, exit_code, stdout_tail, error ";

    // Creates the file's folder and opens the file (write-ahead journal,
    // busy time-out), without migrating it.
    // A file that cannot serve answers the state that says why.
    static std::expected<std::unique_ptr<TaskStore>, sqlite::StoreState> create(const std::string& databasePath);

    // Fails on an id that exists.
    Expected<void> insert(const Task& task);
    // Writes every field but the id; an id without a row changes nothing.
    Expected<void> update(const Task& task);
    Expected<std::optional<Task>> task(std::string_view id);
    // Highest priority first, then oldest.
    Expected<std::vector<Task>> tasks(TaskStatus status);

    Expected<sqlite::Statement> prepare(std::string_view sql);
    // Rows that do not decode (unknown status, no creation time) are
    // skipped; a failing step ends the read with what was gathered.
    std::vector<Task> readAll(sqlite::Statement& statement);

    sqlite::Database& database() { return *m_db; }

    explicit TaskStore(std::unique_ptr<sqlite::Database> db);

private:
    enum class IdPosition { first, last };
    Expected<void> write(std::string_view sql, const Task& task, IdPosition idPosition);

    std::unique_ptr<sqlite::Database> m_db;
};

// The current row as a task, or nothing when it does not decode.
std::optional<Task> decodeTaskRow(const sqlite::Statement& row);

} // namespace kiv::foreman
