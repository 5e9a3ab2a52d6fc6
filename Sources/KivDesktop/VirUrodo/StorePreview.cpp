/*
 * Turns a module's gathered visibility, review summary and description into the texts of the
 * store's preview; each function works from its arguments and keeps no state.
 */
#include "KivDesktop/VirUrodo/StorePreview.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::desktop::mods {

using appkit::AppVisibility;

std::string previewStatus(const GatheredModules& gathered, const std::string& id)
{
    const auto& core = appkit::KivAppRegistry::defaultDockOrderIDs();
    // Membership of the default dock order is tested first, so an id outside it never reaches the
    // visibility switch.
    if (std::ranges::find(core, id) == core.end())
        return "Coming soon";
    switch (visibilityOf(gathered, id)) {
    case AppVisibility::isPublic:
        return "Installed";
    case AppVisibility::isPrivate:
        return "Internal";
    case AppVisibility::comingSoon:
        return "Coming soon";
    }
    return "Coming soon";
}

std::optional<std::pair<std::string, std::string>> reviewLine(const ReviewSummary& summary)
{
    // A summary with no reviews has no meaningful average, so neither text is made.
    if (summary.count <= 0)
        return std::nullopt;
    // fmt writes a point whatever the user's locale.
    return std::pair { fmt::format("{:.1f}", summary.average),
        fmt::format("\u2022 {} Didovoz{} reviewed", summary.count, summary.count == 1 ? "" : "s") };
}

std::string previewDescription(const std::string& description)
{
    // Exactly 600 characters pass unchanged; 601 become 600 plus the ellipsis.
    if (text::characterCount(description) <= kMaxPreviewDescriptionCharacters)
        return description;
    return text::characterPrefix(description, kMaxPreviewDescriptionCharacters) + "\u2026";
}

} // namespace kiv::desktop::mods
