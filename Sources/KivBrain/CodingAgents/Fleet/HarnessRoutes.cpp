#include "KivBrain/CodingAgents/Fleet/HarnessRoutes.h"

#include "KivBase/Hash.h"
#include <fmt/format.h>
#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivBrain/Gateway/GatewayAuth.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruLoadBalancer.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTaskQueue.h"
#include "KivText/Text.h"

#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace kiv::brain {

std::string InstanceSecrets::issue(const std::string& instanceID)
{
    std::array<unsigned char, 32> bytes {};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        std::abort(); // no randomness source: no secret may be handed out
    auto secret = base::hexEncode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    std::lock_guard lock(m_mutex);
    m_secrets[instanceID] = secret;
    return secret;
}

void InstanceSecrets::forget(std::string_view instanceID)
{
    std::lock_guard lock(m_mutex);
    if (auto found = m_secrets.find(instanceID); found != m_secrets.end())
        m_secrets.erase(found);
}

bool InstanceSecrets::matches(std::string_view instanceID, const std::optional<std::string>& secret) const
{
    if (!secret)
        return false;
    std::lock_guard lock(m_mutex);
    auto found = m_secrets.find(instanceID);
    return found != m_secrets.end() && constantTimeEquals(found->second, *secret);
}

bool InstanceSecrets::knows(std::string_view instanceID) const
{
    std::lock_guard lock(m_mutex);
    return m_secrets.contains(instanceID);
}

