/*
 * Keeps tasks in SQLite, one row each. Writes go through one function that binds the id first or
 * last to suit the SQL; reads prepare a select on the shared column list and decode each row by
 * position. The column list, the Column enumeration, the bind order and the two write statements
 * must therefore change together. Dates are stored as seconds since 1970 and absent values as
 * NULL.
 */
#include "KivForeman/TaskStore.h"

#include "KivBase/Files.h"
#include "KivForeman/ForemanError.h"

#include <limits>

namespace kiv::foreman {

namespace {

// Positions in kSelectColumns, counted from 0. Bind positions count from 1, so module is read at 1
// but bound at 2 in the insert.
enum Column {
    idColumn,
    moduleColumn,
    descriptionColumn,
    statusColumn,
    createdAtColumn,
    startedAtColumn,
    completedAtColumn,
    ccPidColumn,
    branchColumn,
    priorityColumn,
    exitCodeColumn,
    stdoutTailColumn,
    errorColumn,
};

std::optional<time::TimePoint> optionalDate(const sqlite::Statement& row, int column)
{
    // SQLite reads a NULL as 0 when asked for a number, so without this test a task that never
    // started would seem to have started in 1970.
    if (row.isNull(column))
        return std::nullopt;
    return fromSecondsSince1970(row.columnDouble(column));
}

// Clamps a stored number that is too large or too small, so 3000000000 reads as 2147483647 and the
// row still loads.
std::optional<std::int32_t> optionalInt32(const sqlite::Statement& row, int column)
{
    if (row.isNull(column))
        return std::nullopt;
    std::int64_t value = row.columnInt64(column);
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

void bindOptional(sqlite::Statement& statement, int index, const std::optional<time::TimePoint>& date)
{
    if (date)
        statement.bind(index, secondsSince1970(*date));
    else
        statement.bindNull(index);
}

void bindOptional(sqlite::Statement& statement, int index, const std::optional<std::int32_t>& number)
{
    if (number)
        statement.bind(index, static_cast<std::int64_t>(*number));
    else
        statement.bindNull(index);
}

// Binds module ... error at 1 to 12.
void bindFieldsAfterID(sqlite::Statement& statement, const Task& task, int first)
{
    // The offsets follow the column order without the id. With first at 1 the fields fill 1 to 12
    // and leave 13 for the id; with first at 2 they fill 2 to 13 after it.
    statement.bind(first, task.module);
    statement.bind(first + 1, task.description);
    statement.bind(first + 2, statusText(task.status));
    statement.bind(first + 3, secondsSince1970(task.createdAt));
    bindOptional(statement, first + 4, task.startedAt);
    bindOptional(statement, first + 5, task.completedAt);
    bindOptional(statement, first + 6, task.ccPID);
    statement.bind(first + 7, task.branch);
    statement.bind(first + 8, task.priority);
    bindOptional(statement, first + 9, task.exitCode);
    statement.bind(first + 10, task.stdoutTail);
    statement.bind(first + 11, task.error);
}

} // namespace

std::optional<Task> decodeTaskRow(const sqlite::Statement& row)
{
    // The schema lets created_at be NULL, and SQLite also allows NULL in a text primary key, so
    // these columns are tested here and not taken for granted.
    for (int column : { idColumn, moduleColumn, descriptionColumn, statusColumn, createdAtColumn }) {
        if (row.isNull(column))
            return std::nullopt;
    }
    // A status text outside the known five drops the whole row; no default status is put in its
    // place.
    auto status = taskStatusFromText(row.columnText(statusColumn));
    if (!status)
        return std::nullopt;
    // The columns not tested above may be NULL: they stay absent in the task, except priority,
    // which becomes 0.
    return Task {
        .id = row.columnText(idColumn),
        .module = row.columnText(moduleColumn),
        .description = row.columnText(descriptionColumn),
        .status = *status,
        .createdAt = fromSecondsSince1970(row.columnDouble(createdAtColumn)),
        .startedAt = optionalDate(row, startedAtColumn),
        .completedAt = optionalDate(row, completedAtColumn),
        .ccPID = optionalInt32(row, ccPidColumn),
        .branch = row.columnOptionalText(branchColumn),
        .priority = row.isNull(priorityColumn) ? 0 : row.columnInt64(priorityColumn),
        .exitCode = optionalInt32(row, exitCodeColumn),
        .stdoutTail = row.columnOptionalText(stdoutTailColumn),
        .error = row.columnOptionalText(errorColumn),
    };
}

TaskStore::TaskStore(std::unique_ptr<sqlite::Database> db)
    : m_db(std::move(db))
{
}

std::expected<std::unique_ptr<TaskStore>, sqlite::StoreState> TaskStore::create(const std::string& databasePath)
{
    // A folder that cannot be made shows in the open's state below.
    (void)base::createDirectories(base::parentDirectory(databasePath));
    auto db = sqlite::openStore(databasePath);
    if (!db)
        return std::unexpected(db.error());
    // The tasks table may not exist yet, and preparing a statement on it fails until
    // Migrations::run has created it.
    return std::make_unique<TaskStore>(std::move(*db));
}

Expected<sqlite::Statement> TaskStore::prepare(std::string_view sql)
{
    auto statement = m_db->prepare(sql);
    // The message belongs to the connection and a later call can replace it, so it is copied into
    // the error straight away.
    if (!statement)
        return std::unexpected(foremanError(ForemanError::prepareFailed, m_db->lastErrorMessage()));
    return statement;
}

// The id position must match the SQL's placeholders: the insert names the id first, while the
// update has it last, in its WHERE clause.
Expected<void> TaskStore::write(std::string_view sql, const Task& task, IdPosition idPosition)
{
    auto statement = KIV_TRY(prepare(sql));
    if (idPosition == IdPosition::last) {
        bindFieldsAfterID(statement, task, 1);
        statement.bind(13, task.id);
    } else {
        statement.bind(1, task.id);
        bindFieldsAfterID(statement, task, 2);
    }
    // Tests only whether the step failed, not how many rows changed.
    if (!statement.step())
        return std::unexpected(foremanError(ForemanError::stepFailed, m_db->lastErrorMessage()));
    return {};
}

Expected<void> TaskStore::insert(const Task& task)
{
    return write("INSERT INTO tasks (id, module, description, status, created_at, started_at, completed_at, "
                 "cc_pid, branch, priority, exit_code, stdout_tail, error) "
                 "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?);",
        task, IdPosition::first);
}

Expected<void> TaskStore::update(const Task& task)
{
    return write("UPDATE tasks SET module = ?, description = ?, status = ?, created_at = ?, started_at = ?, "
                 "completed_at = ?, cc_pid = ?, branch = ?, priority = ?, exit_code = ?, stdout_tail = ?, error = ? "
                 "WHERE id = ?;",
        task, IdPosition::last);
}

Expected<std::optional<Task>> TaskStore::task(std::string_view id)
{
    // The column list ends in a space, which keeps its last column apart from FROM.
    auto statement = KIV_TRY(prepare(std::string(kSelectColumns) + "FROM tasks WHERE id = ? LIMIT 1;"));
    statement.bind(1, id);
    auto found = readAll(statement);
    // Empty when no row has this id, and also when the row exists but does not decode.
    if (found.empty())
        return std::optional<Task> {};
    return std::optional<Task>(std::move(found.front()));
}

Expected<std::vector<Task>> TaskStore::tasks(TaskStatus status)
{
    // The order matches the index on status, priority and created_at, so SQLite can read the rows
    // already sorted.
    auto statement = KIV_TRY(prepare(std::string(kSelectColumns) + "FROM tasks WHERE status = ? ORDER BY priority DESC, created_at ASC;"));
    statement.bind(1, statusText(status));
    return readAll(statement);
}

// The statement must be prepared on kSelectColumns and have its values bound before this call,
// which steps it to the end.
std::vector<Task> TaskStore::readAll(sqlite::Statement& statement)
{
    std::vector<Task> tasks;
    for (;;) {
        auto step = statement.step();
        if (!step || *step != sqlite::Statement::Step::row)
            return tasks;
        if (auto task = decodeTaskRow(statement))
            tasks.push_back(std::move(*task));
    }
}

} // namespace kiv::foreman
