/*
 * Keeps agents' tasks in a map by id, with a separate list of ids giving the claim order, and
 * mirrors the map to a JSON file. Loading decodes the file and rebuilds the order; after that,
 * each change is made in memory, the whole map is written, and most changes are rolled back if the
 * write is refused. A claim takes the agent's first pending task whose dependencies are completed,
 * and ending a task may queue a workflow callback. The public methods take the mutex, while the
 * private helpers that touch the map expect it to be held already, because it is not recursive.
 */
#include "KivAutonomy/TaskQueue.h"

#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"
#include "KivBase/NlohmannJson.h"
#include "KivBase/Uuid.h"
#include "KivSQLite/StoreState.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

namespace kiv::autonomy {

namespace {

constexpr std::string_view kTasksSubsystem = "Tasks";

// Serves both directions, statusText when writing and statusFrom when reading, so the strings are
// part of the file format: changing one makes existing files that hold it undecodable. A new
// status needs a row here, or statusText would store it as "pending".
constexpr std::array<std::pair<TaskStatus, std::string_view>, 5> kTaskStatusTexts { {
    { TaskStatus::pending, "pending" },
    { TaskStatus::inProgress, "inProgress" },
    { TaskStatus::completed, "completed" },
    { TaskStatus::failed, "failed" },
    { TaskStatus::cancelled, "cancelled" },
} };

void info(const std::string& message)
{
    base::KIVLog::info(message, kTasksSubsystem);
}

// A task's title is the words of the person (or the agent) who set it: the
// line at `level` names the task by its id, and only the debug line that
// follows it carries the title.
void taskLine(base::LogLevel level, const std::string& id, const std::string& title, std::string_view head, std::string_view tail = {})
{
    base::KIVLog::write(level, fmt::format("{}task {}{}", head, text::shortID(id), tail), kTasksSubsystem);
    base::KIVLog::debug(fmt::format("{}'{}'{}", head, title, tail), kTasksSubsystem);
}

// Used only to compare titles for duplicates; the stored title keeps its case and spacing.
std::string normalisedTitle(std::string_view title)
{
    return text::lowercased(text::trimmedWhitespace(title));
}

// Tells whether the added task goes ahead of the existing one. With equal priority and equal
// creation time the answer is false, so the newcomer lands behind. An existing normal task from
// 10:00 stays ahead of a normal one from 10:05, but not of a high one.
bool ranksBelow(const AgentTask& existing, const AgentTask& added)
{
    if (existing.priority != added.priority)
        return existing.priority < added.priority;
    return added.createdAt < existing.createdAt;
}

// Encoding.

void putOptional(nlohmann::json& object, const char* key, const std::optional<std::string>& value)
{
    // An unset value leaves the key out altogether, which the decoder reads back as unset.
    if (value)
        object[key] = *value;
}

void putOptional(nlohmann::json& object, const char* key, const std::optional<time::TimePoint>& value)
{
    if (value)
        object[key] = time::iso8601(*value);
}

// Has to stay in step with decodeTask: each key written unconditionally here is required there,
// including "subtasks" and "dependsOn", which are written as empty arrays when there is nothing in
// them. Making a new key required would cause files saved before it to be refused.
nlohmann::json encodeTask(const AgentTask& task)
{
    nlohmann::json object = {
        { "id", task.id },
        { "title", task.title },
        { "description", task.description },
        { "assignedTo", task.assignedTo },
        { "assignedBy", task.assignedBy },
        { "priority", static_cast<int>(task.priority) },
        { "status", statusText(task.status) },
        { "createdAt", time::iso8601(task.createdAt) },
        { "subtasks", task.subtasks },
        { "dependsOn", task.dependsOn },
    };
    putOptional(object, "result", task.result);
    putOptional(object, "error", task.error);
    putOptional(object, "startedAt", task.startedAt);
    putOptional(object, "completedAt", task.completedAt);
    putOptional(object, "workflowID", task.workflowID);
    putOptional(object, "parentTaskID", task.parentTaskID);
    if (task.stepIndex)
        object["stepIndex"] = *task.stepIndex;
    putOptional(object, "context", task.context);
    putOptional(object, "delegatedToNodeID", task.delegatedToNodeID);
    putOptional(object, "delegatedFromNodeID", task.delegatedFromNodeID);
    return object;
}

// Decoding: strict, so a file written by something else is set aside
// rather than half read.

Expected<std::string> requiredText(const nlohmann::json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return fail(fmt::format("\"{}\" is missing or not a string", key));
    return found->get<std::string>();
}

Expected<std::optional<std::string>> optionalText(const nlohmann::json& object, const char* key)
{
    // A missing key and an explicit null both mean unset, but a value of another type is an error,
    // not an absence.
    auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::optional<std::string> {};
    if (!found->is_string())
        return fail(fmt::format("\"{}\" is not a string", key));
    return std::optional(found->get<std::string>());
}

// The internet date-time form without a fraction of a second.
Expected<time::TimePoint> wholeSecondStamp(const std::string& text, const char* key)
{
    // The dot is looked for before parsing, so "2024-05-01T10:00:00.5Z" is refused whatever the
    // parser would accept. What encodeTask writes must therefore stay free of fractions, or the
    // next load would reject the whole file.
    if (text.find('.') != std::string::npos)
        return fail(fmt::format("\"{}\" has a fraction of a second: {}", key, text));
    auto parsed = time::parseIso8601(text);
    if (!parsed)
        return fail(fmt::format("\"{}\" is not an ISO 8601 time: {}", key, text));
    return *parsed;
}

Expected<std::optional<time::TimePoint>> optionalStamp(const nlohmann::json& object, const char* key)
{
    auto text = KIV_TRY(optionalText(object, key));
    if (!text)
        return std::optional<time::TimePoint> {};
    return std::optional(KIV_TRY(wholeSecondStamp(*text, key)));
}

Expected<std::vector<std::string>> textList(const nlohmann::json& object, const char* key)
{
    auto found = object.find(key);
    if (found == object.end() || !found->is_array())
        return fail(fmt::format("\"{}\" is missing or not an array", key));
    std::vector<std::string> items;
    for (const auto& item : *found) {
        if (!item.is_string())
            return fail(fmt::format("\"{}\" holds a value that is not a string", key));
        items.push_back(item.get<std::string>());
    }
    return items;
}

Expected<TaskStatus> statusFrom(const std::string& text)
{
    for (const auto& [status, stored] : kTaskStatusTexts) {
        if (stored == text)
            return status;
    }
    return fail(fmt::format("unknown status \"{}\"", text));
}

Expected<TaskPriority> priorityFrom(const nlohmann::json& object)
{
    auto found = object.find("priority");
    if (found == object.end() || !found->is_number_integer())
        return fail("\"priority\" is missing or not an integer");
    // The range is checked on the wide integer before the cast, so 4 or -1 becomes an error and
    // never an enum value without a name. The bounds must follow TaskPriority if it grows.
    auto value = found->get<std::int64_t>();
    if (value < 0 || value > 3)
        return fail(fmt::format("priority {} is outside 0 to 3", value));
    return static_cast<TaskPriority>(value);
}

// Stops at the first field that does not fit and passes its message up, so a task is either
// decoded completely or not at all.
Expected<AgentTask> decodeTask(const nlohmann::json& object)
{
    if (!object.is_object())
        return fail("an element is not an object");
    AgentTask task;
    task.id = KIV_TRY(requiredText(object, "id"));
    task.title = KIV_TRY(requiredText(object, "title"));
    task.description = KIV_TRY(requiredText(object, "description"));
    task.assignedTo = KIV_TRY(requiredText(object, "assignedTo"));
    task.assignedBy = KIV_TRY(requiredText(object, "assignedBy"));
    task.priority = KIV_TRY(priorityFrom(object));
    task.status = KIV_TRY(statusFrom(KIV_TRY(requiredText(object, "status"))));
    task.createdAt = KIV_TRY(wholeSecondStamp(KIV_TRY(requiredText(object, "createdAt")), "createdAt"));
    task.subtasks = KIV_TRY(textList(object, "subtasks"));
    task.dependsOn = KIV_TRY(textList(object, "dependsOn"));
    task.result = KIV_TRY(optionalText(object, "result"));
    task.error = KIV_TRY(optionalText(object, "error"));
    task.startedAt = KIV_TRY(optionalStamp(object, "startedAt"));
    task.completedAt = KIV_TRY(optionalStamp(object, "completedAt"));
    task.workflowID = KIV_TRY(optionalText(object, "workflowID"));
    task.parentTaskID = KIV_TRY(optionalText(object, "parentTaskID"));
    if (auto step = object.find("stepIndex"); step != object.end() && !step->is_null()) {
        if (!step->is_number_integer())
            return fail("\"stepIndex\" is not an integer");
        task.stepIndex = step->get<std::int64_t>();
    }
    task.context = KIV_TRY(optionalText(object, "context"));
    task.delegatedToNodeID = KIV_TRY(optionalText(object, "delegatedToNodeID"));
    task.delegatedFromNodeID = KIV_TRY(optionalText(object, "delegatedFromNodeID"));
    return task;
}

} // namespace

std::int64_t wholeSecondsBetween(time::TimePoint from, time::TimePoint to)
{
    // A difference of 1.9 seconds gives 1, and -1.9 seconds gives -1.
    return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

std::string_view statusText(TaskStatus status)
{
    for (const auto& [known, stored] : kTaskStatusTexts) {
        if (known == status)
            return stored;
    }
    // Reached only for a value that has no row in the table.
    return "pending";
}

std::string_view priorityName(TaskPriority priority)
{
    // With no default label, a compiler can warn when a new priority is not handled here.
    switch (priority) {
    case TaskPriority::low:
        return "low";
    case TaskPriority::normal:
        return "normal";
    case TaskPriority::high:
        return "high";
    case TaskPriority::critical:
        return "critical";
    }
    return "normal";
}

// An empty list becomes "[]", which decodeTasks accepts as an empty queue.
std::string encodeTasks(const std::vector<AgentTask>& tasks)
{
    auto array = nlohmann::json::array();
    for (const auto& task : tasks)
        array.push_back(encodeTask(task));
    // nlohmann's objects keep their keys sorted.
    return array.dump();
}

Expected<std::vector<AgentTask>> decodeTasks(std::string_view bytes)
{
    // The last argument turns parse exceptions off: malformed or empty input comes back as a
    // discarded value, which the next check turns into an error.
    auto parsed = nlohmann::json::parse(bytes, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array())
        return fail("tasks.json is not a JSON array");
    std::vector<AgentTask> tasks;
    // One bad element fails the entire list, so the caller never works with a partial set of
    // tasks.
    for (const auto& element : parsed)
        tasks.push_back(KIV_TRY(decodeTask(element)));
    return tasks;
}

// An empty clock function is replaced by the real clock, so m_now can be called without a check
// everywhere else.
TaskQueue::TaskQueue(std::string storePath, Now now)
    : m_storePath(std::move(storePath))
    , m_now(now ? std::move(now) : Now(time::Clock::now))
{
    // Runs without the mutex: no other thread can hold this object while it is being constructed.
    bootstrapTasks();
    if (!m_tasks.empty())
        info(fmt::format("Loaded {} tasks from disk", m_tasks.size()));
}

void TaskQueue::bootstrapTasks()
{
    auto bytes = base::readRegularFile(m_storePath);
    if (!bytes)
        return;
    auto decoded = decodeTasks(*bytes);
    if (!decoded) {
        auto aside = base::setAsideUnreadable(m_storePath, m_now());
        base::KIVLog::error(fmt::format("tasks.json could not be read ({}); {}", decoded.error().message,
                                aside ? "set aside as " + *aside : "setting it aside failed: " + aside.error().message),
            kTasksSubsystem);
        return;
    }
    // The tasks are copied, not moved, because the sort and the loop below still read them. If an
    // id occurs twice in the file, the later element wins.
    for (auto& task : *decoded)
        m_tasks.insert_or_assign(task.id, task);
    // Must agree with ranksBelow, or the claim order after a restart would differ from the one
    // built by insertions. Ties keep the file's order, which for a file written by saveTasks is
    // the order of the ids.
    std::ranges::stable_sort(*decoded, [](const AgentTask& a, const AgentTask& b) {
        if (a.priority != b.priority)
            return a.priority > b.priority;
        return a.createdAt < b.createdAt;
    });
    for (const auto& task : *decoded) {
        // Keeps an id from entering the order twice when the file repeats it.
        if (std::ranges::find(m_taskOrder, task.id) == m_taskOrder.end())
            m_taskOrder.push_back(task.id);
    }
}

// The caller holds the mutex. Tasks are written in the map's id order; the claim order is not
// stored, since priority and creation time are enough for bootstrapTasks to rebuild it.
Expected<void> TaskQueue::saveTasks() const
{
    std::vector<AgentTask> tasks;
    tasks.reserve(m_tasks.size());
    for (const auto& [id, task] : m_tasks)
        tasks.push_back(task);
    if (auto written = base::writeFileAtomically(m_storePath, encodeTasks(tasks)); !written)
        return fail(sqlite::fileWriteRefusal(std::filesystem::path(m_storePath).filename().string(), m_storePath, written.error().message));
    return {};
}

// On a refused write the change stays in memory and goes into the file with the next save that
// succeeds.
void TaskQueue::saveOrLog() const
{
    if (auto saved = saveTasks(); !saved)
        base::KIVLog::error(saved.error().message, kTasksSubsystem);
}

Expected<AgentTask> TaskQueue::addSaved(AgentTask task)
{
    // The task has to be in the map first, because insertOrdered looks it up there and saveTasks
    // writes the map. A refused write then takes it out of both the map and the order. The caller
    // holds the mutex.
    m_tasks.emplace(task.id, task);
    insertOrdered(task.id);
    if (auto saved = saveTasks(); !saved) {
        m_tasks.erase(task.id);
        std::erase(m_taskOrder, task.id);
        base::KIVLog::error(saved.error().message, kTasksSubsystem);
        return std::unexpected(saved.error());
    }
    return task;
}

// Replaces both callbacks at once; an empty function turns that notification off. Calls already
// queued keep their own copy of the earlier callback.
void TaskQueue::registerWorkflowCallback(WorkflowCallback onCompleted, WorkflowCallback onFailed)
{
    std::lock_guard lock(m_mutex);
    m_workflowCompleted = std::move(onCompleted);
    m_workflowFailed = std::move(onFailed);
}

// Only builds the value, with the pending status coming from AgentTask's default; nothing is in
// the queue until addSaved.
AgentTask TaskQueue::makeTask(const std::string& title, const std::string& description, const std::string& assignedTo,
    const std::string& assignedBy, TaskPriority priority) const
{
    AgentTask task;
    task.id = Uuid::random().text();
    task.title = title;
    task.description = description;
    task.assignedTo = assignedTo;
    task.assignedBy = assignedBy;
    task.priority = priority;
    task.createdAt = m_now();
    return task;
}

void TaskQueue::insertOrdered(const std::string& id)
{
    auto added = m_tasks.find(id);
    if (added == m_tasks.end() || std::ranges::find(m_taskOrder, id) != m_taskOrder.end())
        return;
    // Finds the first id whose task ranks below the new one and inserts in front of it, or at the
    // end if there is none. With the order critical, normal, low, a newer normal task passes the
    // critical and the older normal one and goes in before low, while a high one would go in
    // before normal.
    auto position = std::ranges::find_if(m_taskOrder, [&](const std::string& other) {
        auto existing = m_tasks.find(other);
        return existing != m_tasks.end() && ranksBelow(existing->second, added->second);
    });
    m_taskOrder.insert(position, id);
}

Expected<AgentTask> TaskQueue::createTask(const std::string& title, const std::string& description, const std::string& assignedTo,
    const std::string& assignedBy, TaskPriority priority)
{
    std::lock_guard lock(m_mutex);
    auto wanted = normalisedTitle(title);
    for (const auto& [id, task] : m_tasks) {
        // " Write Report " and "write report" count as the same title for the same agent. The
        // existing task is returned as a success, and the new description, priority and assignedBy
        // are dropped. Once the earlier task is claimed or ended, the same title makes a new task.
        if (task.assignedTo == assignedTo && task.status == TaskStatus::pending && normalisedTitle(task.title) == wanted) {
            taskLine(base::LogLevel::info, task.id, title, "Skipped duplicate of ", " for " + assignedTo);
            return task;
        }
    }
    auto task = KIV_TRY(addSaved(makeTask(title, description, assignedTo, assignedBy, priority)));
    taskLine(base::LogLevel::info, task.id, title, "Created: ", fmt::format(" -> {} (priority: {})", assignedTo, priorityName(priority)));
    return task;
}

// Unlike createTask it does not look for duplicates, so steps with equal titles each get their own
// task and id.
Expected<AgentTask> TaskQueue::createWorkflowTask(const std::string& title, const std::string& description, const std::string& assignedTo,
    const std::string& assignedBy, TaskPriority priority, const std::string& workflowID, std::vector<std::string> dependsOn, std::int64_t stepIndex)
{
    std::lock_guard lock(m_mutex);
    auto task = makeTask(title, description, assignedTo, assignedBy, priority);
    task.workflowID = workflowID;
    task.dependsOn = std::move(dependsOn);
    task.stepIndex = stepIndex;
    task = KIV_TRY(addSaved(std::move(task)));
    // stepIndex counts from zero and the log from one, so index 0 reads as step 1. A workflow id
    // shorter than eight characters is shown whole.
    taskLine(base::LogLevel::info, task.id, title, fmt::format("Created workflow step {}: ", stepIndex + 1),
        fmt::format(" -> {} (workflow: {})", assignedTo, workflowID.substr(0, 8)));
    return task;
}

Expected<AgentTask> TaskQueue::delegate(const std::string& from, const std::string& to, const std::string& title, const std::string& description,
    TaskPriority priority)
{
    // createTask takes the mutex itself, so holding it here would deadlock. The names swap places:
    // `to` becomes assignedTo and `from` becomes assignedBy. A duplicate title gives back the
    // existing task, which may have been assigned by someone else.
    auto task = KIV_TRY(createTask(title, description, to, from, priority));
    taskLine(base::LogLevel::info, task.id, title, from + " delegated ", " to " + to);
    return task;
}

void TaskQueue::queueWorkflowCallback(Callbacks& callbacks, const WorkflowCallback& callback, const AgentTask& task) const
{
    // The callback, task id and workflow id are captured by value, because the call runs after the
    // mutex is released, when the task may already have been changed or purged. Tasks outside a
    // workflow queue nothing.
    if (task.workflowID && callback)
        callbacks.push_back([callback, id = task.id, workflow = *task.workflowID] { callback(id, workflow); });
}

// Call it without holding m_mutex: a callback may well call back into the queue, which would
// deadlock on the held mutex.
void TaskQueue::run(Callbacks callbacks)
{
    for (auto& callback : callbacks)
        callback();
}

std::optional<AgentTask> TaskQueue::claimTask(const std::string& agentID)
{
    // Declared outside the locked block so that both outlive it: the callbacks run, and the copy
    // is returned, after the mutex is released.
    Callbacks callbacks;
    std::optional<AgentTask> claimed;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& id : m_taskOrder) {
            auto found = m_tasks.find(id);
            if (found == m_tasks.end())
                continue;
            auto& task = found->second;
            // A task marked with delegatedToNodeID is passed over even if it is pending, so it is
            // not claimed here as well.
            if (task.assignedTo != agentID || task.status != TaskStatus::pending || task.delegatedToNodeID)
                continue;
            auto status = [this](const std::string& dependency) -> std::optional<TaskStatus> {
                auto other = m_tasks.find(dependency);
                return other == m_tasks.end() ? std::nullopt : std::optional(other->second.status);
            };
            // A task without dependencies is ready at once, since all_of is true for an empty
            // list. A dependency id the queue does not hold has no status, so it counts as neither
            // completed nor failed and the task stays pending.
            bool ready = std::ranges::all_of(task.dependsOn, [&](const std::string& dependency) { return status(dependency) == TaskStatus::completed; });
            if (!ready) {
                bool dependencyFailed = std::ranges::any_of(task.dependsOn, [&](const std::string& dependency) {
                    auto state = status(dependency);
                    return state == TaskStatus::failed || state == TaskStatus::cancelled;
                });
                // The walk goes on after a cancellation, so one claim can cancel several tasks and
                // still return another, or none. A later task in the order that depends on one
                // just cancelled is cancelled in the same pass. Only the task is altered, never
                // m_taskOrder, so the loop's iterators stay valid.
                if (dependencyFailed) {
                    task.status = TaskStatus::cancelled;
                    task.error = "Dependency failed";
                    task.completedAt = m_now();
                    saveOrLog();
                    taskLine(base::LogLevel::warn, task.id, task.title, "Auto-cancelled ", " — dependency failed");
                    queueWorkflowCallback(callbacks, m_workflowFailed, task);
                }
                continue;
            }
            // Builds the context in dependsOn order. For a dependency titled "Fetch" with the
            // result "ok", the entry is "[Fetch] Result:" followed by "ok" on the next line.
            // Dependencies completed without a result add no entry.
            std::vector<std::string> entries;
            for (const auto& dependency : task.dependsOn) {
                auto other = m_tasks.find(dependency);
                if (other != m_tasks.end() && other->second.result)
                    entries.push_back("[" + other->second.title + "] Result:\n" + *other->second.result);
            }
            // With nothing to join, a context the task already has is left alone.
            if (auto joined = fmt::format("{}", fmt::join(entries, "\n\n---\n\n")); !joined.empty())
                task.context = std::move(joined);
            task.status = TaskStatus::inProgress;
            task.startedAt = m_now();
            saveOrLog();
            std::string step = task.workflowID ? fmt::format(" (workflow step {})", task.stepIndex.value_or(0) + 1) : std::string();
            taskLine(base::LogLevel::info, task.id, task.title, agentID + " claimed: ", step);
            // Copied last, so the caller sees the new status, start time and context.
            claimed = task;
            break;
        }
    }
    run(std::move(callbacks));
    return claimed;
}

