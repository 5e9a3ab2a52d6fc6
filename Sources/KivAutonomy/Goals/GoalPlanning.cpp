#include "KivAutonomy/Goals/GoalPlanning.h"

#include "KivBase/Json.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <array>
#include <cmath>
#include <set>

namespace kiv::autonomy {

namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kJSONFence = "```json";
constexpr std::size_t kContextMemories = 5;

struct PersonaRule {
    std::array<std::string_view, 5> keywords;
    std::string_view persona;
};

// First hit wins; empty keywords never match.
constexpr std::array<PersonaRule, 3> kPersonaRules { {
    { { "research", "search", "email", "contact", "" }, "vello" },
    { { "ui", "screen", "design", "app", "" }, "tulla" },
    { { "code", "build", "deploy", "fix", "swift" }, "yarrick" },
} };

std::string_view fencedJSON(std::string_view answer)
{
    std::string_view rest = answer;
    if (auto json = answer.find(kJSONFence); json != std::string_view::npos)
        rest = answer.substr(json + kJSONFence.size());
    else if (auto fence = answer.find(kFence); fence != std::string_view::npos)
        rest = answer.substr(fence + kFence.size());
    else
        return answer;
    if (auto end = rest.find(kFence); end != std::string_view::npos)
        rest = rest.substr(0, end);
    return rest;
}

bool isWholeNumber(const json::Value& value)
{
    if (value.is_number_integer())
        return true;
    if (!value.is_number_float())
        return false;
    double number = value.get<double>();
    return std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.0e15;
}

std::vector<std::int64_t> dependencies(const json::Value& step)
{
    const auto* found = json::find(step, "depends_on");
    if (!found || !found->is_array())
        return {};
    std::vector<std::int64_t> indices;
    for (const auto& entry : *found) {
        if (!isWholeNumber(entry))
            return {};
        indices.push_back(entry.is_number_integer() ? entry.get<std::int64_t>() : static_cast<std::int64_t>(entry.get<double>()));
    }
    return indices;
}

std::set<std::string> wordSet(std::string_view text)
{
    std::set<std::string> words;
    auto lowered = text::lowercased(text);
    std::string_view rest = lowered;
    while (!rest.empty()) {
        auto space = rest.find(' ');
        auto word = rest.substr(0, space);
        if (!word.empty())
            words.emplace(word);
        if (space == std::string_view::npos)
            break;
        rest.remove_prefix(space + 1);
    }
    return words;
}

} // namespace

std::vector<PlannedTask> parseTaskPlan(std::string_view answer)
{
    auto parsed = json::parse(text::trimmedWhitespace(fencedJSON(answer)));
    if (!parsed || !parsed->is_object())
        return {};
    const auto* tasks = json::find(*parsed, "tasks");
    if (!tasks || !tasks->is_array())
        return {};
    for (const auto& step : *tasks) {
        if (!step.is_object())
            return {};
    }
    std::vector<PlannedTask> plan;
    for (const auto& step : *tasks) {
        const auto* title = json::findString(step, "title");
        const auto* description = json::findString(step, "description");
        if (!title || !description)
            continue;
        const auto* priority = json::findString(step, "priority");
        plan.push_back({ *title, *description, priority ? *priority : std::string("normal"), dependencies(step) });
    }
    return plan;
}

std::string defaultAgentSelector(std::string_view title, const std::string& defaultAgentID)
{
    auto lowered = text::lowercased(title);
    for (const auto& rule : kPersonaRules) {
        for (auto keyword : rule.keywords) {
            if (!keyword.empty() && lowered.find(keyword) != std::string::npos)
                return std::string(rule.persona);
        }
    }
    return defaultAgentID;
}

std::vector<std::string_view> plannerPersonas()
{
    std::vector<std::string_view> personas;
    for (const auto& rule : kPersonaRules)
        personas.push_back(rule.persona);
    return personas;
}

bool isSimilarGoalText(std::string_view existing, std::string_view candidate)
{
    auto left = wordSet(existing);
    auto right = wordSet(candidate);
    if (left.empty() || right.empty())
        return false;
    std::size_t shared = 0;
    for (const auto& word : left)
        shared += right.contains(word) ? 1 : 0;
    auto either = left.size() + right.size() - shared;
    return static_cast<float>(shared) / static_cast<float>(either) > 0.5F;
}

std::string memoryContextBlock(const std::vector<std::string>& memories)
{
    std::vector<std::string> lines;
    for (std::size_t index = 0; index < memories.size() && index < kContextMemories; ++index)
        lines.push_back("- " + memories[index]);
    return fmt::format("{}", fmt::join(lines, "\n"));
}

std::string decompositionPrompt(std::string_view hypothesis, std::string_view context, double pressure, const DecompositionPromptSettings& settings)
{
    std::string prompt = fmt::format("You are a project planner. Break this goal into {}-{} concrete, actionable tasks.\n\nGOAL: ", settings.minTasks,
        settings.maxTasks);
    prompt += hypothesis;
    prompt += "\n\nRELEVANT CONTEXT FROM MEMORY:\n";
    prompt += context.empty() ? std::string_view("(no prior context)") : context;
    prompt += "\n\nRules:\n"
              "1. Each task must be independently executable by an AI agent with file/web/command access\n"
              "2. Tasks should be ordered by dependency (earlier tasks first)\n"
              "3. Each task should be completable in one session (< 30 minutes of agent work)\n"
              "4. Be SPECIFIC — \"Write a Swift file that implements X\" not \"Work on X\"\n"
              "5. Include verification steps where appropriate (\"Run swift build to verify\")\n";
    if (pressure > settings.quickWinThreshold)
        prompt += "6. The user is under time pressure — prioritize quick wins first";
    prompt += "\n\nReturn ONLY valid JSON:\n"
              "{\n"
              "    \"tasks\": [\n"
              "        {\n"
              "            \"title\": \"Short task title (5-10 words)\",\n"
              "            \"description\": \"Detailed instructions for the agent (2-4 sentences)\",\n"
              "            \"priority\": \"normal\" or \"high\",\n"
              "            \"depends_on\": []\n"
              "        }\n"
              "    ]\n"
              "}";
    return prompt;
}

} // namespace kiv::autonomy
