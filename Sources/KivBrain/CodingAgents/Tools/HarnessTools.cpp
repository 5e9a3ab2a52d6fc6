/*
 * Gives a model three tools: one queues a coding task, one reads a task's state, and one queues a
 * task and waits for its outcome. Calls arrive through the family's lookup by name, and both
 * queueing tools check the routing setting and then the prompt before they reach the shared queue.
 * Missing arguments and disabled routing come back as ordinary answers holding an error object. A
 * failed task, or a wait that ends with the work still under way, comes back as a failed call
 * instead.
 */
#include "KivBrain/CodingAgents/Tools/HarnessTools.h"

#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivBrain/CodingAgents/CodingAgentSettings.h"
#include "KivBrain/CodingAgents/Tools/HarnessToolKit.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruLoadBalancer.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTaskQueue.h"
#include "KivBrain/Tools/ToolCallScope.h"
#include "KivImmune/ImmuneBus.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace kiv::brain {

namespace {

using Json = nlohmann::json;

const Json& enqueueDefinition()
{
    // Built on the first call and kept for the rest of the program, with the language ensuring a
    // single initialisation even when threads race. The family takes its own copy.
    static const Json definition = harnessToolDefinition("harness_enqueue",
        "Hand a coding / creative task off to the Zuraziru queue so the user's configured external coding agent can pick it up and run it. "
        "Use this when the user asks for a substantial change to the codebase, a long-running refactor, or anything that benefits from the "
        "worker's ability to read+edit+run files. Returns immediately with a task_id; poll `harness_status` to retrieve the result.",
        Json {
            { "prompt", harnessToolProperty("string", "The instruction for the worker. Be explicit — the worker sees only this string plus optional conversation_context.") },
            { "instruction", harnessToolProperty("string", "The same as prompt, for callers that name it so; prompt wins when both are given.") },
            { "working_directory", harnessToolProperty("string", "Optional absolute path the worker should cd into before running. Defaults to the worker's own cwd.") },
            { "conversation_context", harnessToolProperty("string", "Optional prior-turn excerpt the worker may need (e.g. an error message the user pasted earlier).") },
            { "conversation_id", harnessToolProperty("string", "Optional id of the conversation the task belongs to. A new one when omitted.") },
            { "priority", harnessToolProperty("integer", "Optional priority (higher first). Default 0.") },
            { "caller_agent", harnessToolProperty("string", "Optional agent id reporting itself. Defaults to \"agent\".") },
        },
        // Neither is marked required: either one does, which no schema
        // can say, and the tool answers a call with neither itself.
        {});
    return definition;
}

const Json& statusDefinition()
{
    // Marking task_id as required only informs the model; execStatus still checks that it is
    // there.
    static const Json definition = harnessToolDefinition("harness_status",
        "Check the state of a previously enqueued harness task. Returns state (pending|claimed|completed|failed) and the result text once completed.",
        Json { { "task_id", harnessToolProperty("string", "The id returned by harness_enqueue.") } }, { "task_id" });
    return definition;
}

const Json& runAndWaitDefinition()
{
    // The timeout text repeats the values of defaultWaitSeconds, minWaitSeconds and
    // maxWaitSeconds, so a change to those constants has to be made here as well.
    static const Json definition = harnessToolDefinition("harness_run_and_wait",
        "Delegate a coding or file-editing task to the Zuraziru worker and wait for the result. Use ONLY for substantial coding work: "
        "multi-file edits, refactors, builds, git operations. DO NOT use this to run shell commands or scripts — use `execute_shell` for that "
        "instead. The `prompt` parameter describes what the external coding agent should build or change, not a shell command to execute.",
        Json {
            { "prompt", harnessToolProperty("string", "The instruction for the worker. Be explicit and self-contained — the worker only sees this string plus optional conversation_context, not the surrounding chat.") },
            { "instruction", harnessToolProperty("string", "The same as prompt, for callers that name it so; prompt wins when both are given.") },
            { "working_directory", harnessToolProperty("string", "Optional absolute path the worker should cd into. Defaults to the worker's own cwd (typically the Kiv repo).") },
            { "conversation_context", harnessToolProperty("string", "Optional prior-turn excerpt the worker may need (e.g. an error message the user pasted earlier in the chat).") },
            { "timeout_seconds", harnessToolProperty("integer", "Optional wait window in seconds. Default 600, clamped to [30, 3600]. This is only the caller wait window; the worker task keeps running when the window elapses.") },
            { "caller_agent", harnessToolProperty("string", "Optional agent id reporting itself. Defaults to \"agent\".") },
        },
        // Neither is marked required: either one does, which no schema
        // can say, and the tool answers a call with neither itself.
        {});
    return definition;
}

// Reads a whole number leniently, since a model may send 5.0 where 5 is meant. Both give 5, while
// 5.5, the string "5" and a missing key give nothing, leaving the default to the caller.
std::optional<std::int64_t> integerArgument(const ToolArguments& args, std::string_view key)
{
    auto found = args.find(std::string(key));
    if (found == args.end())
        return std::nullopt;
    const auto& value = found->second;
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double number = value.get<double>();
        // The bound sits just under the largest 64-bit integer, about 9.22e18, because casting a
        // double beyond that range is undefined. Infinity and NaN are turned away first.
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.2e18)
            return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

// "prompt" when it is a string, else "instruction"; trimmed.
std::string promptOf(const ToolArguments& args)
{
    // The fallback depends on the type of "prompt", not on its content: a blank string still wins
    // over "instruction", trims to nothing and is then refused by the caller.
    auto prompt = json::stringIfPresent(args, "prompt");
    if (!prompt)
        prompt = json::stringIfPresent(args, "instruction");
    return text::trimmedWhitespace(prompt.value_or(""));
}

} // namespace