Expected<void> TaskQueue::noSuchTask(const std::string& id)
{
    return fail(fmt::format("no task {} is in the queue; list_tasks shows the tasks it holds", id));
}

Expected<void> TaskQueue::changeSaved(AgentTask& task, const std::function<void(AgentTask&)>& change)
{
    // `task` refers to the element inside m_tasks, so saveTasks writes the changed version; this
    // copy is what brings the old one back if the write is refused.
    AgentTask before = task;
    change(task);
    if (auto saved = saveTasks(); !saved) {
        task = std::move(before);
        base::KIVLog::error(saved.error().message, kTasksSubsystem);
        return saved;
    }
    return {};
}

// An unknown id or a refused write returns before `after` is called, so nothing is logged as ended
// and no callback is queued. Both functions run with the mutex held and must not call the queue's
// public methods.
Expected<void> TaskQueue::endTask(const std::string& id, const std::function<void(AgentTask& task)>& end,
    const std::function<void(const AgentTask& task, Callbacks& callbacks)>& after)
{
    Callbacks callbacks;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_tasks.find(id);
        if (found == m_tasks.end())
            return noSuchTask(id);
        KIV_TRY(changeSaved(found->second, end));
        after(found->second, callbacks);
    }
    run(std::move(callbacks));
    return {};
}

