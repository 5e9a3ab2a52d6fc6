#pragma once

#include "KivDesktop/VirUrodo/StoreBrowserRules.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace kiv::desktop::mods {

// A module's review summary as the preview shows it.
struct ReviewSummary {
    int count { 0 };
    double average { 0 };
};

// What the store's reviews give the preview. Without the store: no reviews.
class ReviewSummaries {
public:
    virtual ~ReviewSummaries() = default;
    virtual ReviewSummary aggregate(const std::string& modId) const
    {
        (void)modId;
        return {};
    }
};

inline constexpr std::size_t kMaxPreviewDescriptionCharacters = 600;

// "Installed", "Internal" or "Coming soon".
std::string previewStatus(const GatheredModules& gathered, const std::string& id);
// "4.0" (a point whatever the locale) and "• 1 Didovoz reviewed"; the star
// goes between them. Nothing with no reviews: the line reads "No reviews yet".
std::optional<std::pair<std::string, std::string>> reviewLine(const ReviewSummary& summary);
// The description cut at 600 characters with "…".
std::string previewDescription(const std::string& description);

} // namespace kiv::desktop::mods
