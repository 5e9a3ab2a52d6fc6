/*
 * Turns the dock's stored position, icon size and magnification into the short texts its settings
 * show. Both number formatters turn away NaN and infinities first, then share one printf helper.
 */
#include "KivSettingsCore/DockSectionText.h"

#include <cmath>
#include <cstdio>

namespace kiv::settings {

namespace {

constexpr std::string_view kNoNumber = "\u2014";

std::string formatted(const char* format, double value)
{
    char text[64];
    // snprintf stops at 63 characters plus the terminator, so a very long number is cut.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

const std::vector<DockPositionChoice>& dockPositionChoices()
{
    static const std::vector<DockPositionChoice> choices {
        { "left", "Left" }, { "right", "Right" }, { "top", "Top" }, { "bottom", "Bottom" }, { "hidden", "Hidden" },
    };
    return choices;
}

std::string iconSizeText(double size)
{
    if (!std::isfinite(size))
        return std::string(kNoNumber);
    // Adding zero turns a truncated -0 into 0.
    return formatted("%.0f", std::trunc(size) + 0.0) + "pt";
}

std::string magnificationText(double level)
{
    if (!std::isfinite(level))
        return std::string(kNoNumber);
    if (level <= 1.0)
        return "Off";
    // The test above sees the unrounded level, so 1.04 passes it and reads "1.0×", not "Off".
    return formatted("%.1f", level) + "\u00D7";
}

} // namespace kiv::settings