Expected<void> TaskQueue::completeTask(const std::string& id, const std::string& result)
{
    // Read once, so that completedAt and the logged duration rest on the same moment.
    const auto now = m_now();
    return endTask(
        id,
        [&](AgentTask& task) {
            task.status = TaskStatus::completed;
            task.result = result;
            task.completedAt = now;
        },
        [&](const AgentTask& task, Callbacks& callbacks) {
            // A task that was never started logs 0 seconds; one started at 10:00:00 and completed
            // at 10:01:30 logs 90.
            auto duration = task.startedAt ? wholeSecondsBetween(*task.startedAt, now) : 0;
            taskLine(base::LogLevel::info, task.id, task.title, "Completed: ", fmt::format(" in {}s", duration));
            queueWorkflowCallback(callbacks, m_workflowCompleted, task);
        });
}

Expected<void> TaskQueue::failTask(const std::string& id, const std::string& error)
{
    const auto now = m_now();
    return endTask(
        id,
        [&](AgentTask& task) {
            task.status = TaskStatus::failed;
            task.error = error;
            task.completedAt = now;
        },
        [&](const AgentTask& task, Callbacks& callbacks) {
            taskLine(base::LogLevel::error, task.id, task.title, "Failed: ", " — " + error);
            queueWorkflowCallback(callbacks, m_workflowFailed, task);
        });
}

