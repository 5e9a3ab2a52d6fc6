#include "KivAutonomy/Goals/Goal.h"

#include "KivBase/Json.h"

#include <fmt/format.h>

#include <array>
#include <cstdlib>
#include <utility>

namespace kiv::autonomy {

namespace {

constexpr std::array<std::pair<GoalStatus, std::string_view>, 6> kStatusTexts { {
    { GoalStatus::planning, "planning" },
    { GoalStatus::active, "active" },
    { GoalStatus::paused, "paused" },
    { GoalStatus::completed, "completed" },
    { GoalStatus::stalled, "stalled" },
    { GoalStatus::abandoned, "abandoned" },
} };

// A float goes into the file as its shortest decimal form (2/3 as
// 0.6666667), not as the longer double it widens to.
double asWrittenFloat(float value)
{
    return std::strtod(fmt::format("{}", value).c_str(), nullptr);
}

void putCount(json::Value& object, const char* key, int count)
{
    if (count != 0)
        object[key] = count;
}

json::Value encodeGoal(const Goal& goal)
{
    json::Value object = {
        { "createdAt", time::secondsSinceReferenceDate(goal.createdAt) },
        { "dreamSource", goal.dreamSource },
        { "hypothesis", goal.hypothesis },
        { "id", goal.id },
        { "importance", goal.importance },
        { "progress", asWrittenFloat(goal.progress) },
        { "status", goalStatusText(goal.status) },
        { "tasks", goal.tasks },
    };
    if (goal.lastWorkedOn)
        object["lastWorkedOn"] = time::secondsSinceReferenceDate(*goal.lastWorkedOn);
    putCount(object, "plans", goal.plans);
    putCount(object, "planningFailures", goal.planningFailures);
    putCount(object, "recoveries", goal.recoveries);
    if (goal.lastPlanningAttempt)
        object["lastPlanningAttempt"] = time::secondsSinceReferenceDate(*goal.lastPlanningAttempt);
    return object;
}

Expected<std::vector<std::string>> goalTextList(const json::Value& object, std::string_view key)
{
    auto list = KIV_TRY(json::array(object, key));
    std::vector<std::string> items;
    for (const auto& item : *list) {
        if (!item.is_string())
            return fail(fmt::format("\"{}\" holds a value that is not a string", key));
        items.push_back(item.get<std::string>());
    }
    return items;
}

Expected<int> optionalCount(const json::Value& object, std::string_view key)
{
    auto count = KIV_TRY(json::optionalInteger(object, key));
    if (count && (*count < 0 || *count > 1'000'000))
        return fail(fmt::format("\"{}\" is out of range: {}", key, *count));
    return static_cast<int>(count.value_or(0));
}

Expected<std::optional<time::TimePoint>> optionalDate(const json::Value& object, std::string_view key)
{
    auto seconds = KIV_TRY(json::optionalNumber(object, key));
    if (!seconds)
        return std::optional<time::TimePoint> {};
    return std::optional(KIV_TRY(time::fromSecondsSinceReferenceDate(*seconds, key)));
}

Expected<Goal> decodeGoal(const json::Value& object)
{
    if (!object.is_object())
        return fail("an element is not an object");
    Goal goal;
    goal.createdAt = KIV_TRY(time::fromSecondsSinceReferenceDate(KIV_TRY(json::number(object, "createdAt")), "createdAt"));
    goal.dreamSource = KIV_TRY(json::boolean(object, "dreamSource"));
    goal.hypothesis = KIV_TRY(json::string(object, "hypothesis"));
    goal.id = KIV_TRY(json::string(object, "id"));
    goal.importance = KIV_TRY(json::number(object, "importance"));
    goal.progress = static_cast<float>(KIV_TRY(json::number(object, "progress")));
    auto status = KIV_TRY(json::string(object, "status"));
    auto known = goalStatusFrom(status);
    if (!known)
        return fail(fmt::format("unknown goal status \"{}\"", status));
    goal.status = *known;
    goal.tasks = KIV_TRY(goalTextList(object, "tasks"));
    goal.lastWorkedOn = KIV_TRY(optionalDate(object, "lastWorkedOn"));
    goal.plans = KIV_TRY(optionalCount(object, "plans"));
    goal.planningFailures = KIV_TRY(optionalCount(object, "planningFailures"));
    goal.recoveries = KIV_TRY(optionalCount(object, "recoveries"));
    goal.lastPlanningAttempt = KIV_TRY(optionalDate(object, "lastPlanningAttempt"));
    return goal;
}

} // namespace

std::string_view goalStatusText(GoalStatus status)
{
    for (const auto& [known, text] : kStatusTexts) {
        if (known == status)
            return text;
    }
    return "planning";
}

std::optional<GoalStatus> goalStatusFrom(std::string_view text)
{
    for (const auto& [status, stored] : kStatusTexts) {
        if (stored == text)
            return status;
    }
    return std::nullopt;
}

std::string Goal::workflowID() const
{
    return plans == 0 ? id : fmt::format("{}#{}", id, plans);
}

std::string encodeGoals(const std::vector<Goal>& goals)
{
    auto array = json::Value::array();
    for (const auto& goal : goals)
        array.push_back(encodeGoal(goal));
    return json::dump(array);
}

Expected<std::vector<Goal>> decodeGoals(std::string_view bytes)
{
    auto parsed = json::parse(bytes);
    if (!parsed)
        return fail("the goals file is not JSON: " + parsed.error().message);
    if (!parsed->is_array())
        return fail("the goals file does not hold an array");
    std::vector<Goal> goals;
    for (const auto& element : *parsed) {
        auto goal = decodeGoal(element);
        if (!goal)
            return fail(fmt::format("goal {} of the file: {}", goals.size() + 1, goal.error().message));
        goals.push_back(std::move(*goal));
    }
    return goals;
}

} // namespace kiv::autonomy
