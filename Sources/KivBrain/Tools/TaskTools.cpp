/*
 * Offers three task tools to the model as one family and turns each call into a call on a shared
 * TaskQueueTool. A call passes through the family's handler into run, which reads the arguments
 * through TextArguments, takes the acting agent from ChatAgentScope and, for a new task, checks
 * the assignee before anything is queued. Refusals travel as plain text opening with a cross, and
 * only the handler turns them into errors, so a new refusal must keep that opening.
 */
#include "KivBrain/Tools/TaskTools.h"

#include "KivAutonomy/Goals/GoalPlanning.h"
#include "KivAutonomy/TaskQueueTool.h"
#include "KivBase/ToolDefinition.h"
#include "KivBrain/Agents/AgentRegistry.h"
#include "KivBrain/Agents/BuiltInAgents.h"
#include "KivBrain/Tools/ChatAgentScope.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace kiv::brain {

namespace {

using autonomy::TaskQueueTool;

constexpr std::string_view kDefaultAssignee = autonomy::TaskQueueTool::kDefaultAssignee;
constexpr std::string_view kDefaultPriority = "normal";
constexpr std::string_view kDefaultFilter = "all";

// Finds the definition whose function name equals `name`, or null when none does. The pointer is
// borrowed from TaskQueueTool, so the caller must not free it.
const nlohmann::json* wrappedDefinition(std::string_view name)
{
    for (const auto* wrapped :
        { &TaskQueueTool::createTaskToolDefinition(), &TaskQueueTool::listTasksToolDefinition(), &TaskQueueTool::completeTaskToolDefinition() }) {
        // Compared as text: comparing the JSON value itself trips a false
        // array-bounds warning of g++ 12 at -O3.
        const auto& declared = (*wrapped)["function"]["name"];
        // get_ref throws on a value that is not a string, so the type is tested first.
        if (declared.is_string() && declared.get_ref<const std::string&>() == name)
            return wrapped;
    }
    return nullptr;
}

// A text argument; another kind of value is an error rather than a default.
struct TextArguments {
    const ToolArguments& args;
    std::string tool;
    std::string problem {};

    std::optional<std::string> optional(std::string_view key)
    {
        auto found = args.find(std::string(key));
        // An explicit null counts as not given, so a default can still apply.
        if (found == args.end() || found->second.is_null())
            return std::nullopt;
        if (!found->second.is_string()) {
            problem = problem.empty() ? fmt::format("❌ {}: \"{}\" must be a text.", tool, key) : problem;
            return std::nullopt;
        }
        return found->second.get<std::string>();
    }
    std::string required(std::string_view key)
    {
        auto value = optional(key);
        // A member of the wrong type has already set its own message in optional, and that one is
        // kept: a title of 5 reports "must be a text", not "is required". An empty text counts as
        // given.
        if (!value && problem.empty())
            problem = fmt::format("❌ {}: \"{}\" is required.", tool, key);
        return value.value_or("");
    }
    std::string orDefault(std::string_view key, std::string_view fallback) { return optional(key).value_or(std::string(fallback)); }
};

// Every agent a task can be queued for, ascending: the registry's agents of
// every kind, the built-in ones, the default assignee and the personas the
// goal planner gives steps to, the goal engine, and the caller itself.
std::vector<std::string> assignableAgents(const AgentRegistry* agents, const std::string& caller)
{
    std::vector<std::string> names { std::string(kDefaultAssignee), std::string(TaskQueueTool::kGoalEngineAgent), caller };
    for (auto id : builtInAgentIDs)
        names.emplace_back(id);
    for (auto persona : autonomy::plannerPersonas())
        names.emplace_back(persona);
    // The registry may be null; the fixed names and the caller then remain assignable.
    if (agents)
        for (auto kind : allAgentKinds)
            for (const auto& persona : agents->all(kind))
                names.push_back(persona.id);
    // unique drops only neighbouring duplicates, such as a caller that is also a built-in agent,
    // and unknownAssignee searches this list by bisection. Both need the sort.
    std::ranges::sort(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// A task for an agent none of them knows would wait for ever.
std::optional<std::string> unknownAssignee(const std::string& assignee, const AgentRegistry* agents, const std::string& caller)
{
    if (agents && agents->has(assignee))
        return std::nullopt;
    auto known = assignableAgents(agents, caller);
    if (std::ranges::binary_search(known, assignee))
        return std::nullopt;
    return fmt::format("❌ create_task: no agent named \"{}\" exists, so nothing would ever take the task; nothing was queued. Assign it to one "
                       "of the agents here ({}), which GET /v1/agents and the Agents app list with their names, or leave assigned_to out "
                       "to give it to {}.",
        assignee, fmt::join(known, ", "), kDefaultAssignee);
}

std::string run(TaskQueueTool& tool, const AgentRegistry* agents, const std::string& name, const ToolArguments& args)
{
    TextArguments read { args, name };
    const std::string agent = ChatAgentScope::currentAgent();
    if (name == "create_task") {
        auto title = read.required("title");
        auto description = read.required("description");
        auto assignee = read.orDefault("assigned_to", kDefaultAssignee);
        auto priority = read.orDefault("priority", kDefaultPriority);
        // Must come before the queueing: an assigned_to of 7 has by now been read as the default
        // assignee, and only the recorded problem stops the task from going there.
        if (!read.problem.empty())
            return read.problem;
        if (auto unknown = unknownAssignee(assignee, agents, agent))
            return *unknown;
        return tool.createTask(title, description, assignee, agent, priority);
    }
    if (name == "list_tasks") {
        auto filter = read.orDefault("filter", kDefaultFilter);
        auto assignee = read.optional("assigned_to");
        return read.problem.empty() ? tool.listTasks(filter, assignee, agent) : read.problem;
    }
    if (name == "complete_task") {
        auto id = read.required("task_id");
        auto result = read.required("result");
        return read.problem.empty() ? tool.completeTask(id, result, agent) : read.problem;
    }
    return "❌ Unknown task tool: " + name;
}

} // namespace

ToolFamily taskToolFamily(std::shared_ptr<autonomy::TaskQueue> queue, std::shared_ptr<const AgentRegistry> agents)
{
    auto tool = std::make_shared<TaskQueueTool>(std::move(queue));
    return { { "create_task", "list_tasks", "complete_task" },
        [](const std::string& name) -> std::optional<nlohmann::json> {
            const auto* wrapped = wrappedDefinition(name);
            return wrapped ? base::flatToolDefinition(*wrapped) : std::nullopt;
        },
        [tool, agents = std::move(agents)](const std::string& name, const ToolArguments& args) -> Expected<std::string> {
            // The task tools open every refusal with a cross.
            auto answer = run(*tool, agents.get(), name, args);
            // The escape is the same cross the messages above are written with. The test covers
            // whatever text the tool returns, so a successful answer must not begin with it.
            if (answer.starts_with("\u274C"))
                return fail(std::move(answer));
            return answer;
        },
        true };
}

} // namespace kiv::brain