namespace harnessroutes {

namespace {

using Json = nlohmann::json;

HarnessAnswer error(int status, std::string_view message)
{
    return { status, Json { { "error", std::string(message) } } };
}

std::optional<Json> bodyObjectIfAny(std::string_view body)
{
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return std::move(*parsed);
}

bool isCallerAgentID(std::string_view id)
{
    return id.size() <= 64 && std::ranges::all_of(id, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::string timestamp(CCTask::TimePoint moment)
{
    return time::iso8601(moment);
}

void putIfSet(Json& object, const char* key, const std::optional<std::string>& value)
{
    if (value)
        object[key] = *value;
}

Json pendingItem(const CCTask& task)
{
    Json item { { "id", task.id }, { "prompt", task.prompt }, { "priority", task.priority }, { "caller_agent", task.callerAgentID },
        { "created_at", timestamp(task.createdAt) } };
    putIfSet(item, "conversation_context", task.conversationContext);
    putIfSet(item, "working_directory", task.workingDirectory);
    putIfSet(item, "artifact_path", task.artifactPath);
    return item;
}

Json claimAnswer(const CCTask& task)
{
    Json answer { { "id", task.id }, { "prompt", task.prompt }, { "state", std::string(rawText(task.state)) } };
    putIfSet(answer, "conversation_context", task.conversationContext);
    putIfSet(answer, "working_directory", task.workingDirectory);
    putIfSet(answer, "artifact_path", task.artifactPath);
    return answer;
}

Json statusAnswer(const CCTask& task)
{
    Json answer { { "id", task.id }, { "state", std::string(rawText(task.state)) }, { "prompt", task.prompt },
        { "caller_agent", task.callerAgentID }, { "created_at", timestamp(task.createdAt) } };
    putIfSet(answer, "result", task.result);
    putIfSet(answer, "error", task.error);
    if (task.claimedAt)
        answer["claimed_at"] = timestamp(*task.claimedAt);
    if (task.completedAt)
        answer["completed_at"] = timestamp(*task.completedAt);
    putIfSet(answer, "artifact_path", task.artifactPath);
    return answer;
}

// The first failing rule of the enqueue validation, in the order callers see.
std::optional<HarnessAnswer> enqueueRejection(const Json& body)
{
    const auto* prompt = json::findString(body, "prompt");
    if (!prompt || prompt->empty())
        return error(400, "prompt is required");
    if (prompt->size() > maxPromptBytes)
        return error(413, "prompt exceeds 262144-byte cap");
    if (const auto* context = json::findString(body, "conversation_context"); context && context->size() > maxPromptBytes)
        return error(413, "conversation_context exceeds 262144-byte cap");
    if (const auto* folder = json::findString(body, "working_directory")) {
        if (folder->size() > maxWorkingDirectoryBytes)
            return error(413, "working_directory exceeds 1 KB cap");
        if (!folder->empty() && !folder->starts_with('/'))
            return error(400, "working_directory must be an absolute path");
        if (folder->find('\0') != std::string::npos)
            return error(400, "working_directory contains NUL byte");
    }
    if (const auto* caller = json::findString(body, "caller_agent"); caller && !isCallerAgentID(*caller))
        return error(400, R"(caller_agent must match [A-Za-z0-9_\-]{1,64})");
    return std::nullopt;
}

// An id registered anywhere (over HTTP or in-process) answers only to its
// own secret; an id nobody holds has nothing to guard.
bool mayActFor(std::string_view instanceID, const std::optional<std::string>& secret, const HarnessRouteServices& services)
{
    bool held = services.secrets->knows(instanceID) || services.balancer->instanceByID(instanceID);
    return !held || services.secrets->matches(instanceID, secret);
}

std::optional<std::vector<std::string>> stringArray(const Json& body, std::string_view key)
{
    auto found = json::array(body, key);
    if (!found)
        return std::nullopt;
    std::vector<std::string> items;
    for (const auto& item : **found) {
        if (!item.is_string())
            return std::nullopt;
        items.push_back(item.get<std::string>());
    }
    return items;
}

} // namespace

std::string extractCCTaskID(std::string_view path, std::string_view suffix)
{
    if (path.size() < tasksPrefix.size())
        return {};
    auto rest = path.substr(tasksPrefix.size());
    if (!rest.ends_with(suffix))
        return {};
    rest.remove_suffix(suffix.size());
    return std::string(rest);
}

std::optional<std::string> instanceIDFromQuery(std::string_view target)
{
    auto mark = target.find('?');
    if (mark == std::string_view::npos)
        return std::nullopt;
    auto query = target.substr(mark + 1);
    while (!query.empty()) {
        auto end = std::min(query.find('&'), query.size());
        auto piece = query.substr(0, end);
        query.remove_prefix(std::min(end + 1, query.size()));
        auto equals = piece.find('=');
        if (equals == std::string_view::npos || piece.substr(0, equals) != "instance_id" || equals + 1 == piece.size())
            continue;
        return std::string(piece.substr(equals + 1));
    }
    return std::nullopt;
}

HarnessAnswer handleEnqueueTask(std::string_view bodyBytes, const HarnessRouteServices& services)
{
    auto body = bodyObjectIfAny(bodyBytes);
    if (!body)
        return error(400, "Invalid JSON body");
    if (auto rejection = enqueueRejection(*body))
        return *rejection;
    ZuraziruTaskQueue::EnqueueRequest request {
        .prompt = *json::findString(*body, "prompt"),
        .conversationContext = json::stringIfPresent(*body, "conversation_context"),
        .conversationID = json::stringIfPresent(*body, "conversation_id").value_or(Uuid::random().text()),
        .callerAgentID = json::stringIfPresent(*body, "caller_agent").value_or("unknown"),
        .priority = json::integerIfPresent(*body, "priority").value_or(0),
        .workingDirectory = json::stringIfPresent(*body, "working_directory"),
        .assignedInstanceID = std::nullopt,
        // Whatever arrives over HTTP runs with the permission checks on.
        .origin = TaskOrigin::remote,
    };
    // A phone's prompt reaches the desktop's chat with its result, from the
    // worker that runs it.
    auto task = services.queue->enqueue(std::move(request));
    if (!task)
        return error(503, task.error().message);
    return { 201,
        Json { { "id", task->id }, { "state", "pending" }, { "created_at", timestamp(task->createdAt) },
            { "artifact_path", task->artifactPath.value_or("") } } };
}

Json handlePendingTasks(const std::optional<std::string>& instanceID, const std::optional<std::string>& secret, const HarnessRouteServices& services)
{
    if (instanceID && services.secrets->matches(*instanceID, secret))
        services.queue->instanceHeartbeat(*instanceID);
    auto tasks = Json::array();
    auto asked = instanceID ? std::optional<std::string_view>(*instanceID) : std::nullopt;
    for (const auto& task : services.queue->pendingTasks(asked, ZuraziruTaskQueue::Asking::unproven))
        tasks.push_back(pendingItem(task));
    auto count = tasks.size();
    return Json { { "tasks", std::move(tasks) }, { "count", count } };
}

HarnessAnswer handleClaimTask(const std::string& taskID, std::string_view bodyBytes, const std::optional<std::string>& queryInstanceID,
    const std::optional<std::string>& secret, const HarnessRouteServices& services)
{
    auto body = bodyObjectIfAny(bodyBytes);
    auto instanceID = body ? json::stringIfPresent(*body, "instance_id") : std::nullopt;
    if (!instanceID)
        instanceID = queryInstanceID;
    auto secretsHeld = services.secrets->holdRegistrations();
    if (instanceID && !services.secrets->matches(*instanceID, secret))
        return error(403, "Instance secret does not match");
    if (auto claimed = services.queue->claim(taskID, instanceID ? std::optional<std::string_view>(*instanceID) : std::nullopt))
        return { 200, claimAnswer(*claimed) };
    auto existing = services.queue->task(taskID);
    if (!existing)
        return error(404, "Task not found");
    return error(409, fmt::format("Task already {}", rawText(existing->state)));
}

HarnessAnswer handleSubmitResult(const std::string& taskID, std::string_view bodyBytes, const std::optional<std::string>& secret,
    const HarnessRouteServices& services, const ExchangeSink& processExchange)
{
    auto body = bodyObjectIfAny(bodyBytes);
    if (!body)
        return error(400, "Invalid JSON body");
    auto before = services.queue->task(taskID);
    if (!before)
        return error(404, "Task not found");
    // Only the instance that claimed the task may finish it, once.
    if (before->state != TaskState::claimed)
        return error(409, before->state == TaskState::pending ? "Task is not claimed" : fmt::format("Task already {}", rawText(before->state)));
    auto result = json::stringIfPresent(*body, "result").value_or("");
    bool success = json::booleanIfPresent(*body, "success").value_or(true);
    {
        // Held until the task is finished: a secret replaced in between
        // has released the claim, so the old secret finishes nothing.
        auto secretsHeld = services.secrets->holdRegistrations();
        if (!before->claimedByInstanceID || !services.secrets->matches(*before->claimedByInstanceID, secret))
            return error(403, "Task claimed by another instance");
        if (!services.queue->finishClaimed(taskID, *before->claimedByInstanceID, success ? TaskState::completed : TaskState::failed, result)) {
            auto now = services.queue->task(taskID);
            return error(409, fmt::format("Task already {}", now ? rawText(now->state) : "gone"));
        }
    }
    if (!success)
        return { 200, Json { { "ok", true }, { "state", "failed" } } };
    if (!before->prompt.empty() && !result.empty() && processExchange) {
        auto model = json::stringIfPresent(*body, "model");
        if (!model)
            model = before->claimedByInstanceID;
        processExchange(before->prompt, result, model.value_or("harness"));
    }
    return { 200, Json { { "ok", true }, { "state", "completed" } } };
}

HarnessAnswer handleGetTaskStatus(const std::string& taskID, const HarnessRouteServices& services)
{
    auto task = services.queue->task(taskID);
    if (!task)
        return error(404, "Task not found");
    return { 200, statusAnswer(*task) };
}

HarnessAnswer handleRegisterInstance(std::string_view bodyBytes, const std::optional<std::string>& secret, const HarnessRouteServices& services)
{
    auto body = bodyObjectIfAny(bodyBytes);
    if (!body)
        return error(400, "Invalid JSON body");
    std::optional<std::string> pane;
    if (auto given = json::stringIfPresent(*body, "tmux_pane")) {
        auto trimmed = text::trimmedWhitespace(*given);
        if (!trimmed.empty())
            pane = std::move(trimmed);
    }
    auto id = json::stringIfPresent(*body, "instance_id");
    auto registering = services.secrets->holdRegistrations();
    if (id && !mayActFor(*id, secret, services))
        return error(403, "Instance already registered: re-registering it needs its current instance secret");
    auto registered = services.balancer->registerInstance({
        .id = std::move(id),
        .name = json::stringIfPresent(*body, "name").value_or("CC-Instance"),
        .host = json::stringIfPresent(*body, "host").value_or("127.0.0.1"),
        .port = json::integerIfPresent(*body, "port").value_or(7777),
        .capabilities = stringArray(*body, "capabilities").value_or(std::vector<std::string> { "general" }),
        .tmuxPane = std::move(pane),
    });
    if (!registered)
        return error(400, registered.error().message);
    // The work the id's earlier holder claimed is not the new holder's.
    services.queue->releaseClaims(registered->id);
    return { 201,
        Json { { "instance_id", registered->id }, { "name", registered->name }, { "status", "registered" },
            { "instance_secret", services.secrets->issue(registered->id) } } };
}

HarnessAnswer handleUnregisterInstance(std::string_view instanceID, const std::optional<std::string>& secret, const HarnessRouteServices& services)
{
    auto registering = services.secrets->holdRegistrations();
    if (!mayActFor(instanceID, secret, services))
        return error(403, "Instance secret does not match");
    services.balancer->unregister(instanceID);
    services.secrets->forget(instanceID);
    services.queue->releaseClaims(instanceID);
    return { 200, Json { { "ok", true }, { "status", "unregistered" } } };
}

HarnessAnswer handleInstanceHeartbeat(std::string_view instanceID, const std::optional<std::string>& secret, const HarnessRouteServices& services)
{
    if (!mayActFor(instanceID, secret, services))
        return error(403, "Instance secret does not match");
    services.queue->instanceHeartbeat(instanceID);
    return { 200, Json { { "ok", true } } };
}

HarnessAnswer handleSetStrategy(std::string_view bodyBytes, const HarnessRouteServices& services)
{
    auto body = bodyObjectIfAny(bodyBytes);
    auto name = body ? json::stringIfPresent(*body, "strategy") : std::nullopt;
    auto strategy = name ? routingStrategyNamed(*name) : std::nullopt;
    if (!strategy)
        return error(400, "Invalid strategy. Use: round_robin, least_busy, task_type");
    services.balancer->setStrategy(*strategy);
    return { 200, Json { { "strategy", *name }, { "status", "updated" } } };
}

} // namespace harnessroutes

} // namespace kiv::brain
