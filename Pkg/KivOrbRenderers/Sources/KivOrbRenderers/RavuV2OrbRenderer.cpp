/*
 * Lays out a knot of coloured strands as perspective dots and paints them back to front. advance
 * gates and smooths the level, places each dot on its strand, rotates and projects it, then sorts
 * the list by depth. paint relies on that order and does no sorting itself. The DrawState carries
 * the smoothed level and last time between frames, while the dots are rebuilt on every advance.
 */
#include "KivOrbRenderers/RavuV2OrbRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kiv::orbs {

namespace {

struct StrandColour {
    double hue, saturation, brightness;
};

// Indexed by strand. If kStrands grows without new rows here, the extra entries are zero-filled
// and their strands come out black.
constexpr std::array<StrandColour, RavuV2OrbRenderer::kStrands> kStrandPalette { {
    { 0.76, 0.85, 1.0 },
    { 0.54, 0.95, 1.0 },
    { 0.72, 0.70, 0.95 },
    { 0.58, 0.90, 1.0 },
    { 0.80, 0.75, 0.90 },
} };

} // namespace

RavuV2OrbRenderer::RavuV2OrbRenderer(const OrbInputs& inputs)
    : m_hueOffset(inputs.customHue.value_or(0.0))
    , m_saturation(inputs.customSaturation)
{
}

void RavuV2OrbRenderer::advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation&) const
{
    // The gate does not subtract its threshold: 0.25 becomes 0, while 0.3 passes as 0.3.
    state.gated = audio.level > kGate ? audio.level : 0.0f;
    // The first frame's 0.1485 equals a 0.033 s step times the rate of 4.5.
    auto k = state.prevTime <= 0 ? 0.1485 : frameStep(time, state.prevTime, 0.05) * 4.5;
    state.smoothLevel += static_cast<float>(k) * (state.gated - state.smoothLevel);
    double L = state.smoothLevel;
    // Time and level are stored before the area check, so smoothing carries on while the canvas is
    // empty.
    state.prevTime = time;
    state.dots.clear();
    // Without area the perspective has no camera: nothing is laid out.
    auto m = std::min(size.width(), size.height());
    if (!(m > 0))
        return;

    auto cx = size.width() / 2, cy = size.height() / 2;
    auto t = foldedTime(time, kWaveCycle);
    auto A = 0.3 + 0.1 * std::sin(0.7 * t), B = 0.3 * t, C = 0.15 * std::sin(0.5 * t);
    auto cA = std::cos(A), sA = std::sin(A), cB = std::cos(B), sB = std::sin(B), cC = std::cos(C), sC = std::sin(C);
    auto r0 = 0.012 * m, A1 = 0.15 * m * (1 + 2.5 * L), F = 1.8 * m, G = 0.3 * m;
    auto K1 = 6 * L + 3, K2 = 1.5 * L + 1, K3 = 3 * L + 2;
    state.dots.reserve(kDotCount);
    for (int i = 0; i < kStrands; ++i) {
        auto psi = 2 * kPi * i / kStrands;
        const auto& palette = kStrandPalette[static_cast<std::size_t>(i)];
        auto hue = std::fmod(m_hueOffset + palette.hue, 1.0);
        auto saturation = m_saturation * palette.saturation;
        for (int j = 0; j < kDotsPerStrand; ++j) {
            auto u = 2 * kPi * j / kDotsPerStrand;
            // Along one strand alpha makes three turns while beta makes half a turn; psi spaces
            // the strands evenly.
            auto alpha = 0.5 * t + psi + 3 * u, beta = psi + 0.5 * u;
            auto w = std::sin(2 * t + 3 * u + i);
            auto rho = r0 + A1 * std::cos(alpha);
            auto px = 1.5 * (K1 * std::cos(beta) + rho * std::cos(u));
            auto py = 1.5 * (K1 * std::sin(beta) + rho * std::sin(u));
            auto pz = 1.5 * A1 * std::sin(alpha);
            auto x1 = cB * px - sB * pz, z1 = sB * px + cB * pz;
            auto y1 = cA * py - sA * z1, z2 = sA * py + cA * z1;
            auto x2 = cC * x1 - sC * y1, y2 = sC * x1 + cC * y1;
            auto p = F / (F + G + z2);
            // In silence, a dot at z2 = 0 has p of about 0.86. As w swings from -1 to 1, opacity
            // goes from about 0.26 to 0.64, so halos come and go along the strand as it passes
            // 0.5.
            auto a = (0.7 + 0.3 * w) * K2 * (0.4 + 0.6 * p);
            auto opacity = std::min(0.7 * a, 1.0);
            auto brightness = std::min(palette.brightness * a, 1.0);
            state.dots.push_back({ { cx + x2 * p, cy + y2 * p }, z2, K3 * p, p, opacity, hsv(hue, saturation, brightness, opacity),
                opacity > 0.5, hsv(hue, 0.6 * saturation, brightness, 0.08 * opacity) });
        }
    }
    // A larger z is farther away, so near dots are painted over far ones. The stable sort keeps
    // strand order for equal depths.
    std::stable_sort(state.dots.begin(), state.dots.end(), [](const Dot& a, const Dot& b) { return a.z > b.z; });
}

void RavuV2OrbRenderer::paint(QPainter& painter, const DrawState& state) const
{
    painter.setPen(Qt::NoPen);
    for (const auto& dot : state.dots) {
        painter.setBrush(dot.colour);
        painter.drawEllipse(dot.centre, dot.radius, dot.radius);
        if (dot.halo) {
            painter.setBrush(dot.haloColour);
            painter.drawEllipse(dot.centre, 2.5 * dot.radius, 2.5 * dot.radius);
        }
    }
}

QVariantMap RavuV2OrbRenderer::figures(const DrawState& state) const
{
    auto halos = std::count_if(state.dots.begin(), state.dots.end(), [](const Dot& dot) { return dot.halo; });
    return { { QStringLiteral("dotCount"), static_cast<int>(state.dots.size()) }, { QStringLiteral("smoothLevel"), state.smoothLevel },
        { QStringLiteral("gatedLevel"), state.gated }, { QStringLiteral("haloCount"), static_cast<int>(halos) },
        { QStringLiteral("prevTime"), state.prevTime } };
}

} // namespace kiv::orbs
