/*
 * Turns the gap between two moments into a short age in the largest unit that fits, rounding down:
 * 3599 s reads "59m ago".
 */
#include "KivMindCore/AgoText.h"

#include <fmt/format.h>

namespace kiv::mind {

std::string agoText(time::TimePoint moment, time::TimePoint now)
{
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(now - moment).count();
    if (s <= 59)
        return fmt::format("{}s ago", s);
    if (s <= 3599)
        return fmt::format("{}m ago", s / 60);
    if (s <= 86399)
        return fmt::format("{}h ago", s / 3600);
    return fmt::format("{}d ago", s / 86400);
}

} // namespace kiv::mind
