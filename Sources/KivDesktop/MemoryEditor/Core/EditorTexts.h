#pragma once

#include "KivBase/Time.h"
#include "KivMemoryEditorCore/EditorRecords.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kiv::memoryeditor {

// The texts the editor's rows, footer, header and sheets show of a scroll.
inline constexpr std::size_t kShownEntityBadges = 3;
inline constexpr std::size_t kConfirmationCharacters = 140;
// The detail view shows at most this much of a text; the stored text stays whole.
inline constexpr std::size_t kMaxShownTextBytes = 64 * 1024;
inline constexpr std::string_view kTextTooLong = "Scroll too long to show in full.";

std::string importanceText(double importance);    // "imp 0.50"
std::string accessText(int64_t accessCount);      // "· 7x", empty for 0
std::string moreEntitiesText(std::size_t count);  // "+2", empty for three or fewer
std::vector<std::string> entityBadges(const std::vector<std::string>& entities);
std::string headerSubtitle(int64_t totalCount, int64_t entityCount);
std::string pageText(int64_t page, int64_t totalPages); // "Page 2 / 5"
std::string totalText(int64_t total);                   // "1234 total"
// The forget confirmation's message: the first 140 characters, "…" after a longer text.
std::string confirmationMessage(const std::string& text);
// The text as the detail view may show it: whole, or cut at a character
// boundary within 64 KiB; `cut` says whether it was.
std::string shownText(const std::string& text, bool& cut);
enum class RelativeDateStyle {
    // "3 minutes ago"
    full,
    // "3 min. ago"
    shortUnits,
};

// "3 minutes ago", "in 2 days" in the user's language, from the rule of
// the whole largest unit that fits.
std::string relativeDate(time::TimePoint moment, time::TimePoint now, RelativeDateStyle style = RelativeDateStyle::full);
// The day in the user's language at medium length, and the time of day.
std::string mediumDate(time::TimePoint moment);
std::string shortTime(time::TimePoint moment);

} // namespace kiv::memoryeditor
