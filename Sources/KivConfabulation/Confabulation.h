#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace kiv::confabulation {

// The names of the tools offered to, or called by, a model in one turn.
using ToolSet = std::set<std::string, std::less<>>;

enum class Severity {
    phantom, // no tool at all was called in the turn
    unverified, // tools were called, but none of those the claim needs
    impossible, // declared for callers; detection never produces it
};

std::string_view rawValue(Severity severity);
std::optional<Severity> severityFromRawValue(std::string_view raw);

// One claim in a reply of an action that no tool call of the turn backs.
struct Confabulation {
    std::string claimedAction; // the exact text the claim pattern matched
    std::string patternDescription;
    Severity severity { Severity::phantom };
    friend bool operator==(const Confabulation&, const Confabulation&) = default;
};

} // namespace kiv::confabulation
