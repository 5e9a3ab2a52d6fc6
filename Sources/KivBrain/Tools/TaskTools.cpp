#include "KivBrain/Tools/TaskTools.h"

#include "KivAutonomy/TaskQueueTool.h"
#include "KivBase/ToolDefinition.h"
#include "KivBrain/Tools/ChatAgentScope.h"

#include <fmt/format.h>

namespace kiv::brain {

namespace {

using autonomy::TaskQueueTool;

constexpr std::string_view kDefaultAssignee = "yarrick";
constexpr std::string_view kDefaultPriority = "normal";
constexpr std::string_view kDefaultFilter = "all";

const nlohmann::json* wrappedDefinition(std::string_view name)
{
    for (const auto* wrapped :
        { &TaskQueueTool::createTaskToolDefinition(), &TaskQueueTool::listTasksToolDefinition(), &TaskQueueTool::completeTaskToolDefinition() }) {
        // Compared as text: comparing the JSON value itself trips a false
        // array-bounds warning of g++ 12 at -O3.
        const auto& declared = (*wrapped)["function"]["name"];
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
        if (!value && problem.empty())
            problem = fmt::format("❌ {}: \"{}\" is required.", tool, key);
        return value.value_or("");
    }
    std::string orDefault(std::string_view key, std::string_view fallback) { return optional(key).value_or(std::string(fallback)); }
};

std::string run(TaskQueueTool& tool, const std::string& name, const ToolArguments& args)
{
    TextArguments read { args, name };
    const std::string agent = ChatAgentScope::currentAgent();
    if (name == "create_task") {
        auto title = read.required("title");
        auto description = read.required("description");
        auto assignee = read.orDefault("assigned_to", kDefaultAssignee);
        auto priority = read.orDefault("priority", kDefaultPriority);
        return read.problem.empty() ? tool.createTask(title, description, assignee, agent, priority) : read.problem;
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

ToolFamily taskToolFamily(std::shared_ptr<autonomy::TaskQueue> queue)
{
    auto tool = std::make_shared<TaskQueueTool>(std::move(queue));
    return { { "create_task", "list_tasks", "complete_task" },
        [](const std::string& name) -> std::optional<nlohmann::json> {
            const auto* wrapped = wrappedDefinition(name);
            return wrapped ? base::flatToolDefinition(*wrapped) : std::nullopt;
        },
        [tool](const std::string& name, const ToolArguments& args) -> Expected<std::string> {
            // The task tools open every refusal with a cross.
            auto answer = run(*tool, name, args);
            if (answer.starts_with("\u274C"))
                return fail(std::move(answer));
            return answer;
        },
        true };
}

} // namespace kiv::brain