// Queues no workflow callback, unlike failTask and the automatic cancellation in claimTask.
// Pending tasks that depend on this one are cancelled when their own agent next claims and the
// walk reaches them.
Expected<void> TaskQueue::cancelTask(const std::string& id)
{
    const auto now = m_now();
    return endTask(
        id,
        [&](AgentTask& task) {
            task.status = TaskStatus::cancelled;
            task.completedAt = now;
        },
        [](const AgentTask& task, Callbacks&) { taskLine(base::LogLevel::info, task.id, task.title, "Cancelled: "); });
}

Expected<void> TaskQueue::markDelegatedOutbound(const std::string& id, const std::string& targetNodeID)
{
    const auto now = m_now();
    std::lock_guard lock(m_mutex);
    auto found = m_tasks.find(id);
    if (found == m_tasks.end())
        return noSuchTask(id);
    // The node and the status change in one save: in progress, the task is no longer offered by
    // claimTask, shows up in activeTasks and is spared by a purge without a status.
    return changeSaved(found->second, [&](AgentTask& task) {
        task.delegatedToNodeID = targetNodeID;
        task.status = TaskStatus::inProgress;
        task.startedAt = now;
    });
}

Expected<void> TaskQueue::markDelegatedInbound(const std::string& id, const std::string& fromNodeID)
{
    std::lock_guard lock(m_mutex);
    auto found = m_tasks.find(id);
    if (found == m_tasks.end())
        return noSuchTask(id);
    // Records only the origin; the status is untouched, so a pending task can still be claimed
    // here.
    return changeSaved(found->second, [&](AgentTask& task) { task.delegatedFromNodeID = fromNodeID; });
}

