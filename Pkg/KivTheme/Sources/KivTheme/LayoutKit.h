#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::theme {

// The four widths a card can take in a grid, in picker order.
enum class CardSize {
    small,
    medium,
    large,
    full,
};

inline constexpr CardSize kAllCardSizes[] { CardSize::small, CardSize::medium, CardSize::large, CardSize::full };

std::string_view rawValue(CardSize size);
// "S", "M", "L", "Full".
std::string_view label(CardSize size);
// Grid columns spanned: 1 to 4.
int gridSpan(CardSize size);
// Exact, case-sensitive raw values only.
std::optional<CardSize> cardSizeFromRawValue(std::string_view text);

// The page layouts' constants, in points.
struct PageMetrics {
    static constexpr double horizontalPadding = 20;
    static constexpr double pinnedSideGutter = 20;
    static constexpr double topPadding = 50;
    static constexpr double maxContentWidth = 1000;
    static constexpr double minContentWidth = 600;
    static constexpr double columnBottomPadding = 18;
};

// The side gutters for the dock's stored placement: 20 for every position
// ("left", "right", "top", "bottom", "hidden" or anything else) and either
// auto-hide value.
double pageLeadingGutter(std::string_view dockPositionRaw, bool dockAutoHide);
double pageTrailingGutter(std::string_view dockPositionRaw, bool dockAutoHide);

// The glyph of the icon font that stands for a system symbol name, as UTF-8;
// empty for a name the table does not know (which then draws nothing).
std::string symbolGlyph(std::string_view symbolName);
std::vector<std::string> knownSymbolNames();
// The icon font's family name.
inline constexpr const char* kSymbolFontFamily = "Material Icons";

} // namespace kiv::theme
