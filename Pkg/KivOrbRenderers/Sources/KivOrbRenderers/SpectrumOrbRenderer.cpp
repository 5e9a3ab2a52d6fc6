/*
 * Turns one smoothed audio level into 32 band heights, keeps them as a short history of rows and
 * draws each cell as a glowing line. The settings are fixed at construction, and what changes from
 * frame to frame lives in the DrawState handed in, so the methods can be const. `advance` has to
 * run before `paint` or `figures` have anything to show: it writes the bands into row 0 of the
 * grid, then layOutSpokes projects the grid into sorted screen lines that the other two only read.
 */
#include "KivOrbRenderers/SpectrumOrbRenderer.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kiv::orbs {

SpectrumOrbRenderer::SpectrumOrbRenderer(const OrbInputs& inputs)
    : m_audioLevels(inputs.audioLevels)
    , m_hue(inputs.customHue.value_or(0.0))
    , m_saturation(inputs.customSaturation * 0.9)
    , m_look(ParticleLook::read(inputs))
{
}

void SpectrumOrbRenderer::advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const
{
    auto R = m_look.radius(size);
    state.centre = { size.width() / 2, size.height() / 2 };
    // A prevTime of 0 marks the first frame, which has no earlier time to measure from and so gets
    // a fixed step.
    auto dt = state.prevTime == 0 ? 0.033 : frameStep(time, state.prevTime, kShiftInterval);

    auto level = meanLevel(m_audioLevels, audio.level);
    // Levels up to 0.03 count as silence. The level then rises fast and falls slowly: from rest, a
    // level of 0.53 gives 0.5 here and 0.35 after one frame.
    auto gated = std::max(level - 0.03f, 0.0f);
    auto rate = gated > state.smoothLevel ? 0.7f : 0.22f;
    state.smoothLevel += (gated - state.smoothLevel) * rate;
    // An explosion setting of 0.4 leaves the level as it is; 0.8 doubles it.
    auto e = static_cast<double>(state.smoothLevel) * m_look.explosion / 0.4;
    state.energy = e;

    for (std::size_t b = 0; b < kBands; ++b) {
        auto band = static_cast<double>(b);
        // Each target swings between 0.4 e and e. Band 0 moves at 1 radian per second and band 31
        // at 10.3, so neighbours drift apart instead of moving as one.
        auto target = e * (0.4 + 0.6 * (0.5 + 0.5 * std::sin(0.7 * band + time * (1 + 0.3 * band))));
        auto& value = state.smoothBands[b];
        value += (target - value) * (target > value ? 0.5 : 0.18);
    }
    // The ranges overlap towards the end, so the copy must run backwards or row 0 would be smeared
    // over the whole history. The oldest row drops out, and one call shifts by one row at most,
    // however long the gap.
    if (time - state.lastShift > kShiftInterval) {
        std::move_backward(state.grid.begin(), state.grid.end() - 1, state.grid.end());
        state.lastShift = time;
        ++state.shifts;
    }
    // Row 0 is rewritten on every frame, also between shifts, so a shift passes on the values of
    // the frame before it.
    state.grid[0] = state.smoothBands;
    state.turnStep = dt * 0.06;
    state.autoRotY += state.turnStep;
    state.prevTime = time;

    // A radius of 0 tells `paint` to leave the halo out.
    state.haloRadius = m_look.glow > 0.01 ? R * (e * 0.1 + 0.18) * m_look.glow : 0;
    state.halo = hsv(m_hue, m_saturation * 0.4, 1, (e * 0.25 + 0.14) * std::min(m_look.glow * 0.7, 1.0));
    layOutSpokes(state, R, time, drag);
}

