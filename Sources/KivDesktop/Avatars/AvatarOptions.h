#pragma once

#include <functional>

namespace kiv::desktop {

// What the program's orbs are driven by: the clock they draw by (seconds
// since 1 January 2001 UTC) and whether motion is reduced. The system clock
// and the desktop's own setting when absent.
struct AvatarOptions {
    std::function<double()> clock;
    std::function<bool()> reduceMotion;
};

} // namespace kiv::desktop
