/*
 * Animates expanding rings round a glowing core. Each call to advance smooths the audio level into
 * an energy, spawns and ages the rings, then turns them into a list of strokes. State lives in the
 * DrawState passed in, not in the renderer, so paint and figures only read what the last advance
 * left there and must run after it.
 */
#include "KivOrbRenderers/PulseOrbRenderer.h"

#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace kiv::orbs {

namespace {

constexpr double kGrowth = 0.4;
constexpr double kLastRadius = 1.2;

} // namespace

PulseOrbRenderer::PulseOrbRenderer(const OrbInputs& inputs)
    : m_customHue(inputs.customHue)
    , m_customSaturation(inputs.customSaturation)
{
}

void PulseOrbRenderer::advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation&) const
{
    auto level = std::max(audio.level, 0.05f);
    // The level rises by 40% of the gap per call but falls by only 10%, so rings react quickly to
    // a voice and calm down slowly.
    auto factor = level > state.smoothLevel ? 0.4f : 0.1f;
    state.smoothLevel += factor * (level - state.smoothLevel);
    double e = std::max(state.smoothLevel - 0.05f, 0.0f);
    state.energy = e;

    // The gap shrinks from 1.5 s at energy 0 to the 0.15 s floor, reached at energy 0.225. At most
    // one ring is born per call.
    auto interval = std::max(1.5 - 6 * e, 0.15);
    if (time - state.lastRingTime > interval) {
        state.rings.push_back({ 0, 2 * e + 0.3, uniformRandom(-0.06, 0.06), time });
        state.lastRingTime = time;
    }
    for (auto& ring : state.rings)
        ring.radius = (time - ring.spawnTime) * kGrowth;
    // At 0.4 radius units a second, a ring passes 1.2 and is dropped after 3 s. Its fade is
    // already zero at 1.1, so removal is not visible.
    std::erase_if(state.rings, [](const Ring& ring) { return ring.radius > kLastRadius; });

    state.centre = { size.width() / 2, size.height() / 2 };
    state.coreRadius = 3 + 4 * e;
    state.coreOpacity = 0.8 * (0.8 + 0.2 * std::sin(2 * time));
    auto R = 0.44 * std::min(size.width(), size.height());
    state.strokes.clear();
    for (const auto& ring : state.rings) {
        auto r = R * ring.radius;
        if (r < 1)
            continue;
        auto fade = std::max(1 - ring.radius / 1.1, 0.0);
        auto opacity = fade * ring.intensity * 0.5;
        if (opacity < 0.01)
            continue;
        // Adding 1 keeps the fmod operand positive when a negative shift meets a base hue near 0:
        // 0.02 - 0.05 becomes 0.97.
        auto hue = std::fmod(baseHue() + ring.hueShift + 1, 1.0);
        auto width = std::max(2.5 * fade * ring.intensity, 0.5);
        state.strokes.push_back({ r, width, hsv(hue, m_customSaturation * 0.6, 1, opacity) });
        // A wide, faint second stroke makes the ring glow. figures halves the stroke count to get
        // the drawn rings, so strokes must stay in pairs.
        state.strokes.push_back({ r, 4 * width, hsv(hue, m_customSaturation * 0.18, 1, opacity * 0.2) });
    }
    state.prevTime = time;
}

void PulseOrbRenderer::paint(QPainter& painter, const DrawState& state) const
{
    painter.setPen(Qt::NoPen);
    auto core = hsv(baseHue(), m_customSaturation * 0.6, 1);
    // The gradient runs to twice the disc, so the disc ends at opacity 0.2.
    painter.setBrush(softDot(state.centre, 2 * state.coreRadius, core, { state.coreOpacity, 0.2, 0.0 }));
    painter.drawEllipse(state.centre, state.coreRadius, state.coreRadius);
    painter.setBrush(Qt::NoBrush);
    for (const auto& stroke : state.strokes) {
        painter.setPen(QPen(stroke.colour, stroke.width));
        painter.drawEllipse(state.centre, stroke.radius, stroke.radius);
    }
}

QVariantMap PulseOrbRenderer::figures(const DrawState& state) const
{
    QVariantList intensities, radii;
    for (const auto& ring : state.rings) {
        intensities.append(ring.intensity);
        radii.append(ring.radius);
    }
    return { { QStringLiteral("smoothLevel"), state.smoothLevel }, { QStringLiteral("energy"), state.energy },
        { QStringLiteral("ringCount"), static_cast<int>(state.rings.size()) }, { QStringLiteral("ringIntensities"), intensities },
        { QStringLiteral("ringRadii"), radii }, { QStringLiteral("drawnRings"), static_cast<int>(state.strokes.size() / 2) },
        { QStringLiteral("coreRadius"), state.coreRadius }, { QStringLiteral("lastRingTime"), state.lastRingTime },
        { QStringLiteral("prevTime"), state.prevTime } };
}

} // namespace kiv::orbs