HarnessTools::HarnessTools(Services services)
    : m_services(std::move(services))
{
}

ToolFamily HarnessTools::family(std::shared_ptr<const HarnessTools> tools)
{
    // The order here is the order in which the tool names are listed. execEnqueue and unknownTool
    // return a plain string, which becomes a successful Expected, so neither can report a failed
    // call; the other two can.
    return harnessToolFamily<HarnessTools>(std::move(tools),
        {
            { "harness_enqueue", enqueueDefinition(), &HarnessTools::execEnqueue },
            { "harness_status", statusDefinition(), &HarnessTools::execStatus },
            { "harness_run_and_wait", runAndWaitDefinition(), &HarnessTools::execRunAndWait },
        },
        &HarnessTools::unknownTool);
}

bool HarnessTools::routingOn() const
{
    // Asked anew on each call, with no copy kept here.
    return m_services.settings.boolForKey(routeToCCKey);
}

bool HarnessTools::workerAvailable() const
{
    return m_services.balancer->instanceCount().healthy >= 1;
}

bool HarnessTools::zuraziruReady() const
{
    // The settings come first, so the balancer is not consulted while routing is off. The queueing
    // tools themselves check only routingOn(), and so reach the queue without asking whether a
    // healthy worker is registered.
    if (m_services.settings.boolForKey(iosKillSwitchSettingKey) || !routingOn())
        return false;
    return workerAvailable();
}

std::int64_t HarnessTools::waitWindowOf(const ToolArguments& args)
{
    // The default is filled in before clamping. A missing value or 45.5 gives 600, 5 is raised to
    // 30, and 7200 is lowered to 3600.
    return std::clamp(integerArgument(args, "timeout_seconds").value_or(defaultWaitSeconds), minWaitSeconds, maxWaitSeconds);
}

std::string HarnessTools::execEnqueue(const ToolArguments& args) const
{
    if (!routingOn())
        return harnessToolError(routingOffText);
    auto prompt = promptOf(args);
    if (prompt.empty())
        return harnessToolError("prompt is required");
    // Designated initialisers must follow the order in which the fields are declared. With only "
    // fix it " as prompt, the task carries "fix it", a fresh conversation id, caller "agent" and
    // priority 0.
    auto task = m_services.queue->enqueue({
        .prompt = std::move(prompt),
        .conversationContext = json::stringIfPresent(args, "conversation_context"),
        .conversationID = json::stringIfPresent(args, "conversation_id").value_or(Uuid::random().text()),
        .callerAgentID = json::stringIfPresent(args, "caller_agent").value_or("agent"),
        .priority = integerArgument(args, "priority").value_or(0),
        .workingDirectory = json::stringIfPresent(args, "working_directory"),
        .queuedBy = ToolCallScope::currentTask(),
    });
    if (!task)
        return harnessToolError(task.error().message);
    // The state is a literal, not read from the task: it describes the moment of queueing, and
    // harness_status tells what has happened since.
    return harnessToolJSON(Json { { "created_at", time::iso8601(task->createdAt) }, { "state", "pending" }, { "task_id", task->id } });
}

