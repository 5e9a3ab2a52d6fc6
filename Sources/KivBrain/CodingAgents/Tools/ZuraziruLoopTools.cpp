/*
 * Lets a model create, list and delete recurring loops by checking the arguments and handing the
 * work to the shared scheduler. Creating and listing describe a loop through the same serialiser,
 * so both show it in the same shape. Only creating requires routing to be on. Refusals come back
 * as ordinary answers holding an error object, not as failed calls.
 */
#include "KivBrain/CodingAgents/Tools/ZuraziruLoopTools.h"

#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivBrain/CodingAgents/CodingAgentSettings.h"
#include "KivBrain/CodingAgents/Tools/HarnessToolKit.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTask.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <filesystem>

namespace kiv::brain {

namespace {

using Json = nlohmann::json;

const Json& createDefinition()
{
    // The floor of 30 seconds is not applied in this class: execCreate refuses values of 0 or
    // below and passes any other to the scheduler as given.
    static const Json definition = harnessToolDefinition("zuraziru_loop_create",
        "Schedule a prompt to run on a recurring interval through the Claude Code harness. Each fire enqueues the prompt as a fresh task (no "
        "chat history carried between fires) and shows up in the workbench live readout. Use this for background work the user shouldn't have "
        "to ask for repeatedly: babysitting PRs, watching for flaky tests, periodic data pulls. Returns the loop id; pass it to "
        "zuraziru_loop_delete to stop. Loops survive app restart — they're persisted to disk and rehydrate on boot.",
        Json {
            { "prompt", harnessToolProperty("string", "The instruction the worker will run on every fire. Must be self-contained — the worker sees only this string, with no prior-turn context.") },
            { "interval_seconds", harnessToolProperty("integer", "How often to fire, in seconds. Floor of 30s; smaller values are clamped up. Typical values: 60 (every minute), 300 (every 5 min), 1800 (every 30 min). Ignored when trigger_path is set.") },
            { "trigger_path", harnessToolProperty("string", "Optional. Make the loop EVENT-DRIVEN instead of interval: fire only when the file at this absolute path appears or is rewritten (mtime newer than the last fire). Use this for a request/response module servicer — point it at the request file the module's UI drops (e.g. .../live-music/request.json). The servicer should claim the file (rename it away) when it starts so it isn't re-triggered. Idle cost is a stat() per tick, not a worker spawn. When set, interval_seconds is ignored (but still required; pass any value).") },
        },
        { "prompt", "interval_seconds" });
    return definition;
}

const Json& listDefinition()
{
    static const Json definition = harnessToolDefinition("zuraziru_loop_list",
        "List all currently scheduled zuraziru loops. Returns an array of {id, prompt, interval_seconds, enabled, last_fired_at, created_at}, "
        "newest first. Use this before deleting to find the right id, or to confirm a loop is actually scheduled.",
        Json::object(), {});
    return definition;
}

const Json& deleteDefinition()
{
    static const Json definition = harnessToolDefinition("zuraziru_loop_delete",
        "Stop and remove a scheduled zuraziru loop by id. Returns {deleted: true} on success, {deleted: false} if no loop with that id exists. "
        "Loops are also removed from disk.",
        Json { { "id", harnessToolProperty("string", "The loop id returned by zuraziru_loop_create or zuraziru_loop_list.") } }, { "id" });
    return definition;
}

// Parses a whole decimal number and nothing else: "300" and "+300" give 300, while "300s", " 300",
// "++300" and an empty text give nothing. "-5" parses as -5 and is left for the caller to refuse.
std::optional<std::int64_t> intervalFromText(std::string_view text)
{
    // std::from_chars does not accept a leading plus sign, so it is taken off by hand.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing must reach the end of the text, or trailing characters would be dropped silently. A
    // number too large for 64 bits sets the error.
    if (error != std::errc() || end != text.data() + text.size() || (text.front() == '-' && text.size() == 1))
        return std::nullopt;
    return value;
}

} // namespace

ZuraziruLoopTools::ZuraziruLoopTools(Services services)
    : m_services(std::move(services))
{
}

ToolFamily ZuraziruLoopTools::family(std::shared_ptr<const ZuraziruLoopTools> tools)
{
    // All three members return plain strings, so the calls they answer count as successful even
    // when the text holds an error.
    return harnessToolFamily<ZuraziruLoopTools>(std::move(tools),
        {
            { "zuraziru_loop_create", createDefinition(), &ZuraziruLoopTools::execCreate },
            { "zuraziru_loop_list", listDefinition(), &ZuraziruLoopTools::execList },
            { "zuraziru_loop_delete", deleteDefinition(), &ZuraziruLoopTools::execDelete },
        },
        &ZuraziruLoopTools::unknownTool);
}

std::string ZuraziruLoopTools::unknownTool(const std::string& name) const
{
    return harnessToolError(fmt::format("Unknown zuraziru loop tool: {}", name));
}

std::int64_t ZuraziruLoopTools::intervalOf(const ToolArguments& args)
{
    // 0 stands for a missing or unusable interval, which works because execCreate refuses
    // everything below 1.
    auto found = args.find("interval_seconds");
    if (found == args.end())
        return 0;
    const auto& value = found->second;
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_string())
        return intervalFromText(value.get<std::string>()).value_or(0);
    if (value.is_number_float()) {
        // A fraction is cut off, not refused: 90.7 gives 90, and 0.5 gives 0 and is then rejected.
        // The range check keeps the cast defined.
        double number = std::trunc(value.get<double>());
        return std::isfinite(number) && std::fabs(number) < 9.2e18 ? static_cast<std::int64_t>(number) : 0;
    }
    return 0;
}