// The caller holds the mutex. An empty list returns without writing the file, and ids that are not
// in the queue are ignored.
Expected<void> TaskQueue::removeTasks(const std::vector<std::string>& ids)
{
    if (ids.empty())
        return {};
    // Whole copies of the map and the order are kept because a refused write must restore each
    // task and its exact place.
    auto tasks = m_tasks;
    auto order = m_taskOrder;
    for (const auto& id : ids) {
        m_tasks.erase(id);
        std::erase(m_taskOrder, id);
    }
    if (auto saved = saveTasks(); !saved) {
        m_tasks = std::move(tasks);
        m_taskOrder = std::move(order);
        base::KIVLog::error(saved.error().message, kTasksSubsystem);
        return saved;
    }
    return {};
}

Expected<int> TaskQueue::purgeTasks(std::optional<TaskStatus> status)
{
    std::lock_guard lock(m_mutex);
    // Ids are collected first and erased afterwards, since erasing from the map inside the loop
    // would invalidate its iterator.
    std::vector<std::string> selected;
    for (const auto& [id, task] : m_tasks) {
        // Running tasks are spared only when no status is given; asking for inProgress removes
        // them too.
        if (status ? task.status == *status : task.status != TaskStatus::inProgress)
            selected.push_back(id);
    }
    KIV_TRY(removeTasks(selected));
    info(fmt::format("Purged {} tasks (filter: {})", selected.size(), status ? statusText(*status) : std::string_view("all non-running")));
    return static_cast<int>(selected.size());
}