Expected<std::string> HarnessTools::execStatus(const ToolArguments& args) const
{
    auto taskID = json::stringIfPresent(args, "task_id");
    // A task_id that is absent, not a string or empty gets the same answer, and the queue is not
    // asked.
    if (!taskID || taskID->empty())
        return harnessToolError("task_id is required");
    auto task = m_services.queue->task(*taskID);
    if (!task)
        return harnessToolError("task not found");
    // These four fields are in every status. The ones below are added only when the task has them,
    // so a reader must treat a missing key as "not set", not as an empty value.
    Json status { { "task_id", task->id }, { "state", std::string(rawText(task->state)) }, { "prompt", task->prompt },
        { "created_at", time::iso8601(task->createdAt) } };
    if (task->result)
        status["result"] = *task->result;
    if (task->error) {
        // The stored error is one value that splits into a cause, a next step and whatever the
        // agent had produced. The partial output is left out when empty, while the other two are
        // written regardless.
        auto failure = agentfailure::parts(*task->error);
        status["error"] = failure.cause;
        status["next_step"] = failure.nextStep;
        if (!failure.partial.empty())
            status["partial"] = failure.partial;
    }
    if (task->claimedAt)
        status["claimed_at"] = time::iso8601(*task->claimedAt);
    if (task->completedAt)
        status["completed_at"] = time::iso8601(*task->completedAt);
    if (task->artifactPath)
        status["artifact_path"] = *task->artifactPath;
    // A task that failed is a failed call, its cause and next step in the status.
    if (task->state == TaskState::failed)
        return fail(harnessToolJSON(status));
    return harnessToolJSON(status);
}

Expected<std::string> HarnessTools::execRunAndWait(const ToolArguments& args) const
{
    // These checks belong here because runAndWait() makes none of its own.
    if (!routingOn())
        return harnessToolError(routingOffText);
    auto prompt = promptOf(args);
    if (prompt.empty())
        return harnessToolError("prompt is required");
    // The priority is fixed at 0, as this tool offers no such argument, and the wait is clamped
    // before it is handed on.
    auto outcome = runAndWait(std::move(prompt), json::stringIfPresent(args, "caller_agent").value_or("agent"),
        json::stringIfPresent(args, "conversation_context"), json::stringIfPresent(args, "working_directory"), 0, waitWindowOf(args));
    // One handler for each kind of outcome. The agent's answer is passed on as it stands, not
    // wrapped in JSON as the other tools' results are.
    return outcome.match([](const std::string& answer) -> Expected<std::string> { return answer; },
        [](const AgentFailure& failure) -> Expected<std::string> { return fail(failureText(failure)); },
        // Not done yet: a failed call, so no caller takes the notice for the agent's answer.
        [](const HarnessOutcome::UnderWay& underWay) -> Expected<std::string> { return fail(underWay.sentence()); });
}

std::string HarnessTools::failureText(const AgentFailure& failure)
{
    // The partial output goes last, after a blank line and its own heading, so the reader can tell
    // the cause from the agent's unfinished words.
    auto said = "The coding agent failed: " + failure.sentence();
    if (!failure.partial.empty())
        said += fmt::format("\n\nWhat it had said before it stopped:\n{}", failure.partial);
    return said;
}

HarnessOutcome HarnessTools::runAndWait(std::string prompt, std::string callerAgentID, std::optional<std::string> conversationContext,
    std::optional<std::string> workingDirectory, std::int64_t priority, std::int64_t timeoutSeconds) const
{
    // The timeout is passed on unclamped, so callers other than the tool choose their own window.
    // A new conversation id is made for each run, so separate runs are not tied to one
    // conversation.
    return m_services.queue->enqueueAndWait({
        .prompt = std::move(prompt),
        .conversationContext = std::move(conversationContext),
        .conversationID = Uuid::random().text(),
        .callerAgentID = std::move(callerAgentID),
        .priority = priority,
        .workingDirectory = std::move(workingDirectory),
        .timeoutSeconds = timeoutSeconds,
        .queuedBy = ToolCallScope::currentTask(),
    });
}

std::string HarnessTools::unknownTool(const std::string& name) const
{
    auto message = fmt::format("Unknown harness tool: {}", name);
    // The bus is optional and not owned, so whoever sets it must keep it alive as long as these
    // tools. The message is returned after publishing, so it must not be moved into the call.
    if (m_services.immuneBus) {
        m_services.immuneBus->publish(immune::ImmuneSource::agent, immune::ImmuneSeverity::warn, "harness_tool_dispatch_failed", message,
            immune::ImmuneContext { { "site", "HarnessTools:34" }, { "tool_name", name } });
    }
    return message;
}

} // namespace kiv::brain
