/*
 * Chooses how an agent's particles look and move, and how many and how large they are for a given
 * view size. Styles come from a constant table searched by agent id, with a common row as the
 * fallback. Count and size multiplier share one piecewise linear curve with different end values.
 */
#include "KivAvatars/AgentParticleStyle.h"

#include <array>
#include <cmath>
#include <string_view>

namespace kiv::desktop {

namespace {

struct StyleRow {
    std::u16string_view agent;
    AgentParticleStyle style;
};

// Fills in the four values that all rows share: brightness 0.9, not metallic, springNonlinear
// 0.008 and dampingZ 0.95. The initializer is positional, so its order must follow the fields of
// AgentParticleStyle; two swapped floats would still compile.
constexpr AgentParticleStyle row(double hue, double saturation, bool rainbow, float swim, float spring, float damping,
    float explosion, float directional, float breathe, float sizeMin, float sizeSpread, float glow, float hueSpread,
    float hueRotate, float rogue)
{
    return { hue, saturation, 0.9, false, rainbow, swim, spring, 0.008f, damping, 0.95f, explosion, directional, breathe,
        sizeMin, sizeSpread, glow, hueSpread, hueRotate, rogue };
}

constexpr auto kVello = row(0.53, 0.8, true, 0.8f, 0.009f, 0.99f, 1.2f, 0.4f, 0.00022f, 0.7f, 2.0f, 4.5f, 0.25f, 0.015f, 0.12f);

// Ids must be written in lower case here, because forAgent lowers the id it is given before
// comparing. The first two agents share one style.
constexpr std::array<StyleRow, 7> kRows { {
    { u"vello", kVello },
    { u"ravu", kVello },
    { u"yarrick", row(0.0, 0.9, true, 0.4f, 0.022f, 0.94f, 1.3f, 0.9f, 0.00006f, 0.5f, 0.8f, 3.0f, 0.05f, 0.02f, 0.12f) },
    { u"zader", row(0.78, 0.75, false, 1.5f, 0.007f, 0.992f, 1.0f, 0.5f, 0.0002f, 0.6f, 2.5f, 4.5f, 0.15f, 0.02f, 0.18f) },
    { u"vadi", row(0.1, 0.8, false, 1.0f, 0.01f, 0.97f, 1.1f, 0.4f, 0.00018f, 0.9f, 1.8f, 5.5f, 0.15f, 0.018f, 0.12f) },
    { u"tulla", row(0.45, 0.7, false, 1.2f, 0.008f, 0.988f, 1.4f, 0.6f, 0.00025f, 0.4f, 2.8f, 4.0f, 0.18f, 0.025f, 0.12f) },
    { u"cc", row(0.38, 0.85, false, 1.3f, 0.018f, 0.96f, 1.5f, 0.8f, 0.0001f, 0.6f, 1.2f, 3.5f, 0.1f, 0.02f, 0.12f) },
} };

constexpr auto kCommon = row(0.68, 0.7, false, 1.0f, 0.012f, 0.97f, 1.0f, 0.7f, 0.00008f, 0.8f, 1.8f, 4.0f, 0.15f, 0.02f, 0.12f);

// Piecewise linear through (24, a), (48, b), (120, c), (200, d), flat outside.
double throughBreakpoints(double size, double a, double b, double c, double d)
{
    // NaN fails every comparison and would fall through to d, so it is caught here with the small
    // sizes.
    if (!std::isfinite(size) || size <= 24)
        return a;
    if (size <= 48)
        return a + (size - 24) / 24 * (b - a);
    if (size <= 120)
        return b + (size - 48) / 72 * (c - b);
    if (size < 200)
        return c + (size - 120) / 80 * (d - c);
    return d;
}

} // namespace

AgentParticleStyle AgentParticleStyle::forAgent(const QString& agentID)
{
    auto id = agentID.toLower();
    for (const auto& [agent, style] : kRows) {
        if (id == QStringView(agent))
            return style;
    }
    return kCommon;
}

std::int64_t scaledParticleCount(double size)
{
    // The cast drops the fraction: size 84 gives 90 + 36/72 × 110 = 145, and size 50 gives 93.05,
    // so 93 particles.
    return static_cast<std::int64_t>(throughBreakpoints(size, 50, 90, 200, 450));
}

double scaledSizeMul(double size)
{
    // Size 36 lies halfway between the first two breakpoints and gives 0.9 + 0.5 × 0.7 = 1.25.
    return throughBreakpoints(size, 0.9, 1.6, 2.75, 4.0);
}

} // namespace kiv::desktop
