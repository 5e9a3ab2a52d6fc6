/*
 * Answers the foreman's HTTP routes by turning requests into calls on the foreman and its tasks
 * into JSON. Each route function asks the services for the open foreman; without one, create and
 * read by id fall to the harness if it has a healthy instance, and otherwise the answer is a 503.
 * With a foreman, refused statements pass through storeError, which prefers the file's known state
 * to the raw message. The DTO functions carry dates as seconds since 2001, and taskFromDTO reads
 * the shape that taskDTO writes.
 */
#include "KivForeman/ForemanRoutes.h"

#include "KivBase/KIVLog.h"
#include "KivBase/Uuid.h"
#include "KivImmune/ImmuneBus.h"
#include "KivImmune/ImmuneSite.h"

#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kiv::foreman {

namespace {

// 2001-01-01 00:00:00 UTC in seconds since 1970.
constexpr double kReferenceDateOffset = 978307200.0;

// The client gets this fixed text for a body that does not decode; the specific reason goes to the
// log and the immune bus.
constexpr std::string_view kCreateShape = "expected JSON {module, description, priority?, branch?}";

struct CreateTaskRequest {
    std::string module;
    std::string description;
    std::int64_t priority { 0 };
    std::optional<std::string> branch;
};

// Stops at the first field that does not fit. A body of {"module":"a","description":"b"} gives
// priority 0 and no branch. Empty or blank texts still pass here, since foremanCreateTaskResponse
// tests for them afterwards.
Expected<CreateTaskRequest> decodeCreateTaskRequest(std::string_view body)
{
    auto value = KIV_TRY(json::parse(body));
    if (!value.is_object())
        return fail("Expected a JSON object at the top level.");
    auto module = KIV_TRY(json::string(value, "module"));
    auto description = KIV_TRY(json::string(value, "description"));
    auto priority = KIV_TRY(json::optionalInteger(value, "priority"));
    auto branch = KIV_TRY(json::optionalString(value, "branch"));
    return CreateTaskRequest { std::move(module), std::move(description), priority.value_or(0), std::move(branch) };
}

// Spaces and tabs (Unicode horizontal white space), not line breaks: a
// module of one newline is not blank here.
bool isBlankIgnoringLineBreaks(std::string_view text)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    // U8_NEXT advances offset itself, so the loop has no increment. An empty text never enters the
    // loop and counts as blank.
    for (int32_t offset = 0; offset < length;) {
        UChar32 character = 0;
        U8_NEXT(bytes, offset, length, character);
        // U8_NEXT gives a negative character for ill-formed UTF-8, which makes the text count as
        // not blank.
        if (character < 0 || !u_isblank(character))
            return false;
    }
    return true;
}

// Logs a warning in every case and publishes an event only when a bus is present. The event's
// fields carry the body's length, not its text.
void reportUndecodableBody(const ForemanRouteServices& services, std::string_view body, const Error& error)
{
    std::string message = "CreateTaskRequest decode failed: " + error.message;
    base::KIVLog::warn(message, "Foreman");
    if (!services.immuneBus)
        return;
    services.immuneBus->publish(immune::ImmuneSource::runtime, immune::ImmuneSeverity::error, "foreman_task_decode_failed", message,
        { { "site", immune::immuneSite(immune::SiteFile::stem) }, { "body_bytes", std::to_string(body.size()) } });
}

RouteResponse serviceUnavailable(std::string_view message) { return RouteResponse::error(503, message); }

// 503 naming foreman.db's state when that keeps the foreman away, else `message`.
RouteResponse foremanUnavailable(const ForemanRouteServices& services, std::string_view message)
{
    // The std::function may be unset, and calling an empty one throws, so it is tested first. An
    // unset function and one that returns nothing both lead to the plain message.
    if (auto fields = services.unservedStore ? services.unservedStore() : std::nullopt)
        return RouteResponse { 503, std::move(*fields) };
    return serviceUnavailable(message);
}

RouteResponse internalError(const Error& error) { return RouteResponse::error(500, error.message); }

// A statement foreman.db refused: the file's state, once the registry knows
// it (held, damaged, full, immutable), answers in the file's words.
RouteResponse storeError(const ForemanRouteServices& services, const Error& error)
{
    // Asked after the statement has failed, so a state the registry learned from that failure can
    // already answer. Without one, the error becomes a 500 with its own message.
    if (auto fields = services.unservedStore ? services.unservedStore() : std::nullopt)
        return RouteResponse { 503, std::move(*fields) };
    return internalError(error);
}

template <typename Fill>
Expected<void> readOptional(const json::Value& dto, std::string_view key, Fill&& fill)
{
    const auto found = dto.find(std::string(key));
    if (found == dto.end() || found->is_null())
        return {};
    return fill(*found);
}

