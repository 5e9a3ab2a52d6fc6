/*
 * Maps a tool name and its JSON arguments to one typed GitWorkflowTools call and hands back that
 * call's text. The helpers read each argument by kind and supply a default when it is missing or
 * of another kind, so the operations themselves answer for an empty directory or file list. Names
 * and definitions both come from GitWorkflowTools::allDefinitions(), but execute() compares names
 * by hand, so a new tool needs a branch there too.
 */
#include "KivShell/GitToolCalls.h"

#include "KivBase/Json.h"
#include "KivBase/ToolDefinition.h"

#include <algorithm>
#include <limits>

namespace kiv::shell {

namespace {

using Arguments = nlohmann::json::object_t;

// An argument counts only in the kind its definition names; another kind is
// treated as missing.
const nlohmann::json* argument(const Arguments& args, std::string_view key)
{
    auto found = args.find(std::string(key));
    return found == args.end() ? nullptr : &found->second;
}

std::string text(const Arguments& args, std::string_view key)
{
    return json::stringIfPresent(args, key).value_or("");
}

bool flag(const Arguments& args, std::string_view key)
{
    const auto* value = argument(args, key);
    return value && value->is_boolean() && value->get<bool>();
}

std::int64_t integer(const Arguments& args, std::string_view key, std::int64_t fallback)
{
    const auto* value = argument(args, key);
    if (!value)
        return fallback;
    // Must come before the signed test, since the JSON library counts unsigned values as integers
    // as well. A value of 2^63 would turn negative in the cast; the min makes it 2^63 - 1, which
    // gitLog then clamps to its maximum.
    if (value->is_number_unsigned())
        return static_cast<std::int64_t>(std::min<std::uint64_t>(value->get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()));
    // A fraction such as 5.0 is no integer to the library and gives the fallback.
    return value->is_number_integer() ? value->get<std::int64_t>() : fallback;
}

// A list with an entry of another kind is not a list of texts.
std::vector<std::string> texts(const Arguments& args, std::string_view key)
{
    const auto* value = argument(args, key);
    // An empty array passes the test and also yields an empty list, so gitStage answers it like a
    // missing one.
    if (!value || !value->is_array() || !std::ranges::all_of(*value, [](const nlohmann::json& item) { return item.is_string(); }))
        return {};
    return value->get<std::vector<std::string>>();
}

} // namespace

GitToolCalls::GitToolCalls(GitApproval approve)
    : m_approve(std::move(approve))
{
}

const std::vector<std::string>& GitToolCalls::toolNames()
{
    // Built on the first call and then shared; the order is that of allDefinitions().
    static const std::vector<std::string> names = [] {
        std::vector<std::string> listed;
        for (const auto& definition : GitWorkflowTools::allDefinitions())
            listed.push_back(definition["function"]["name"].get<std::string>());
        return listed;
    }();
    return names;
}

std::optional<nlohmann::json> GitToolCalls::definition(std::string_view name)
{
    for (const auto& wrapped : GitWorkflowTools::allDefinitions()) {
        auto flat = base::flatToolDefinition(wrapped);
        if (flat && flat->value("name", "") == name)
            return flat;
    }
    return std::nullopt;
}

std::string GitToolCalls::execute(std::string_view toolName, const Arguments& args) const
{
    auto directory = text(args, "directory");
    if (toolName == "git_status")
        return GitWorkflowTools::gitStatus(directory);
    if (toolName == "git_diff")
        return GitWorkflowTools::gitDiff(directory, flag(args, "cached"), json::stringIfPresent(args, "file_path"));
    if (toolName == "git_log") {
        return GitWorkflowTools::gitLog(directory, integer(args, "count", GitWorkflowTools::defaultLogCount), json::stringIfPresent(args, "author"),
            json::stringIfPresent(args, "path"));
    }
    if (toolName == "git_branch")
        return GitWorkflowTools::gitBranch(directory, text(args, "action"), json::stringIfPresent(args, "name"), m_approve);
    if (toolName == "git_stage")
        return GitWorkflowTools::gitStage(directory, texts(args, "files"), m_approve);
    if (toolName == "git_commit")
        return GitWorkflowTools::gitCommit(directory, text(args, "message"), m_approve);
    return "Unknown git tool: " + std::string(toolName);
}

} // namespace kiv::shell
