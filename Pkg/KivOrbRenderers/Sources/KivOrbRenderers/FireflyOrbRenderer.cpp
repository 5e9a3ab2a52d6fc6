/*
 * Moves a set of flies one fixed step per frame and turns them into lists of circles that painting
 * only has to draw. makeState fills the flies once; after that, advance smooths the voice level,
 * updates energy and flash, moves the flies and then calls layOut, which reads those fresh values.
 * paint and figures take the state as const, so a frame can be painted again without moving
 * anything. Fly positions are relative to the orb's centre and become pixels only in layOut.
 */
#include "KivOrbRenderers/FireflyOrbRenderer.h"

#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace kiv::orbs {

FireflyOrbRenderer::FireflyOrbRenderer(const OrbInputs& inputs)
    : m_customHue(inputs.customHue)
    , m_customSaturation(inputs.customSaturation)
{
}

// Value-initialising each Fly leaves its trail empty, so tails grow to full length over the first
// six frames.
std::vector<FireflyOrbRenderer::Fly> FireflyOrbRenderer::makeFlies()
{
    std::vector<Fly> flies;
    flies.reserve(kFlyCount);
    for (int i = 0; i < kFlyCount; ++i) {
        Fly fly {};
        fly.x = uniformRandom(-0.5, 0.5);
        fly.y = uniformRandom(-0.5, 0.5);
        fly.vx = uniformRandom(-0.003, 0.003);
        fly.vy = uniformRandom(-0.003, 0.003);
        fly.blinkPhase = uniformRandom(0, 6.28);
        fly.blinkSpeed = uniformRandom(0.8, 2.5);
        fly.hueOffset = uniformRandom(-0.08, 0.08);
        fly.size = uniformRandom(1.5, 3.5);
        flies.push_back(std::move(fly));
    }
    return flies;
}

void FireflyOrbRenderer::advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation&) const
{
    // The 0.05 floor matches the starting smoothLevel and is subtracted again below, so silence
    // gives zero energy. The level closes 35% of the gap per frame when rising but only 10% when
    // falling, so the swarm reacts fast and calms slowly.
    auto level = std::max(audio.level, 0.05f);
    auto factor = level > state.smoothLevel ? 0.35f : 0.1f;
    state.smoothLevel += factor * (level - state.smoothLevel);
    double e = std::max(state.smoothLevel - 0.05f, 0.0f);
    state.energy = e;
    // The boost comes before the decay: an energy held above 0.15 takes the flash from 0 to 0.276,
    // 0.53, 0.76 and then 0.92, where the cap holds it.
    auto flash = state.flashIntensity;
    if (e > 0.15)
        flash = std::min(flash + 0.3, 1.0);
    state.flashIntensity = flash * 0.92;

    // One fixed step per drawn frame along the flow field.
    auto T = time * 0.3;
    for (auto& fly : state.flies) {
        auto X = 3 * fly.x, Y = 3 * fly.y, Y2 = Y + 100;
        auto fx = 0.0003 * std::sin(1.27 * X + 0.63 * Y) * std::cos(0.91 * T + 1.48 * Y) * std::sin(0.84 * T + 1.13 * X);
        auto fy = 0.0003 * std::sin(0.63 * X + 1.27 * Y2) * std::cos(0.91 * (T + 50) + 1.48 * X) * std::sin(0.84 * (T + 50) + 1.13 * Y2);
        // The 0.001 keeps the divisions below finite for a fly exactly at the centre.
        auto d = std::sqrt(fly.x * fly.x + fly.y * fly.y) + 0.001;
        // The outward push hardly depends on distance while the inward pull grows with it, so
        // without the flow they balance near a radius of 1.6 * e, for example 0.4 at an energy of
        // 0.25. The factor 0.98 drains speed that would otherwise build up.
        fly.vx = (fly.vx + fx + e * 0.0008 * fly.x / d - 0.0005 * fly.x) * 0.98;
        fly.vy = (fly.vy + fy + e * 0.0008 * fly.y / d - 0.0005 * fly.y) * 0.98;
        fly.x += fly.vx;
        fly.y += fly.vy;
        // The newest point goes to the back; layOut relies on this order to fade the tail towards
        // its oldest end.
        fly.trail.emplace_back(fly.x, fly.y);
        if (fly.trail.size() > kTrailLength)
            fly.trail.erase(fly.trail.begin());
    }
    layOut(state, size, time);
    state.prevTime = time;
}

