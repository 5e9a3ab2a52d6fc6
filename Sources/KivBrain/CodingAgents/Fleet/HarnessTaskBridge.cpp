#include "KivBrain/CodingAgents/Fleet/HarnessTaskBridge.h"

#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivBrain/Gateway/HTTPRequest.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruLoadBalancer.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTaskQueue.h"
#include "KivText/Text.h"

namespace kiv::brain {

namespace {

std::int64_t priorityOf(const json::Value& body)
{
    auto found = body.find("priority");
    if (found == body.end())
        return 0;
    if (found->is_number_integer())
        return found->get<std::int64_t>();
    if (!found->is_string())
        return 0;
    auto word = text::lowercased(found->get<std::string>());
    if (word == "high")
        return HarnessTaskBridge::highPriority;
    if (word == "low")
        return HarnessTaskBridge::lowPriority;
    return 0;
}

void putTwice(json::Value& object, std::string_view first, std::string_view second, const json::Value& value)
{
    object[std::string(first)] = value;
    object[std::string(second)] = value;
}

} // namespace

HarnessTaskBridge::HarnessTaskBridge(std::weak_ptr<ZuraziruTaskQueue> queue, std::weak_ptr<ZuraziruLoadBalancer> balancer)
    : m_queue(std::move(queue))
    , m_balancer(std::move(balancer))
{
}

int HarnessTaskBridge::healthyInstanceCount()
{
    auto balancer = m_balancer.lock();
    return balancer ? static_cast<int>(balancer->instanceCount().healthy) : 0;
}

foreman::RouteResponse HarnessTaskBridge::createTask(std::string_view body)
{
    auto queue = m_queue.lock();
    if (!queue)
        return foreman::RouteResponse::error(503, "local_backend_unreachable");
    // Loose by design: a body that is not an object reads as an empty one, a
    // member of the wrong type as absent.
    auto request = objectBody(body);
    auto description = text::trimmedWhitespace(json::stringIfPresent(request, "description").value_or(json::stringIfPresent(request, "prompt").value_or("")));
    if (description.empty())
        return foreman::RouteResponse::error(400, "description is required");
    auto module = json::stringIfPresent(request, "module").value_or("");
    auto priority = priorityOf(request);
    auto task = queue->enqueue({
        .prompt = module.empty() ? description : "[module: " + module + "] " + description,
        .conversationContext = std::nullopt,
        .conversationID = json::stringIfPresent(request, "conversation_id").value_or(Uuid::random().text()),
        .callerAgentID = json::stringIfPresent(request, "caller_agent").value_or(std::string(defaultCaller)),
        .priority = priority,
        .workingDirectory = std::nullopt,
        .assignedInstanceID = std::nullopt,
        .origin = TaskOrigin::remote,
    });
    if (!task)
        return foreman::RouteResponse::error(503, task.error().message);
    json::Value created { { "module", module }, { "description", description }, { "priority", priority } };
    putTwice(created, "id", "task_id", task->id);
    putTwice(created, "state", "status", rawText(task->state));
    putTwice(created, "createdAt", "created_at", time::iso8601(task->createdAt));
    return foreman::RouteResponse { 201, std::move(created) };
}

json::Value HarnessTaskBridge::readJSON(const CCTask& task)
{
    json::Value read {
        { "module", "" },
        { "description", task.prompt },
        { "prompt", task.prompt },
        { "priority", task.priority },
        { "caller_agent", task.callerAgentID },
    };
    putTwice(read, "id", "task_id", task.id);
    putTwice(read, "state", "status", rawText(task.state));
    putTwice(read, "createdAt", "created_at", time::iso8601(task.createdAt));
    if (task.result) {
        putTwice(read, "result", "stdout_tail", *task.result);
        read["stdoutTail"] = *task.result;
    }
    if (task.error)
        read["error"] = *task.error;
    if (task.claimedAt)
        putTwice(read, "claimed_at", "startedAt", time::iso8601(*task.claimedAt));
    if (task.completedAt)
        putTwice(read, "completed_at", "completedAt", time::iso8601(*task.completedAt));
    return read;
}

foreman::RouteResponse HarnessTaskBridge::readTask(std::string_view taskID)
{
    auto queue = m_queue.lock();
    auto task = queue ? queue->task(taskID) : std::nullopt;
    if (!task)
        return foreman::RouteResponse::notFound();
    return foreman::RouteResponse::ok(readJSON(*task));
}

} // namespace kiv::brain
