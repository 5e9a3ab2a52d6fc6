#pragma once

#include <QColor>

#include <cstdlib>

namespace kiv::desktop::test {

// Whether a label's colour is `hue`'s (a warning's orange, an error's red)
// in whatever shade the theme reads it in: the views take a deeper one on
// White and a lighter one on the dark themes, never a grey.
inline bool showsHueOf(const QColor& colour, const QColor& hue)
{
    return colour.hsvSaturation() > 0 && std::abs(colour.hsvHue() - hue.hsvHue()) <= 2;
}

} // namespace kiv::desktop::test
