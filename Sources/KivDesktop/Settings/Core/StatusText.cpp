/*
 * Turns status values into display text: a colour into its hex string, and an age into a short
 * count with one unit. Both are pure functions without shared state.
 */
#include "KivSettingsCore/StatusText.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kiv::settings {

std::string_view colorHex(SystemColor color)
{
    switch (color) {
    case SystemColor::green:
        return "#30d158";
    case SystemColor::yellow:
        return "#ffd60a";
    case SystemColor::orange:
        return "#ff9f0a";
    case SystemColor::red:
        return "#ff453a";
    case SystemColor::blue:
        return "#0a84ff";
    case SystemColor::gray:
        return "#98989d";
    case SystemColor::mint:
        return "#66d4cf";
    case SystemColor::purple:
        return "#bf5af2";
    case SystemColor::cyan:
        return "#64d2ff";
    }
    // Reached only by a value outside the enumerators; it reads as gray.
    return "#98989d";
}

std::string ageText(std::chrono::duration<double> age, std::string_view suffix)
{
    constexpr double kMinute = 60;
    constexpr double kHour = 3600;
    constexpr double kDay = 86400;
    // Far beyond any real age, and still inside the integer the count is cut to.
    constexpr double kLongest = 1e15;
    // NaN and infinities become 0 before the clamp, since a NaN would pass through it and casting
    // one to an integer is undefined.
    const double seconds = std::isfinite(age.count()) ? std::clamp(age.count(), 0.0, kLongest) : 0.0;
    auto whole = [](double value) { return static_cast<std::int64_t>(std::trunc(value)); };
    // The limits are tested in ascending order, so the first that fits picks the unit: 3,599 s
    // reads "59m", 3,600 s "1h".
    if (seconds < kMinute)
        return fmt::format("{}s{}", whole(seconds), suffix);
    if (seconds < kHour)
        return fmt::format("{}m{}", whole(seconds / kMinute), suffix);
    if (seconds < kDay)
        return fmt::format("{}h{}", whole(seconds / kHour), suffix);
    return fmt::format("{}d{}", whole(seconds / kDay), suffix);
}

} // namespace kiv::settings