void SpectrumOrbRenderer::layOutSpokes(DrawState& state, double R, double time, const DragRotation& drag) const
{
    const TurnedView view(state.autoRotY + drag.rotY, drag.rotX, state.centre, R);
    auto baseWidth = std::max(R * 0.018 * m_look.particleSize, 1.2);
    state.spokes.clear();
    state.spokes.reserve(kRows * kBands);
    // The counter is signed because the loop ends by going below zero.
    for (auto row = static_cast<int>(kRows) - 1; row >= 0; --row) {
        auto fade = 1 - row / 14.0;
        // The rows run evenly from -0.845 to 0.845, centred on the orb, while the fade falls from
        // 1 at row 0 to about 0.07 at row 13.
        auto y = -0.845 + 0.13 * row;
        auto widthFactor = 0.7 + 0.5 * fade;
        for (std::size_t b = 0; b < kBands; ++b) {
            auto u = static_cast<double>(b) / kBands;
            auto phi = 2 * kPi * u;
            // The ripple has three crests round the ring and stays between 0.036 and 0.18, so a
            // spoke keeps some length in silence.
            auto idle = 0.18 * (0.6 + 0.4 * std::sin(0.6 * time + 3 * phi));
            auto value = state.grid[static_cast<std::size_t>(row)][b];
            auto height = std::max(value, idle);
            auto inner = view.see(0.45 * std::cos(phi), y, 0.45 * std::sin(phi));
            auto outer = view.see((0.45 + 0.65 * height) * std::cos(phi), y, (0.45 + 0.65 * height) * std::sin(phi));
            if (!inner || !outer)
                continue;
            auto k = (inner->scale + outer->scale) / 2;
            // Opacity follows the band value and width follows the height, so the idle ripple
            // lengthens and thickens a spoke without brightening it.
            state.spokes.push_back({ inner->at, outer->at, wrapHue(m_hue + u * m_look.colorSpread),
                fade * std::min(0.8 * value + 0.55, 0.95) * std::min(1.1 * k, 1.0), (inner->depth + outer->depth) / 2,
                widthFactor * (0.6 * height + 0.6) * baseWidth * k, height });
        }
    }
    std::stable_sort(state.spokes.begin(), state.spokes.end(), [](const Spoke& a, const Spoke& b) { return a.depth > b.depth; });
}

void SpectrumOrbRenderer::paint(QPainter& painter, const DrawState& state) const
{
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    if (state.haloRadius > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(softDot(state.centre, state.haloRadius, state.halo, { 1.0, 0.0 }));
        painter.drawEllipse(state.centre, state.haloRadius, state.haloRadius);
    }
    for (const auto& spoke : state.spokes) {
        QPen pen(hsv(spoke.hue, m_saturation, 1, spoke.alpha), spoke.width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.drawLine(spoke.a, spoke.b);
    }
}

// With no spokes laid out, the shortest reads 1 and the tallest 0. Heights are taken before
// projection, the longest line after it in painter units.
QVariantMap SpectrumOrbRenderer::figures(const DrawState& state) const
{
    double shortest = 1, tallest = 0, longestLine = 0;
    for (const auto& spoke : state.spokes) {
        shortest = std::min(shortest, spoke.height);
        tallest = std::max(tallest, spoke.height);
        longestLine = std::max(longestLine, std::hypot(spoke.b.x() - spoke.a.x(), spoke.b.y() - spoke.a.y()));
    }
    QVariantList row0, row1;
    for (std::size_t b = 0; b < kBands; ++b) {
        row0.append(state.grid[0][b]);
        row1.append(state.grid[1][b]);
    }
    return { { QStringLiteral("smoothLevel"), state.smoothLevel }, { QStringLiteral("energy"), state.energy },
        { QStringLiteral("shifts"), state.shifts }, { QStringLiteral("turnStep"), state.turnStep },
        { QStringLiteral("spokeCount"), static_cast<int>(state.spokes.size()) }, { QStringLiteral("shortestSpoke"), shortest },
        { QStringLiteral("tallestSpoke"), tallest }, { QStringLiteral("longestLine"), longestLine }, { QStringLiteral("row0"), row0 },
        { QStringLiteral("row1"), row1 }, { QStringLiteral("prevTime"), state.prevTime } };
}

} // namespace kiv::orbs
