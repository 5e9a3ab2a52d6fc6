/*
 * Maps a research proposal's confidence, status and category to the text and colours that the
 * section draws. Each function depends on its argument alone. The returns after the switches cover
 * a value that is none of the listed enumerators.
 */
#include "KivSettingsCore/SelfHealing.h"

#include "KivText/Text.h"

#include <fmt/format.h>

#include <cmath>

namespace kiv::settings::selfhealing {

Chip confidenceChip(double score)
{
    // Checked first because converting a NaN or an infinity to an integer is undefined.
    if (!std::isfinite(score))
        return { std::string(kUnknownAge), SystemColor::orange };
    // The colour comes from the unrounded score, so 0.698 reads "70%" but is yellow, since it is
    // still below 0.7. The score is not clamped: 1.2 would read "120%".
    const auto color = score >= 0.7 ? SystemColor::green : score >= 0.5 ? SystemColor::yellow : SystemColor::orange;
    return { fmt::format("{}%", static_cast<long long>(std::round(score * 100))), color };
}

Chip statusBadge(ProposalStatus status)
{
    switch (status) {
    case ProposalStatus::pending:
        return { "PENDING", SystemColor::blue };
    case ProposalStatus::approved:
        return { "APPROVED", SystemColor::green };
    case ProposalStatus::rejected:
        return { "REJECTED", SystemColor::gray };
    case ProposalStatus::applied:
        return { "APPLIED", SystemColor::green };
    }
    return { "PENDING", SystemColor::blue };
}

SystemColor categoryColor(ProposalCategory category)
{
    switch (category) {
    case ProposalCategory::promptStrategy:
        return SystemColor::purple;
    case ProposalCategory::toolRouting:
        return SystemColor::blue;
    case ProposalCategory::contextCompression:
        return SystemColor::orange;
    case ProposalCategory::strategic:
        return SystemColor::mint;
    // Review-only patches of a module stand apart from the prompt changes.
    case ProposalCategory::modPatch:
        return SystemColor::cyan;
    }
    return SystemColor::purple;
}

std::string categoryHeading(ProposalCategory category)
{
    // Only ASCII letters are raised, so the result does not depend on the locale.
    return text::asciiUppercased(autonomy::research::label(category));
}

} // namespace kiv::settings::selfhealing
