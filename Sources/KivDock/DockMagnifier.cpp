#include "KivDock/DockMagnifier.h"

#include <algorithm>
#include <cmath>

namespace kiv::dock {

double DockMagnifier::scale(double iconCenter, std::optional<double> cursor, double iconSize, double magnification)
{
    // Comparisons with NaN are false, so a magnification that is not a
    // number falls through to 1.
    if (!(magnification > 1) || !cursor || !(iconSize > 0))
        return minMagnification;
    const double distance = std::abs(iconCenter - *cursor) / iconSize / radius;
    const double weight = std::max(0.0, 1 - distance * distance);
    return (magnification - 1) * weight + 1;
}

} // namespace kiv::dock
