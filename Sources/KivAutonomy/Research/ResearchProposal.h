#pragma once

#include "KivBase/Time.h"
#include "KivBase/Uuid.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::autonomy::research {

enum class ProposalCategory {
    promptStrategy,
    toolRouting,
    contextCompression,
    strategic,
    // A patch to one of the user's modules, for the user to apply with the
    // module-patching tool; never applied from here.
    modPatch,
};

enum class ProposalStatus {
    pending,
    approved,
    rejected,
    applied,
};

std::string_view rawValue(ProposalCategory category);
std::string_view rawValue(ProposalStatus status);
// Exact, case-sensitive matches of the raw values.
std::optional<ProposalCategory> categoryFromRaw(std::string_view raw);
std::optional<ProposalStatus> statusFromRaw(std::string_view raw);
// What the review surfaces show for a category.
std::string_view label(ProposalCategory category);
std::string_view icon(ProposalCategory category);

// Kept within 0.0 to 1.0 everywhere a score is made or read.
double clampedConfidence(double score);

// One improvement a research cycle proposes.
struct ResearchProposal {
    Uuid id { Uuid::random() };
    time::TimePoint timestamp { time::Clock::now() };
    Uuid cycleID { Uuid::random() };
    ProposalCategory category { ProposalCategory::promptStrategy };
    std::string hypothesis;
    std::string proposedChange;
    // What the change replaces; a roll-back writes it back.
    std::string currentValue;
    std::string evidence;
    std::vector<std::string> affectedSkills;
    std::vector<std::string> affectedZuZKeys;
    double confidenceScore { 0 };
    ProposalStatus status { ProposalStatus::pending };

    // A new pending proposal with a fresh id, stamped now.
    static ResearchProposal make(Uuid cycleID, ProposalCategory category, std::string hypothesis, std::string proposedChange,
        std::string currentValue, std::string evidence, std::vector<std::string> affectedSkills, std::vector<std::string> affectedZuZKeys,
        double confidenceScore);

    friend bool operator==(const ResearchProposal&, const ResearchProposal&) = default;
};

} // namespace kiv::autonomy::research
