#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::autonomy {

// One step of a plan as the model gave it.
struct PlannedTask {
    std::string title;
    std::string description;
    // As the model wrote it; "normal" when it gave none.
    std::string priority;
    // Positions of earlier steps of the same plan, as the model wrote them.
    std::vector<std::int64_t> dependsOnIndices;

    friend bool operator==(const PlannedTask&, const PlannedTask&) = default;
};

// The steps of a model's answer: the JSON after a "```json" (or bare "```")
// fence when there is one, else the whole answer, must be an object whose
// "tasks" is an array of objects; anything else is an empty plan. A step
// without a text title and description is skipped.
std::vector<PlannedTask> parseTaskPlan(std::string_view answer);

// The persona for a step, by keywords in its lower-cased title; the default
// one when none matches.
std::string defaultAgentSelector(std::string_view title, const std::string& defaultAgentID);

// Every persona a step can be given by its keywords.
std::vector<std::string_view> plannerPersonas();

// Whether two goal texts share more than half of their distinct words
// (lower-cased, split at spaces only).
bool isSimilarGoalText(std::string_view existing, std::string_view candidate);

// What the planning prompt is made from besides the goal itself.
struct DecompositionPromptSettings {
    int minTasks { 0 };
    int maxTasks { 0 };
    double quickWinThreshold { 0 };
};

std::string decompositionPrompt(std::string_view hypothesis, std::string_view context, double pressure, const DecompositionPromptSettings& settings);

// "- <text>" lines of the first five memory texts; empty without any.
std::string memoryContextBlock(const std::vector<std::string>& memories);

} // namespace kiv::autonomy
