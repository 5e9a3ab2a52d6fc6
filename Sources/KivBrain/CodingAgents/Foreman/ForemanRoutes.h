#pragma once

#include "KivBase/Error.h"
#include "KivBase/Json.h"
#include "KivForeman/Foreman.h"
#include "KivSQLite/StoreRegistry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::immune {
class ImmuneBus;
}

namespace kiv::foreman {

// One answer of a foreman route, before it meets the wire. `body` absent is
// the gateway's canned "404 Not Found" with an empty body; otherwise it is
// written as JSON with content type "application/json". Error bodies are
// {"error": message}.
struct RouteResponse {
    int status { 200 };
    std::optional<json::Value> body;

    static RouteResponse ok(json::Value body);
    static RouteResponse error(int status, std::string_view message);
    static RouteResponse notFound();

    friend bool operator==(const RouteResponse&, const RouteResponse&) = default;
};

// The in-memory coding-agent queue that stands in when no foreman exists.
// It belongs to a later part of the brain; until it is there the routes get
// none and answer as if no instance were healthy.
class HarnessBridge {
public:
    virtual ~HarnessBridge() = default;
    virtual int healthyInstanceCount() = 0;
    // The queue's own create and read, answered in the foreman's vocabulary.
    virtual RouteResponse createTask(std::string_view body) = 0;
    virtual RouteResponse readTask(std::string_view taskID) = 0;
};

// What the handlers reach; any of them may be absent.
struct ForemanRouteServices {
    // Empty until foreman.db opens, which may be after another program let go of it.
    std::shared_ptr<const sqlite::StoreSlot<Foreman>> foreman {};
    immune::ImmuneBus* immuneBus { nullptr };
    HarnessBridge* harness { nullptr };
    // Why foreman.db cannot serve ({"error", "file", "cause", "fix"}), when
    // that is why there is no foreman: its routes answer it with 503.
    std::function<std::optional<json::Value>()> unservedStore {};

    std::shared_ptr<Foreman> openForeman() const { return foreman ? foreman->get() : nullptr; }
};

// Seconds since 2001-01-01 00:00:00 UTC, the dates of the JSON records.
double secondsSinceReferenceDate(time::TimePoint moment);

// {"id", "module", "description", "status", "createdAt", "priority"} plus
// each optional field the task has; absent ones are left out, never null.
json::Value taskDTO(const Task& task);
// Reads the DTO back: the always-present keys are required, the rest may
// be missing or null.
Expected<Task> taskFromDTO(const json::Value& dto);
// {"tasks": [...], "count": n}
json::Value taskListResponse(const std::vector<Task>& tasks);
// {"queued", "inProgress", "complete", "failed", "total"}; dispatched tasks
// count only towards the total.
json::Value statsResponse(const std::vector<Task>& tasks);

// A filter that is exactly a status text lists that status, highest
// priority first; anything else lists every task, oldest first.
Expected<json::Value> handleListTasks(Foreman& foreman, std::optional<std::string_view> statusFilter);
Expected<json::Value> handleStats(Foreman& foreman);

// POST /v1/foreman/tasks
RouteResponse foremanCreateTaskResponse(std::string_view body, const ForemanRouteServices& services);
// GET /v1/foreman/tasks/<id>; the id is everything after "/v1/foreman/tasks/".
RouteResponse foremanGetTaskResponse(std::string_view id, const ForemanRouteServices& services);
// GET /v1/foreman/tasks[?status=...]; the filter is the query's "status".
RouteResponse foremanListTasksResponse(const ForemanRouteServices& services, std::optional<std::string_view> statusFilter);
// GET /v1/foreman/stats
RouteResponse foremanStatsResponse(const ForemanRouteServices& services);

} // namespace kiv::foreman
