/*
 * Maps each theme mode to its names, window material and colours. Nearly all tokens are one row of
 * four values, in the order white, glass, black, jetBlack, from which byMode picks; a few derive
 * from others, as the body gradient does from the secondary ink. The functions are pure and hold
 * no state, so a caller may read them in any order. Stored names enter through themeModeFrom,
 * which yields a mode for any text.
 */
#include "KivTheme/ThemeMode.h"

#include <cmath>
#include <cstdio>

namespace kiv::theme {

namespace {

// Picks one of four values by mode. The arguments are positional and share a type, so swapping two
// compiles and silently swaps two themes. All four are computed before the choice; a value outside
// the enumerators falls through to glass.
template <typename T>
T byMode(ThemeMode mode, T white, T glass, T black, T jetBlack)
{
    switch (mode) {
    case ThemeMode::white:
        return white;
    case ThemeMode::glass:
        return glass;
    case ThemeMode::black:
        return black;
    case ThemeMode::jetBlack:
        return jetBlack;
    }
    return glass;
}

constexpr std::array<double, 2> kTopLeading { 0, 0 };
constexpr std::array<double, 2> kBottomTrailing { 1, 1 };
constexpr std::array<double, 2> kLeading { 0, 0.5 };
constexpr std::array<double, 2> kTrailing { 1, 0.5 };

Gradient threeStops(ThemeMode mode, std::array<double, 2> start, std::array<double, 2> end, double a, double b, double c)
{
    // The primary ink is opaque, so a, b and c end up as the stops' alphas unchanged.
    auto base = primary(mode);
    return { start, end, { base.withOpacity(a), base.withOpacity(b), base.withOpacity(c) } };
}

} // namespace

std::string_view rawValue(ThemeMode mode)
{
    return byMode<std::string_view>(mode, "white", "glass", "black", "jetBlack");
}

std::optional<ThemeMode> themeModeFromRawValue(std::string_view text)
{
    // Searching through rawValue keeps the spelling in one place. A mode left out of
    // kAllThemeModes could be written but not read back.
    for (auto mode : kAllThemeModes) {
        if (rawValue(mode) == text)
            return mode;
    }
    return std::nullopt;
}

ThemeMode themeModeFrom(std::string_view name)
{
    // Older names are tried first, then the exact raw values. Matching is case-sensitive: "jet"
    // gives jetBlack, while "Jet" gives glass.
    if (name == "ice")
        return ThemeMode::white;
    if (name == "steel")
        return ThemeMode::glass;
    if (name == "obsidian")
        return ThemeMode::black;
    if (name == "jet")
        return ThemeMode::jetBlack;
    return themeModeFromRawValue(name).value_or(ThemeMode::glass);
}

std::string_view displayName(ThemeMode mode)
{
    // These labels are for display and must not be stored: black shows as "Gray" and jetBlack as
    // "Black", and themeModeFrom("Black") would give glass.
    return byMode<std::string_view>(mode, "White", "Glass", "Gray", "Black");
}

ColorScheme colorScheme(ThemeMode mode)
{
    return mode == ThemeMode::white ? ColorScheme::light : ColorScheme::dark;
}

Material material(ThemeMode mode)
{
    return byMode(mode, Material::sidebar, Material::hudWindow, Material::underWindowBackground, Material::underWindowBackground);
}

std::optional<Appearance> appearance(ThemeMode mode)
{
    return mode == ThemeMode::white ? Appearance::vibrantLight : Appearance::vibrantDark;
}

bool needsVibrancy(ThemeMode mode)
{
    return mode != ThemeMode::jetBlack;
}

Rgba primary(ThemeMode mode)
{
    return colorScheme(mode) == ColorScheme::light ? kBlack : kWhite;
}

Rgba opaqueBackground(ThemeMode mode)
{
    return byMode(mode, kWhite, kClear, grey(0.14), kBlack);
}

Rgba sheetBackground(ThemeMode mode)
{
    return byMode(mode, kWhite, grey(0.16), grey(0.14), grey(0.08));
}

Rgba sidebarTint(ThemeMode mode)
{
    return byMode(mode, kClear, grey(0.16).withOpacity(0.1), grey(0.18), grey(0.08));
}

Rgba sidebarBackground(ThemeMode mode)
{
    return byMode(mode, rgb(0.94, 0.94, 0.96).withOpacity(0.55), grey(0.16).withOpacity(0.5), grey(0.16), grey(0.06));
}

Rgba contentBackground(ThemeMode mode)
{
    // ThemeKit::backdropTint takes its colour from here too and replaces the alpha with 1, so a
    // change also shows in the backdrop.
    return byMode(mode, rgb(0.98, 0.98, 0.99).withOpacity(0.45), grey(0.14).withOpacity(0.4), grey(0.14), grey(0.05));
}

Rgba contentTint(ThemeMode mode)
{
    return byMode(mode, rgb(0.94, 0.94, 0.96).withOpacity(0.15), grey(0.14).withOpacity(0.1), grey(0.2).withOpacity(0.7), grey(0.09));
}

// Every stop of the text gradients, and the secondary ink, reads at 5:1 on
// every surface of its mode (Legibility's surfaces): a little over the 4.5:1
// a label needs, so that a renderer's antialiasing, with or without subpixel
// colours, still leaves it there on the screen.
Gradient glassTextGradient(ThemeMode mode)
{
    if (mode == ThemeMode::jetBlack)
        return threeStops(mode, kTopLeading, kBottomTrailing, 1.0, 0.78, 0.9);
    return threeStops(mode, kTopLeading, kBottomTrailing, 0.92, 0.8, 0.86);
}

Gradient glassBodyGradient(ThemeMode mode)
{
    // The secondary ink's alpha is the floor of the body text, so the two move together: White's
    // 0.61 gives stops of 0.71, 0.61 and 0.66. A floor above 0.9 would push the first stop past 1.
    const auto least = secondaryText(mode).alpha;
    return threeStops(mode, kLeading, kTrailing, least + 0.1, least, least + 0.05);
}

Rgba secondaryText(ThemeMode mode)
{
    return byMode(mode, kBlack.withOpacity(0.61), kWhite.withOpacity(0.78), kWhite.withOpacity(0.73), kWhite.withOpacity(0.68));
}

// The accent inks marks and icons (a selected row's check, a pin, a send
// arrow) and fills a control that takes ThemeKit.inkOn for its label: a
// grey that reads at 3.5:1 on every surface of its mode and on a selected
// row's wash of itself, dark on White and light on the dark modes.
Rgba dotColor(ThemeMode mode)
{
    return byMode(mode, rgb(0.34, 0.34, 0.38), grey(0.85), grey(0.8), grey(0.75));
}

Gradient brandGradient(ThemeMode mode)
{
    auto end = byMode(mode, rgb(0.3, 0.35, 0.5), rgb(0.76, 0.86, 1.0), rgb(0.76, 0.86, 1.0), rgb(0.6, 0.88, 1.0));
    auto start = mode == ThemeMode::white ? rgb(0.2, 0.2, 0.3) : kWhite;
    // The empty third stop makes stopCount return 2.
    return { kLeading, kTrailing, { start, end, std::nullopt } };
}

Rgba cardBackground(ThemeMode mode)
{
    return byMode(mode, kBlack.withOpacity(0.03), kWhite.withOpacity(0.04), kWhite.withOpacity(0.02), kWhite.withOpacity(0.07));
}

Rgba barBackground(ThemeMode mode)
{
    return byMode(mode, kWhite.withOpacity(0.95), kClear, grey(0.18).withOpacity(0.95), kBlack.withOpacity(0.97));
}

Rgba cardStroke(ThemeMode mode)
{
    return byMode(mode, kBlack.withOpacity(0.06), kWhite.withOpacity(0.06), kWhite.withOpacity(0.04), kWhite.withOpacity(0.12));
}

Rgba canvasBackground(ThemeMode mode)
{
    return byMode(mode, kWhite, grey(0.14), grey(0.16), kBlack);
}

std::string canvasBackgroundHex(ThemeMode mode)
{
    auto colour = canvasBackground(mode);
    // Rounds to the nearest byte: Glass's 0.14 * 255 is 35.7, so 36, and the text is "#242424".
    // The buffer holds exactly seven characters and the terminator, which relies on components
    // from 0 to 1.
    auto byte = [](double component) { return static_cast<unsigned>(std::lround(component * 255)); };
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(colour.red), byte(colour.green), byte(colour.blue));
    return text;
}

Rgba inputBackground(ThemeMode mode)
{
    return byMode(mode, kBlack.withOpacity(0.04), kWhite.withOpacity(0.03), kWhite.withOpacity(0.03), kWhite.withOpacity(0.06));
}

} // namespace kiv::theme
