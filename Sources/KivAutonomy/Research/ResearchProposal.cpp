/*
 * Maps proposal categories and statuses to their texts and back, and builds new proposals. Two
 * constant tables serve both directions, so a text that was written out reads back as the same
 * value. Scores pass through one clamp, which the proposal store also uses when it reads rows.
 */
#include "KivAutonomy/Research/ResearchProposal.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kiv::autonomy::research {

namespace {

struct CategoryRow {
    ProposalCategory category;
    std::string_view raw;
    std::string_view label;
    std::string_view icon;
};

// The raw texts are stored in the database, so changing one makes existing rows of that category
// unreadable. Labels and icons are not stored by the proposal store.
constexpr std::array kCategories {
    CategoryRow { ProposalCategory::promptStrategy, "promptStrategy", "Prompt Strategy", "text.bubble" },
    CategoryRow { ProposalCategory::toolRouting, "toolRouting", "Tool Routing", "arrow.triangle.branch" },
    CategoryRow { ProposalCategory::contextCompression, "contextCompression", "Context Compression", "arrow.down.right.and.arrow.up.left" },
    CategoryRow { ProposalCategory::strategic, "strategic", "Kiv Improvement", "sparkle.magnifyingglass" },
    CategoryRow { ProposalCategory::modPatch, "modPatch", "Mod Patch", "hammer" },
};

constexpr std::array<std::pair<ProposalStatus, std::string_view>, 4> kStatuses { {
    { ProposalStatus::pending, "pending" },
    { ProposalStatus::approved, "approved" },
    { ProposalStatus::rejected, "rejected" },
    { ProposalStatus::applied, "applied" },
} };

// Every enumerator needs a row in the table, because the search result is dereferenced without an
// end check. Add the row together with a new category.
const CategoryRow& rowOf(ProposalCategory category)
{
    return *std::ranges::find(kCategories, category, &CategoryRow::category);
}

} // namespace

std::string_view rawValue(ProposalCategory category)
{
    return rowOf(category).raw;
}

std::string_view label(ProposalCategory category)
{
    return rowOf(category).label;
}

std::string_view icon(ProposalCategory category)
{
    return rowOf(category).icon;
}

std::string_view rawValue(ProposalStatus status)
{
    // The same rule holds here: a new status needs its entry in kStatuses first.
    return std::ranges::find(kStatuses, status, &std::pair<ProposalStatus, std::string_view>::first)->second;
}

std::optional<ProposalCategory> categoryFromRaw(std::string_view raw)
{
    auto found = std::ranges::find(kCategories, raw, &CategoryRow::raw);
    if (found == kCategories.end())
        return std::nullopt;
    return found->category;
}

std::optional<ProposalStatus> statusFromRaw(std::string_view raw)
{
    for (const auto& [status, text] : kStatuses) {
        if (text == raw)
            return status;
    }
    return std::nullopt;
}

// For example, 1.7 becomes 1.0, -0.2 becomes 0.0 and 0.6 stays as it is.
double clampedConfidence(double score)
{
    if (score > 1.0)
        score = 1.0;
    if (score < 0.0)
        score = 0.0;
    return score;
}

ResearchProposal ResearchProposal::make(Uuid cycleID, ProposalCategory category, std::string hypothesis, std::string proposedChange,
    std::string currentValue, std::string evidence, std::vector<std::string> affectedSkills, std::vector<std::string> affectedZuZKeys,
    double confidenceScore)
{
    // The member initializers supply the random id, the current time and the pending status, so
    // only the caller's values are set below.
    ResearchProposal proposal;
    proposal.cycleID = std::move(cycleID);
    proposal.category = category;
    proposal.hypothesis = std::move(hypothesis);
    proposal.proposedChange = std::move(proposedChange);
    proposal.currentValue = std::move(currentValue);
    proposal.evidence = std::move(evidence);
    proposal.affectedSkills = std::move(affectedSkills);
    proposal.affectedZuZKeys = std::move(affectedZuZKeys);
    proposal.confidenceScore = clampedConfidence(confidenceScore);
    return proposal;
}

} // namespace kiv::autonomy::research
