#pragma once

#include "KivAutonomy/Research/ResearchProposal.h"
#include "KivSettingsCore/StatusText.h"

#include <string>
#include <string_view>

namespace kiv::settings {

// How the Self-Healing section draws a research proposal: its category, its
// status badge and its confidence chip.
namespace selfhealing {

using autonomy::research::ProposalCategory;
using autonomy::research::ProposalStatus;

struct Chip {
    std::string text;
    SystemColor color;
    friend bool operator==(const Chip&, const Chip&) = default;
};

// The whole percentage, halves away from zero, coloured by the score as it
// stands: green from 0.7, yellow from 0.5, orange below. A score that is not
// a number reads "—" in orange.
Chip confidenceChip(double score);
// "PENDING", "APPROVED", ...
Chip statusBadge(ProposalStatus status);
SystemColor categoryColor(ProposalCategory category);
// The category's label in capitals, as its header line shows it.
std::string categoryHeading(ProposalCategory category);

} // namespace selfhealing

} // namespace kiv::settings
