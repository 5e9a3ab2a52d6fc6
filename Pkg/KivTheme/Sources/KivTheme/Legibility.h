#pragma once

#include "KivTheme/ThemeMode.h"

#include <vector>

namespace kiv::theme {

// The opaque colours a mode's views are drawn on, as X11 shows them: its
// window ground (the backdrop that stands in for a material), every
// translucent surface layered on that, a plain control's fill, and a card or
// field on those.
std::vector<Rgba> surfaces(ThemeMode mode);
// How two colours contrast (1 to 21), as the web's accessibility guidelines
// measure it; alpha is ignored.
double contrastRatio(const Rgba& first, const Rgba& second);
// A translucent colour as it shows over an opaque one.
Rgba over(const Rgba& top, const Rgba& ground);
// The least a label of `ink` reads at on any surface of `mode`.
double worstContrastOnSurfaces(ThemeMode mode, const Rgba& ink);
// `ink` itself where it reads at 4.5:1 on every surface of `mode`; else
// `ink` moved toward the mode's own text colour (and made opaque) just
// far enough that it does: a red stays a red, a deeper one on white and a
// lighter one on the dark greys.
Rgba legibleInk(ThemeMode mode, const Rgba& ink);

} // namespace kiv::theme
