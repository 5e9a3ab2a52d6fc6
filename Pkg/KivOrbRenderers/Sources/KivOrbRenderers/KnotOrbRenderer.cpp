/*
 * Samples a torus-knot curve afresh for each frame, projects it and joins the visible samples with
 * short glowing strokes. advance() moves the level, the winding numbers and the turn, then calls
 * layOut(), which needs all of them up to date. layOut() leaves finished points, colours and
 * widths in the DrawState, and paint() draws them without further geometry.
 */
#include "KivOrbRenderers/KnotOrbRenderer.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kiv::orbs {

KnotOrbRenderer::KnotOrbRenderer(const OrbInputs& inputs)
    : m_audioLevels(inputs.audioLevels)
    , m_hue(inputs.customHue.value_or(0.13))
    , m_saturation(inputs.customSaturation * 0.85)
    , m_look(ParticleLook::read(inputs))
{
}

void KnotOrbRenderer::advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const
{
    auto R = m_look.radius(size);
    state.centre = { size.width() / 2, size.height() / 2 };
    auto dt = state.prevTime == 0 ? 0.033 : frameStep(time, state.prevTime, 0.08);
    auto level = meanLevel(m_audioLevels, audio.level);
    auto gated = std::max(level - 0.03f, 0.0f);
    // These rates apply per call, not per second: a rise closes 0.55 of the gap each frame, a fall
    // 0.18.
    state.smoothLevel += (gated - state.smoothLevel) * (gated > state.smoothLevel ? 0.55f : 0.18f);
    auto e = static_cast<double>(state.smoothLevel) * m_look.explosion / 0.4;
    state.energy = e;
    // The winding clock runs at 0.04 per second in silence and 0.29 at an energy of 1. qParam gets
    // 0.61 of each step, so p and q drift apart instead of repeating together.
    auto step = dt * (e * 0.25 + 0.04);
    state.pParam += step;
    state.qParam += step * 0.61;
    state.p = 2 + 4 * (0.5 + 0.5 * std::sin(0.4 * state.pParam));
    state.q = 2 + 4 * (0.5 + 0.5 * std::sin(0.4 * state.qParam));
    state.autoRotY += dt * 0.06;
    state.prevTime = time;
    // A radius of 0 tells paint() to leave out the halo.
    state.haloRadius = m_look.glow > 0.01 ? R * (e * 0.12 + 0.18) * m_look.glow : 0;
    state.halo = hsv(m_hue, m_saturation * 0.5, 1, (e * 0.3 + 0.16) * std::min(m_look.glow * 0.7, 1.0));
    layOut(state, R, drag);
}

void KnotOrbRenderer::layOut(DrawState& state, double R, const DragRotation& drag) const
{
    struct Sample {
        QPointF at;
        double k, frac;
    };
    const TurnedView view(state.autoRotY + drag.rotY, drag.rotX, state.centre, 0.45 * R);
    auto tube = state.energy * 0.2 + 0.45;
    std::vector<Sample> samples;
    samples.reserve(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        auto u = static_cast<double>(i) / kSamples;
        auto theta = 2 * kPi * u;
        // The ring radius is 1.4 and the tube 0.45 in silence, so rho runs from 0.95 to 1.85.
        auto rho = 1.4 + tube * std::cos(state.q * theta);
        auto x = rho * std::cos(state.p * theta), y = rho * std::sin(state.p * theta), z = tube * std::sin(state.q * theta);
        if (auto seen = view.see(x, y, z))
            samples.push_back({ seen->at, seen->scale, u });
    }
    state.samples = static_cast<int>(samples.size());
    state.longestJoin = 0;
    state.strokes.clear();
    // p and q are seldom whole numbers, so the curve's ends need not meet and the last sample is
    // not joined to the first.
    for (std::size_t i = 1; i < samples.size(); ++i) {
        auto delta = samples[i].at - samples[i - 1].at;
        auto squared = QPointF::dotProduct(delta, delta);
        // Samples the view rejects leave gaps, and neighbours in the list may then lie far apart
        // on the curve. Joins longer than about 0.447 R are dropped, so no stroke cuts across the
        // figure.
        if (squared > 0.2 * R * R)
            continue;
        state.longestJoin = std::max(state.longestJoin, std::sqrt(squared));
        auto k = (samples[i - 1].k + samples[i].k) / 2;
        // The hue follows the sample's place on the curve, not its index in the list, so dropped
        // samples do not shift the colours. A colorSpread of 1 gives 0.3 either side of the base
        // hue.
        auto hue = wrapHue(m_hue + (samples[i - 1].frac - 0.5) * m_look.colorSpread * 0.6);
        auto alpha = std::min(1.1 * k, 1.0) * std::min(0.5 * k + 0.5, 0.95);
        state.strokes.push_back({ samples[i - 1].at, samples[i].at, hsv(hue, m_saturation * 0.4, 1, alpha * 0.25), hsv(hue, m_saturation, 1, alpha),
            std::max(k * m_look.particleSize * 1.6, 0.8) });
    }
}

// Light adds up under the Plus mode, so crossings glow brighter. Flat caps matter here: round ones
// would overlap at each joint and show as a row of bright dots.
void KnotOrbRenderer::paint(QPainter& painter, const DrawState& state) const
{
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    if (state.haloRadius > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(softDot(state.centre, state.haloRadius, state.halo, { 1.0, 0.0 }));
        painter.drawEllipse(state.centre, state.haloRadius, state.haloRadius);
    }
    for (const auto& stroke : state.strokes) {
        painter.setPen(QPen(stroke.glow, 3.5 * stroke.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawLine(stroke.from, stroke.to);
        painter.setPen(QPen(stroke.line, stroke.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawLine(stroke.from, stroke.to);
    }
}

QVariantMap KnotOrbRenderer::figures(const DrawState& state) const
{
    return { { QStringLiteral("samples"), state.samples }, { QStringLiteral("p"), state.p }, { QStringLiteral("q"), state.q },
        { QStringLiteral("energy"), state.energy }, { QStringLiteral("smoothLevel"), state.smoothLevel },
        { QStringLiteral("longestJoin"), state.longestJoin }, { QStringLiteral("segmentCount"), static_cast<int>(state.strokes.size()) },
        { QStringLiteral("prevTime"), state.prevTime } };
}

} // namespace kiv::orbs
