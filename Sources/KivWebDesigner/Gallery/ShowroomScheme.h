/*
 * Holds two sets of CSS colours as text, from which the showroom shell picks one by the brightness
 * of the page background.
 */
#pragma once

#include <string_view>

namespace kiv::webdesigner {

// The showroom's secondary colours for a light or a dark page background.
struct ShowroomScheme {
    std::string_view foreground;
    std::string_view muted;
    std::string_view border;
    std::string_view card;
    std::string_view buttonBackground;
    std::string_view buttonBorder;
    std::string_view buttonHoverBorder;
    std::string_view scrollThumb;
    std::string_view thumbHoverBorder;
};

// Both constants are filled by position, so their values must follow the field order; as all
// fields have the same type, a swapped pair would still compile.
inline constexpr ShowroomScheme kLightShowroomScheme { "#0a0a0a", "rgba(10,10,10,0.55)", "rgba(0,0,0,0.10)", "rgba(0,0,0,0.04)",
    "rgba(0,0,0,0.08)", "rgba(0,0,0,0.20)", "rgba(0,0,0,0.40)", "rgba(0,0,0,0.18)", "rgba(0,0,0,0.25)" };
inline constexpr ShowroomScheme kDarkShowroomScheme { "#f4f4f4", "rgba(244,244,244,0.55)", "rgba(255,255,255,0.10)",
    "rgba(255,255,255,0.04)", "rgba(20,20,24,0.7)", "rgba(255,255,255,0.10)", "rgba(255,255,255,0.30)", "rgba(255,255,255,0.18)",
    "rgba(255,255,255,0.25)" };

} // namespace kiv::webdesigner