Expected<int> TaskQueue::purgeAgentHistory(const std::string& agentID)
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> selected;
    for (const auto& [id, task] : m_tasks) {
        // Pending and running tasks of the agent stay; only the three end states count as history.
        bool finished = task.status == TaskStatus::completed || task.status == TaskStatus::failed || task.status == TaskStatus::cancelled;
        if (task.assignedTo == agentID && finished)
            selected.push_back(id);
    }
    KIV_TRY(removeTasks(selected));
    return static_cast<int>(selected.size());
}

// The caller holds the mutex, and `keep` runs under it. The order comes from m_taskOrder, because
// the map itself is sorted by id.
std::vector<AgentTask> TaskQueue::inClaimOrder(const std::function<bool(const AgentTask&)>& keep) const
{
    std::vector<AgentTask> tasks;
    for (const auto& id : m_taskOrder) {
        auto found = m_tasks.find(id);
        if (found != m_tasks.end() && keep(found->second))
            tasks.push_back(found->second);
    }
    return tasks;
}

std::vector<AgentTask> TaskQueue::tasksForAgent(const std::string& agentID) const
{
    std::lock_guard lock(m_mutex);
    return inClaimOrder([&](const AgentTask& task) { return task.assignedTo == agentID; });
}

std::vector<AgentTask> TaskQueue::pendingTasks(std::optional<std::string> agentID) const
{
    std::lock_guard lock(m_mutex);
    return inClaimOrder([&](const AgentTask& task) { return task.status == TaskStatus::pending && (!agentID || task.assignedTo == *agentID); });
}