// Checks the range before narrowing, so 2147483648 is an error and does not wrap to a negative
// number. A row read from the database is clamped instead.
Expected<std::optional<std::int32_t>> optionalInt32(const json::Value& dto, std::string_view key)
{
    auto value = KIV_TRY(json::optionalInteger(dto, key));
    if (!value)
        return std::optional<std::int32_t> {};
    if (*value < INT32_MIN || *value > INT32_MAX)
        return fail(fmt::format("\"{}\" does not fit a 32-bit integer.", key));
    return std::optional<std::int32_t>(static_cast<std::int32_t>(*value));
}

Expected<std::optional<time::TimePoint>> optionalDate(const json::Value& dto, std::string_view key)
{
    auto value = KIV_TRY(json::optionalNumber(dto, key));
    if (!value)
        return std::optional<time::TimePoint> {};
    return std::optional<time::TimePoint>(KIV_TRY(time::fromSecondsSinceReferenceDate(*value, key)));
}

} // namespace

RouteResponse RouteResponse::ok(json::Value body) { return RouteResponse { 200, std::move(body) }; }

RouteResponse RouteResponse::error(int status, std::string_view message)
{
    return RouteResponse { status, json::Value { { "error", message } } };
}

RouteResponse RouteResponse::notFound() { return RouteResponse { 404, std::nullopt }; }

// The two epochs lie a fixed 978307200 seconds apart, so a moment at 978307260 seconds since 1970
// becomes 60.
double secondsSinceReferenceDate(time::TimePoint moment) { return secondsSince1970(moment) - kReferenceDateOffset; }

json::Value taskDTO(const Task& task)
{
    json::Value dto {
        { "id", task.id },
        { "module", task.module },
        { "description", task.description },
        { "status", statusText(task.status) },
        { "createdAt", secondsSinceReferenceDate(task.createdAt) },
        { "priority", task.priority },
    };
    if (task.startedAt)
        dto["startedAt"] = secondsSinceReferenceDate(*task.startedAt);
    if (task.completedAt)
        dto["completedAt"] = secondsSinceReferenceDate(*task.completedAt);
    if (task.ccPID)
        dto["ccPID"] = *task.ccPID;
    if (task.branch)
        dto["branch"] = *task.branch;
    if (task.exitCode)
        dto["exitCode"] = *task.exitCode;
    if (task.stdoutTail)
        dto["stdoutTail"] = *task.stdoutTail;
    if (task.error)
        dto["error"] = *task.error;
    return dto;
}

// Returns at the first key that is missing or unusable, so a caller never receives a half-filled
// task.
Expected<Task> taskFromDTO(const json::Value& dto)
{
    if (!dto.is_object())
        return fail("Expected a JSON object for a task.");
    Task task;
    task.id = KIV_TRY(json::string(dto, "id"));
    task.module = KIV_TRY(json::string(dto, "module"));
    task.description = KIV_TRY(json::string(dto, "description"));
    auto status = KIV_TRY(json::string(dto, "status"));
    // Takes the status text, not the key used in the stats: "in_progress" is accepted and
    // "inProgress" is refused.
    auto parsedStatus = taskStatusFromText(status);
    if (!parsedStatus)
        return fail(fmt::format("\"{}\" is not a task status.", status));
    task.status = *parsedStatus;
    // The inner KIV_TRY covers a missing or non-numeric value, the outer one a number that cannot
    // be turned into a date.
    task.createdAt = KIV_TRY(time::fromSecondsSinceReferenceDate(KIV_TRY(json::number(dto, "createdAt")), "createdAt"));
    task.priority = KIV_TRY(json::integer(dto, "priority"));
    task.startedAt = KIV_TRY(optionalDate(dto, "startedAt"));
    task.completedAt = KIV_TRY(optionalDate(dto, "completedAt"));
    task.ccPID = KIV_TRY(optionalInt32(dto, "ccPID"));
    task.branch = KIV_TRY(json::optionalString(dto, "branch"));
    task.exitCode = KIV_TRY(optionalInt32(dto, "exitCode"));
    task.stdoutTail = KIV_TRY(json::optionalString(dto, "stdoutTail"));
    task.error = KIV_TRY(json::optionalString(dto, "error"));
    return task;
}

json::Value taskListResponse(const std::vector<Task>& tasks)
{
    // Starting from an explicit array makes an empty list serialise as [] and not as null.
    json::Value list = json::Value::array();
    for (const auto& task : tasks)
        list.push_back(taskDTO(task));
    return json::Value { { "tasks", std::move(list) }, { "count", tasks.size() } };
}

