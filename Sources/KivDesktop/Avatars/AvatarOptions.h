#pragma once

#include <QString>

#include <functional>

namespace kiv::desktop {

// What the program's orbs are driven by: the clock they draw by (seconds
// since 1 January 2001 UTC) and whether motion is reduced (the system clock
// and the desktop's own setting when absent); whether the core style shows
// its web page (its still otherwise), and the folder that page is served
// from (the built-in page when empty).
struct AvatarOptions {
    std::function<double()> clock;
    std::function<bool()> reduceMotion;
    bool webOrbs { true };
    QString corePageFolder;
};

} // namespace kiv::desktop