nlohmann::json ZuraziruLoopTools::serialize(const ZuraziruScheduler::Loop& loop)
{
    // These fields are always written; the ones below appear only when set, so a loop that has not
    // fired has no "last_fired_at".
    Json object { { "id", loop.id }, { "prompt", loop.prompt }, { "interval_seconds", loop.intervalSeconds }, { "enabled", loop.enabled },
        { "created_at", time::iso8601(loop.createdAt) } };
    if (loop.lastFiredAt)
        object["last_fired_at"] = time::iso8601(*loop.lastFiredAt);
    if (loop.triggerPath)
        object["trigger_path"] = *loop.triggerPath;
    if (loop.lastFailure)
        object["last_failure"] = *loop.lastFailure;
    if (loop.lastFailedAt)
        object["last_failed_at"] = time::iso8601(*loop.lastFailedAt);
    return object;
}

bool ZuraziruLoopTools::insideAllowedRoot(const std::string& path) const
{
    // Compares paths as text, so the trigger file need not exist yet. A relative path is refused,
    // since its meaning would depend on the current directory.
    std::filesystem::path candidate(path);
    if (!candidate.is_absolute())
        return false;
    // Folds ".." before comparing. With a root of /home/u/work, the path /home/u/work/../x becomes
    // /home/u/x.
    auto normal = candidate.lexically_normal();
    for (const auto& root : allowedHarnessRoots(m_services.homeDirectory)) {
        // A path outside the root starts with "..": for /home/u/work, /home/u/work2/a gives
        // "../work2/a" and is refused, though the names share a prefix. The root itself gives "."
        // and is refused too; /home/u/work/a.json gives "a.json" and passes.
        auto relative = normal.lexically_relative(std::filesystem::path(root).lexically_normal());
        if (!relative.empty() && *relative.begin() != ".." && relative != ".")
            return true;
    }
    return false;
}

std::string ZuraziruLoopTools::execCreate(const ToolArguments& args) const
{
    if (!m_services.settings.boolForKey(routeToCCKey))
        return harnessToolError(routingOffText);
    auto prompt = text::trimmedWhitespace(json::stringIfPresent(args, "prompt").value_or(""));
    if (prompt.empty())
        return harnessToolError("prompt is required");
    // Checked even when a trigger path is given, as the definition tells the model.
    auto interval = intervalOf(args);
    if (interval <= 0)
        return harnessToolError("interval_seconds is required and must be a positive integer");
    std::optional<std::string> trigger;
    if (auto given = json::stringIfPresent(args, "trigger_path")) {
        auto trimmed = text::trimmedWhitespace(*given);
        // A blank trigger_path counts as none, leaving a loop that runs on its interval.
        if (!trimmed.empty())
            trigger = std::move(trimmed);
    }
    // Must come before create(), so that a refused path leaves no loop behind.
    if (trigger && !insideAllowedRoot(*trigger))
        return harnessToolError("trigger_path must be inside a folder coding tasks may work in");
    auto loop = m_services.scheduler->create(std::move(prompt), interval, std::move(trigger));
    if (!loop)
        return harnessToolError(loop.error().message);
    // Describes the loop the scheduler returned, not the arguments.
    return harnessToolJSON(serialize(*loop));
}

std::string ZuraziruLoopTools::execList(const ToolArguments&) const
{
    // Starts as an array so that having no loops is written as [] and not null.
    auto loops = Json::array();
    for (const auto& loop : m_services.scheduler->list())
        loops.push_back(serialize(loop));
    // Read before loops is moved into the answer.
    auto count = loops.size();
    return harnessToolJSON(Json { { "count", count }, { "loops", std::move(loops) } });
}

std::string ZuraziruLoopTools::execDelete(const ToolArguments& args) const
{
    // Routing is not checked, so a loop can still be removed while it is off.
    auto id = json::stringIfPresent(args, "id");
    if (!id || id->empty())
        return harnessToolError("id is required");
    if (!m_services.scheduler->remove(*id))
        return harnessToolError(fmt::format("No loop has the id {}: nothing was deleted. zuraziru_loop_list names the loops there are.", *id));
    return harnessToolJSON(Json { { "deleted", true }, { "id", *id } });
}

} // namespace kiv::brain