json::Value statsResponse(const std::vector<Task>& tasks)
{
    // Walks the whole list once per status. With one queued, one dispatched and one failed task
    // the result is queued 1, failed 1 and total 3, so the four counts need not add up to the
    // total.
    auto count = [&](TaskStatus status) { return std::count_if(tasks.begin(), tasks.end(), [&](const Task& task) { return task.status == status; }); };
    return json::Value {
        { "queued", count(TaskStatus::queued) },
        { "inProgress", count(TaskStatus::inProgress) },
        { "complete", count(TaskStatus::complete) },
        { "failed", count(TaskStatus::failed) },
        { "total", tasks.size() },
    };
}

Expected<json::Value> handleListTasks(Foreman& foreman, std::optional<std::string_view> statusFilter)
{
    // An unknown text gives the same empty status as no filter, so "running" lists all tasks and
    // is not an error.
    auto status = statusFilter ? taskStatusFromText(*statusFilter) : std::nullopt;
    auto tasks = status ? KIV_TRY(foreman.tasks(*status)) : KIV_TRY(foreman.allTasks());
    return taskListResponse(tasks);
}

Expected<json::Value> handleStats(Foreman& foreman)
{
    auto tasks = KIV_TRY(foreman.allTasks());
    return statsResponse(tasks);
}

// Works in a fixed order: find a foreman, decode, reject blank texts, enqueue, dispatch, then
// answer with the task as stored. Nothing is enqueued until the whole body has been accepted.
RouteResponse foremanCreateTaskResponse(std::string_view body, const ForemanRouteServices& services)
{
    // Holding the shared pointer keeps this foreman alive until the route returns, even if the
    // slot drops its own reference meanwhile.
    const auto foreman = services.openForeman();
    if (!foreman) {
        // The harness receives the body as it came, so the decoding and blank checks below do not
        // apply to its tasks.
        if (services.harness && services.harness->healthyInstanceCount() > 0)
            return services.harness->createTask(body);
        return foremanUnavailable(services, "local_backend_unreachable");
    }
    auto request = decodeCreateTaskRequest(body);
    if (!request) {
        reportUndecodableBody(services, body, request.error());
        return RouteResponse::error(400, kCreateShape);
    }
    if (isBlankIgnoringLineBreaks(request->module) || isBlankIgnoringLineBreaks(request->description))
        return RouteResponse::error(400, "module and description must be non-empty");

    // The id, status and creation time are set here and cannot come from the client. The request's
    // strings are moved out, so request must not be read after this.
    Task task {
        .id = Uuid::random().text(),
        .module = std::move(request->module),
        .description = std::move(request->description),
        .status = TaskStatus::queued,
        .createdAt = time::Clock::now(),
        .branch = std::move(request->branch),
        .priority = request->priority,
    };
    // From here on the task is in the queue. The result of the dispatch that follows is discarded,
    // so a failed dispatch still answers 200 for a task that was accepted.
    if (auto enqueued = foreman->enqueue(task); !enqueued)
        return storeError(services, enqueued.error());
    (void)foreman->dispatch();
    // Reads the task again because the dispatch may have changed its status or start time.
    auto stored = foreman->task(task.id);
    // The first test covers a failed read, the second a read that found no row. In either case the
    // local copy answers, still marked queued.
    return RouteResponse::ok(taskDTO(stored && *stored ? **stored : task));
}

RouteResponse foremanGetTaskResponse(std::string_view id, const ForemanRouteServices& services)
{
    // Tested before the foreman is opened, so an empty id gets a 400 even when the store is
    // unavailable.
    if (id.empty())
        return RouteResponse::error(400, "missing task id");
    const auto foreman = services.openForeman();
    if (!foreman) {
        if (services.harness && services.harness->healthyInstanceCount() > 0)
            return services.harness->readTask(id);
        return foremanUnavailable(services, "local_backend_unreachable");
    }
    auto found = foreman->task(id);
    // The result has two layers: an error means the lookup failed and goes to storeError, while a
    // success holding nothing means no such task and gives the 404 below.
    if (!found)
        return storeError(services, found.error());
    if (!*found)
        return RouteResponse::notFound();
    return RouteResponse::ok(taskDTO(**found));
}

RouteResponse foremanListTasksResponse(const ForemanRouteServices& services, std::optional<std::string_view> statusFilter)
{
    const auto foreman = services.openForeman();
    // Unlike create and read by id, the list and stats routes do not turn to the harness; without
    // a foreman they answer 503.
    if (!foreman)
        return foremanUnavailable(services, "Foreman unavailable");
    auto list = handleListTasks(*foreman, statusFilter);
    if (!list)
        return storeError(services, list.error());
    return RouteResponse::ok(std::move(*list));
}

RouteResponse foremanStatsResponse(const ForemanRouteServices& services)
{
    const auto foreman = services.openForeman();
    if (!foreman)
        return foremanUnavailable(services, "Foreman unavailable");
    auto stats = handleStats(*foreman);
    if (!stats)
        return storeError(services, stats.error());
    return RouteResponse::ok(std::move(*stats));
}

} // namespace kiv::foreman
