/*
 * Turns a node's raw tags, text, score and time into what a card shows, and builds the header line
 * above the cards. The functions keep no state, and the current time is passed in, so a result
 * follows from the arguments alone and the call order does not matter.
 */
#include "KivMemoryEditorCore/WikiCards.h"

#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace kiv::memoryeditor {

std::vector<std::string> displayTags(const std::vector<std::string>& tags)
{
    std::vector<std::string> shown;
    for (const auto& tag : tags) {
        std::string_view text = tag;
        // One at sign goes at most: "@ada" gives "ada", "@@ada" gives "@ada".
        if (text.starts_with('@'))
            text.remove_prefix(1);
        if (!text.empty())
            shown.emplace_back(text);
    }
    return shown;
}

// "[note]  hello" gives "hello". A bracket that never closes is no label, so the content comes
// back whole.
std::string displayBody(const std::string& content)
{
    if (!content.starts_with('['))
        return content;
    auto close = content.find(']');
    if (close == std::string::npos)
        return content;
    return std::string(text::trimmedHorizontalSpace(std::string_view(content).substr(close + 1)));
}

std::optional<Tint> importanceTint(std::optional<double> score)
{
    if (!score)
        return std::nullopt;
    // std::clamp would let a NaN through into the colour, so NaN counts as 1. A score of 0.5 gives
    // green 0.75 and opacity 0.7.
    auto value = std::isnan(*score) ? 1.0 : std::clamp(*score, 0.0, 1.0);
    return Tint { .red = 1, .green = 0.55 + 0.4 * value, .blue = 0.3, .opacity = 0.4 + 0.6 * value };
}

// A moment later than now gives negative seconds and reads "just now". Months count 30 days and
// years 365, rounded down: 59 days is "1mo", 364 days "12mo".
std::string relativeAge(time::TimePoint moment, time::TimePoint now)
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - moment).count();
    if (seconds < 60)
        return "just now";
    if (seconds < 3600)
        return fmt::format("{}m", seconds / 60);
    if (seconds < 86400)
        return fmt::format("{}h", seconds / 3600);
    auto days = seconds / 86400;
    if (days <= 29)
        return fmt::format("{}d", days);
    if (days <= 364)
        return fmt::format("{}mo", days / 30);
    return fmt::format("{}y", days / 365);
}

std::string wikiSubtitle(std::size_t cards, const std::string& query)
{
    if (cards == 0)
        return query.empty() ? "Walking through your second brain\u2026" : fmt::format("No cards match \"{}\"", query);
    auto counted = fmt::format("{} {}", cards, cards == 1 ? "card" : "cards");
    if (query.empty())
        return counted + " \u2014 every scroll your brain remembers";
    return fmt::format("{} for \"{}\"", counted, query);
}

} // namespace kiv::memoryeditor