std::vector<AgentTask> TaskQueue::activeTasks() const
{
    std::lock_guard lock(m_mutex);
    return inClaimOrder([](const AgentTask& task) { return task.status == TaskStatus::inProgress; });
}

std::vector<AgentTask> TaskQueue::allTasks() const
{
    std::lock_guard lock(m_mutex);
    return inClaimOrder([](const AgentTask&) { return true; });
}

std::vector<AgentTask> TaskQueue::recentWithStatus(TaskStatus status, int limit) const
{
    std::lock_guard lock(m_mutex);
    std::vector<AgentTask> tasks;
    for (const auto& [id, task] : m_tasks) {
        if (task.status == status)
            tasks.push_back(task);
    }
    // Newest first; a task without completedAt sorts as the earliest possible time and so comes
    // last.
    std::ranges::stable_sort(tasks, [](const AgentTask& a, const AgentTask& b) {
        return a.completedAt.value_or(time::TimePoint::min()) > b.completedAt.value_or(time::TimePoint::min());
    });
    // A negative limit counts as 0, and the minimum keeps resize from adding blank tasks: limit 10
    // with 3 matches gives 3.
    tasks.resize(std::min(tasks.size(), static_cast<std::size_t>(std::max(limit, 0))));
    return tasks;
}

std::vector<AgentTask> TaskQueue::recentCompleted(int limit) const
{
    return recentWithStatus(TaskStatus::completed, limit);
}

