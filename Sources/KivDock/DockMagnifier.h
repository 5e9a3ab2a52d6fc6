#pragma once

#include <optional>

namespace kiv::dock {

// The magnification curve of the icons near the pointer: a parabola with the
// full magnification at the pointer, falling to 1 at `radius` icon sizes.
struct DockMagnifier {
    static constexpr double radius = 3;
    static constexpr double minMagnification = 1;
    static constexpr double maxMagnification = 2.5;

    static double scale(double iconCenter, std::optional<double> cursor, double iconSize, double magnification);
};

} // namespace kiv::dock
