/*
 * Measures how well an ink reads on a mode's opaque grounds and shifts an ink that falls short.
 * The theme's translucent layers are first flattened into opaque colours; the worst-case functions
 * then blend the ink over each one before measuring and keep the lowest ratio, which legibleInk
 * searches on. Nothing is cached: each measurement builds the list of grounds again.
 */
#include "KivTheme/Legibility.h"

#include <algorithm>
#include <cmath>

namespace kiv::theme {

Rgba over(const Rgba& top, const Rgba& ground)
{
    auto mix = [&](double above, double below) { return top.alpha * above + (1 - top.alpha) * below; };
    return { mix(top.red, ground.red), mix(top.green, ground.green), mix(top.blue, ground.blue), 1 };
}

double contrastRatio(const Rgba& first, const Rgba& second)
{
    auto linear = [](double channel) { return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4); };
    auto luminance = [&](const Rgba& c) { return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue); };
    const double one = luminance(first);
    const double other = luminance(second);
    return (std::max(one, other) + 0.05) / (std::min(one, other) + 0.05);
}

std::vector<Rgba> surfaces(ThemeMode mode)
{
    auto ground = contentBackground(mode).withOpacity(1);
    // A plain control's fill is the sheet tinted a tenth with the text ink,
    // as the main window's palette gives its buttons; the controls' style
    // draws it as a gradient from that grey to one a quarter lighter.
    const auto control = over(primary(mode).withOpacity(0.1), sheetBackground(mode));
    auto lighter = [](double channel) { return std::min(1.0, channel * 1.24); };
    const Rgba controlTop { lighter(control.red), lighter(control.green), lighter(control.blue), 1 };
    std::vector<Rgba> grounds { ground, sheetBackground(mode), canvasBackground(mode), control, controlTop };
    for (auto layer : { opaqueBackground(mode), sidebarBackground(mode), sidebarTint(mode), contentTint(mode), barBackground(mode) })
        grounds.push_back(over(layer, ground));
    // The loop reads the ten grounds and appends to this copy, so a card is never laid on a field
    // or another card: ten grounds plus two layers on each make 30.
    auto all = grounds;
    for (const auto& below : grounds) {
        all.push_back(over(cardBackground(mode), below));
        all.push_back(over(inputBackground(mode), below));
    }
    return all;
}

double worstContrastOnSurfaces(ThemeMode mode, const Rgba& ink)
{
    // 21 is the highest ratio there is, white on black: 1.05 / 0.05.
    double worst = 21;
    for (const auto& surface : surfaces(mode))
        worst = std::min(worst, contrastRatio(over(ink, surface), surface));
    return worst;
}

std::vector<Rgba> markGrounds(ThemeMode mode)
{
    auto grounds = surfaces(mode);
    const auto wash = dotColor(mode).withOpacity(0.2);
    // Fixed before the loop, which appends to the same vector: 30 surfaces become 60 grounds, and
    // no washed ground is washed again.
    const auto count = grounds.size();
    for (std::size_t at = 0; at < count; ++at)
        grounds.push_back(over(wash, grounds[at]));
    return grounds;
}

double worstContrastOnMarkGrounds(ThemeMode mode, const Rgba& ink)
{
    double worst = 21;
    for (const auto& ground : markGrounds(mode))
        worst = std::min(worst, contrastRatio(over(ink, ground), ground));
    return worst;
}

Rgba legibleInk(ThemeMode mode, const Rgba& ink)
{
    constexpr double kEnough = kTextContrast;
    if (worstContrastOnSurfaces(mode, ink) >= kEnough)
        return ink;
    const auto toward = primary(mode);
    auto moved = [&](double share) {
        auto step = [&](double from, double to) { return from + (to - from) * share; };
        return Rgba { step(ink.red, toward.red), step(ink.green, toward.green), step(ink.blue, toward.blue), step(ink.alpha, 1) };
    };
    // high is 1 or a share that was measured as enough, so returning it, not the middle, keeps to
    // the passing side. Twenty halvings narrow the gap to about a millionth; if no tried share is
    // enough, the mode's text colour itself comes back, opaque.
    double low = 0;
    double high = 1;
    for (int halving = 0; halving < 20; ++halving) {
        const double middle = (low + high) / 2;
        (worstContrastOnSurfaces(mode, moved(middle)) >= kEnough ? high : low) = middle;
    }
    return moved(high);
}

} // namespace kiv::theme