std::vector<AgentTask> TaskQueue::recentFailed(int limit) const
{
    return recentWithStatus(TaskStatus::failed, limit);
}

std::optional<AgentTask> TaskQueue::taskByID(const std::string& id) const
{
    std::lock_guard lock(m_mutex);
    auto found = m_tasks.find(id);
    return found == m_tasks.end() ? std::nullopt : std::optional(found->second);
}

// Takes no lock, so that workflowProgress can use it while already holding the mutex.
std::vector<AgentTask> TaskQueue::tasksForWorkflowLocked(const std::string& workflowID) const
{
    std::vector<AgentTask> tasks;
    for (const auto& [id, task] : m_tasks) {
        // An unset workflowID compares unequal to any string, so tasks outside a workflow never
        // match.
        if (task.workflowID == workflowID)
            tasks.push_back(task);
    }
    std::ranges::stable_sort(tasks, [](const AgentTask& a, const AgentTask& b) { return a.stepIndex.value_or(0) < b.stepIndex.value_or(0); });
    return tasks;
}

std::vector<AgentTask> TaskQueue::tasksForWorkflow(const std::string& workflowID) const
{
    std::lock_guard lock(m_mutex);
    return tasksForWorkflowLocked(workflowID);
}

WorkflowProgress TaskQueue::workflowProgress(const std::string& workflowID) const
{
    std::lock_guard lock(m_mutex);
    WorkflowProgress progress;
    for (const auto& task : tasksForWorkflowLocked(workflowID)) {
        // Pending steps are counted only in the total. One completed, one running, one cancelled
        // and one pending step give total 4, completed 1, failed 1 and active 1.
        ++progress.total;
        progress.completed += task.status == TaskStatus::completed;
        progress.failed += task.status == TaskStatus::failed || task.status == TaskStatus::cancelled;
        progress.active += task.status == TaskStatus::inProgress;
    }
    return progress;
}

std::string TaskQueue::summary() const
{
    std::lock_guard lock(m_mutex);
    // Cancelled tasks appear in none of these counts, so their sum can be smaller than the number
    // of tasks held.
    int pending = 0, active = 0, completed = 0, failed = 0;
    for (const auto& [id, task] : m_tasks) {
        pending += task.status == TaskStatus::pending;
        active += task.status == TaskStatus::inProgress;
        completed += task.status == TaskStatus::completed;
        failed += task.status == TaskStatus::failed;
    }
    return fmt::format("Tasks: {} pending, {} active, {} completed, {} failed", pending, active, completed, failed);
}

} // namespace kiv::autonomy
