#pragma once

#include "KivConfabulation/Confabulation.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

// The capability-boundary block of a system prompt: which tool families a
// model has and the rules it works under. Each guard build keeps its own row
// table and constitution over the one builder here; the rows that the builds
// share are named so that a table is a list of them.
namespace kiv::confabulation::capability {

enum class LineKind {
    fixed, // the row's text as it stands
    fileVerbs, // "Files: " and the present verbs among read, write, organize
};

struct CapabilityRow {
    std::vector<std::string_view> triggerTools;
    std::string_view text;
    LineKind kind { LineKind::fixed };
};

extern const CapabilityRow web;
extern const CapabilityRow files;
extern const CapabilityRow system;
extern const CapabilityRow code;
extern const CapabilityRow zen;
extern const CapabilityRow images;
extern const CapabilityRow vision;
extern const CapabilityRow memory;
extern const CapabilityRow meshKiv; // "connected Kiv peers"
extern const CapabilityRow meshKIV; // "connected KIV peers"
extern const CapabilityRow audio;
extern const CapabilityRow video;

// The text for a turn without tools.
extern const std::string_view behaviorGuidance;

// The header, one "- " line per row that one of the offered tools triggers,
// then the constitution tail; the behaviour guidance for an empty set.
std::string build(const ToolSet& availableTools, std::span<const CapabilityRow* const> rows,
    std::string_view constitutionTail);

} // namespace kiv::confabulation::capability