void FireflyOrbRenderer::layOut(DrawState& state, QSizeF size, double time) const
{
    auto e = state.energy;
    auto f = state.flashIntensity;
    auto cx = size.width() / 2, cy = size.height() / 2;
    auto R = 0.44 * std::min(size.width(), size.height());
    auto spread = 1 + 0.3 * e;
    auto place = [&](double u, double v) { return QPointF(cx + spread * R * u, cy + spread * R * v); };
    auto cs = m_customSaturation;
    state.trailDots.clear();
    state.glows.clear();
    state.cores.clear();
    for (const auto& fly : state.flies) {
        auto glow = f * 0.5 + 0.3 * (0.5 + 0.5 * std::sin(time * fly.blinkSpeed + fly.blinkPhase));
        // Adding 1 keeps fmod's operand positive when the offset is negative: a base of 0.02 with
        // an offset of -0.08 wraps to 0.94.
        auto hue = std::fmod(baseHue() + fly.hueOffset + 1, 1.0);
        if (glow < 0.05)
            continue;
        auto count = static_cast<double>(fly.trail.size());
        for (std::size_t j = 0; j < fly.trail.size(); ++j) {
            // The oldest point has k = 0 and is never drawn. With six points and a glow of 0.3, j
            // = 1 gives an opacity of 0.0075 and is skipped, while j = 2 gives 0.015 and is kept.
            auto k = static_cast<double>(j) / count;
            auto opacity = glow * k * 0.15;
            if (opacity < 0.01)
                continue;
            state.trailDots.push_back({ place(fly.trail[j].x(), fly.trail[j].y()), k * fly.size * 0.6, hsv(hue, cs * 0.35, 0.9, opacity) });
        }
    }
    for (const auto& fly : state.flies) {
        auto blink = 0.5 + 0.5 * std::sin(fly.blinkPhase + time * fly.blinkSpeed);
        auto brightness = std::min(0.3 * e + 0.6 * f + 0.7 * blink, 1.0);
        auto hue = std::fmod(baseHue() + fly.hueOffset + 1, 1.0);
        auto at = place(fly.x, fly.y);
        state.glows.push_back({ at, fly.size * 4 * (1 + 2 * f), hsv(hue, cs * 0.21, 1), brightness * 0.15 });
        state.cores.push_back({ at, fly.size * (0.8 + 0.5 * brightness), hsv(hue, cs * 0.14, 1, brightness * 0.9) });
    }
}

void FireflyOrbRenderer::paint(QPainter& painter, const DrawState& state) const
{
    painter.setPen(Qt::NoPen);
    for (const auto& dot : state.trailDots) {
        painter.setBrush(dot.colour);
        painter.drawEllipse(dot.centre, dot.radius, dot.radius);
    }
    // layOut pushes one glow and one core per fly in the same pass, so a single index serves both
    // lists.
    for (std::size_t i = 0; i < state.glows.size(); ++i) {
        const auto& glow = state.glows[i];
        painter.setBrush(softDot(glow.centre, glow.radius, glow.colour, { glow.opacity, 0.0 }));
        painter.drawEllipse(glow.centre, glow.radius, glow.radius);
        const auto& core = state.cores[i];
        painter.setBrush(core.colour);
        painter.drawEllipse(core.centre, core.radius, core.radius);
    }
}

QVariantMap FireflyOrbRenderer::figures(const DrawState& state) const
{
    // The reversed starting bounds let the first fly replace both; with no flies they are reported
    // as 1 and 0.
    double hueLow = 1, hueHigh = 0;
    for (const auto& fly : state.flies) {
        auto hue = std::fmod(baseHue() + fly.hueOffset + 1, 1.0);
        hueLow = std::min(hueLow, hue);
        hueHigh = std::max(hueHigh, hue);
    }
    return { { QStringLiteral("smoothLevel"), state.smoothLevel }, { QStringLiteral("energy"), state.energy },
        { QStringLiteral("flashIntensity"), state.flashIntensity }, { QStringLiteral("flyCount"), static_cast<int>(state.flies.size()) },
        { QStringLiteral("trailDots"), static_cast<int>(state.trailDots.size()) }, { QStringLiteral("lowestHue"), hueLow },
        { QStringLiteral("highestHue"), hueHigh }, { QStringLiteral("prevTime"), state.prevTime } };
}

} // namespace kiv::orbs
