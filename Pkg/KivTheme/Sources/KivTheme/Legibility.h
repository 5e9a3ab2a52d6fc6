#pragma once

#include "KivTheme/ThemeMode.h"

#include <vector>

namespace kiv::theme {

// What a colour of the theme is drawn as: a ground others are drawn on, a
// text a person reads on those grounds, a mark a person must see there (an
// icon, a check, a pin, a focus ring), or a hairline that only divides.
enum class ColourUse {
    ground,
    text,
    mark,
    divider,
};

// What the theme's texts and marks reach on every ground of their mode,
// measured as colours: a little over the 4.5:1 and 3:1 the screen must show,
// so that every renderer's antialiasing still leaves them there.
inline constexpr double kTextContrast = 5.0;
inline constexpr double kMarkContrast = 3.5;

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
// The grounds a mark is drawn on: every surface, and each of them under a
// selected row's wash of the accent (up to a fifth of it), where the
// accent's own marks show which rows are chosen.
std::vector<Rgba> markGrounds(ThemeMode mode);
// The least a mark of `ink` reads at on any of `mode`'s mark grounds.
double worstContrastOnMarkGrounds(ThemeMode mode, const Rgba& ink);
// `ink` itself where it reads at kTextContrast on every surface of `mode`; else
// `ink` moved toward the mode's own text colour (and made opaque) just
// far enough that it does: a red stays a red, a deeper one on white and a
// lighter one on the dark greys.
Rgba legibleInk(ThemeMode mode, const Rgba& ink);

} // namespace kiv::theme
