/*
 * Draws a rippling sphere of rainbow dots with an additive glow behind it. A table of unit-sphere
 * points is built once and shared by all renderers; each advance smooths the level into an energy,
 * turns the sphere, then displaces, rotates, projects and colours every point. The order inside
 * advance matters: the glow needs the radius and energy, and the dots also need the turn and hue
 * offset. paint only draws the resulting lists from the DrawState.
 */
#include "KivOrbRenderers/RoygbivOrbRenderer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kiv::orbs {

namespace {

// A point on the unit sphere with its angles kept for the ripples. band runs from 1 at the top
// pole to 0 at the bottom, while lat runs from -pi/2 at the top to pi/2.
struct SpherePoint {
    float nx, ny, nz, band, lat, lon;
};

// Row 0 is the top pole; the first and last rows repeat their pole and the
// last column repeats the first, all drawn.
const std::vector<SpherePoint>& sphere()
{
    // Built on the first call, which C++ makes thread-safe, and only read afterwards.
    static const auto table = [] {
        constexpr float kPi = std::numbers::pi_v<float>;
        std::vector<SpherePoint> points;
        points.reserve(RoygbivOrbRenderer::kDotCount);
        for (int i = 0; i < RoygbivOrbRenderer::kRows; ++i) {
            for (int j = 0; j < RoygbivOrbRenderer::kColumns; ++j) {
                // The 48 and 64 count intervals and are written out here, so changing kRows or
                // kColumns alone would move the last row off the pole or the last column off the
                // seam.
                float phi = static_cast<float>(i) / 48.0f * kPi;
                float theta = static_cast<float>(j) / 64.0f * 2.0f * kPi;
                points.push_back({ std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta),
                    (std::cos(phi) + 1.0f) / 2.0f, phi - kPi / 2.0f, theta });
            }
        }
        return points;
    }();
    return table;
}

float smoothLevel(float smoothed, float level)
{
    if (level < 0.01f)
        return smoothed + 0.1f * (RoygbivOrbRenderer::kIdleLevel - smoothed);
    float target = std::max(level - 0.03f, 0.0f);
    float rate = smoothed < target ? 0.4f : 0.35f;
    smoothed += rate * (target - smoothed);
    return smoothed < 0.008f ? 0.0f : smoothed;
}

// The drift of the hues: a whole turn every 50 s.
double hueDrift(double time)
{
    return std::fmod(RoygbivOrbRenderer::kHueDrift * time, 1.0);
}

} // namespace

RoygbivOrbRenderer::RoygbivOrbRenderer(const OrbInputs& inputs)
    : m_customHue(inputs.customHue)
    , m_customSaturation(inputs.customSaturation)
    , m_look(ParticleLook::read(inputs))
    , m_dotSize(inputs.setting(QStringLiteral("dotSize"), 1.0))
    , m_brightness(inputs.setting(QStringLiteral("brightness"), 1.0))
    , m_metallic(inputs.setting(QStringLiteral("metallic"), 0.0))
    , m_iridescence(inputs.setting(QStringLiteral("iridescence"), 0.0))
    , m_opacity(inputs.setting(QStringLiteral("opacity"), 1.0))
{
}

RoygbivOrbRenderer::DrawState RoygbivOrbRenderer::makeState() const
{
    DrawState state;
    // Clearing a vector keeps its capacity, so later frames refill the list without allocating.
    state.dots.reserve(kDotCount);
    return state;
}

void RoygbivOrbRenderer::advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const
{
    state.orbRadius = m_look.radius(size);
    state.centre = { size.width() / 2, size.height() / 2 };
    // A prevTime of 0 marks the first frame, which has no interval to measure and takes a fixed
    // turn.
    state.turnStep = state.prevTime == 0 ? kFirstTurn : kTurnRate * frameStep(time, state.prevTime, 0.1);
    state.smoothedLevel = smoothLevel(state.smoothedLevel, audio.level);
    // An explosion setting of 0.4 is neutral and gives 2.5 times the smoothed level; 0.2 gives
    // half of that.
    state.energy = (m_look.explosion / 0.4) * static_cast<double>(state.smoothedLevel) * 2.5;
    state.autoRotY += state.turnStep;
    layOutGlow(state, time);
    state.prevTime = time;
    state.hueOffset = static_cast<float>(hueDrift(time) + 0.15 * drag.touchHueShift);
    layOutDots(state, time, drag);
}

void RoygbivOrbRenderer::layOutGlow(DrawState& state, double time) const
{
    // Cleared before the early return, otherwise old discs would still be painted with the glow
    // turned off.
    state.glow.clear();
    if (m_look.glow <= 0.01)
        return;
    auto hue = m_customHue ? *m_customHue : hueDrift(time);
    state.glowColour = hsv(hue, 0.5 * m_customSaturation, 0.9);
    auto e = state.energy;
    // Goes from the largest, faintest disc to the smallest, strongest one: i / 2.5 falls from 2 to
    // 0.4 while (6 - i) / 5 rises from 0.2 to 1. Their overlap makes a soft falloff.
    for (int i = 5; i >= 1; --i) {
        state.glow.push_back({ state.orbRadius * (0.25 + 0.15 * e) * m_look.glow * i / 2.5,
            (0.3 + 0.6 * e) * std::min(0.6 * m_look.glow, 1.0) * (6 - i) / 5.0 * 0.5 });
    }
}

void RoygbivOrbRenderer::layOutDots(DrawState& state, double time, const DragRotation& drag) const
{
    auto e = state.energy;
    auto wave = foldedTime(time, kWaveCycle);
    // Each ripple strength swings between 0 and e at its own pace, so the mix of patterns keeps
    // changing. At energy 0 all four vanish and the sphere is smooth.
    auto a1 = (0.5 * std::sin(2.3 * wave) + 0.5) * e;
    auto a2 = (0.5 * std::sin(3.7 * wave + 1) + 0.5) * e;
    auto a3 = (0.5 * std::sin(5.1 * wave + 2) + 0.5) * e;
    auto a4 = (0.5 * std::sin(7.3 * wave + 3) + 0.5) * e;
    auto waveTime = 1.5 * wave;
    auto yaw = state.autoRotY + drag.rotY;
    auto pitch = drag.rotX;
    auto sinYaw = std::sin(yaw), cosYaw = std::cos(yaw), sinPitch = std::sin(pitch), cosPitch = std::cos(pitch);
    // The 0.8 floor applies before perspective, so a distant dot can still be drawn smaller.
    auto baseRadius = std::max(0.015 * state.orbRadius * m_look.particleSize * m_dotSize, 0.8);
    auto hueOffset = static_cast<float>(state.hueOffset);
    auto R = state.orbRadius;
    auto [cx, cy] = std::pair(state.centre.x(), state.centre.y());

    state.dots.clear();
    for (const auto& point : sphere()) {
        double lat = point.lat, lon = point.lon, T = waveTime;
        auto displacement = a1 * 0.35 * std::sin(0.6 * T + 5 * lat) * std::cos(4 * lon - 0.35 * T)
            + a2 * (0.1 * std::sin(0.7 * T + 8 * lat) + 0.25 * std::cos(0.5 * T + 5 * lat) * std::sin(0.9 * T + 7 * lon))
            + a3 * 0.18 * std::sin(9 * lat - 1.1 * T) * std::cos(0.65 * T + 7 * lon)
            + a4 * 0.1 * std::cos(6 * lat - 0.75 * T) * std::sin(11 * lon - 1.4 * T);
        // The clamp holds the surface between 0.7 and 1.3 of the radius, however high the energy
        // goes.
        auto r = static_cast<float>(1 + std::clamp(displacement, -0.3, 0.3));
        double x = point.nx * r, y = point.ny * r, z = point.nz * r;
        // Yaw comes first, then pitch. q is the final depth, growing away from the viewer.
        auto zr = sinYaw * x + cosYaw * z;
        auto xr = cosYaw * x - sinYaw * z;
        auto yr = cosPitch * y - sinPitch * zr;
        auto q = sinPitch * y + cosPitch * zr;
        // Drops points at or too close to the eye, where k would blow up or turn negative. The dot
        // count can therefore be below the table size.
        if (kFocalLength + q <= 0.3)
            continue;
        auto k = kFocalLength / (kFocalLength + q);
        auto u = 0.7 * k;
        // A custom hue sits at the equator, band 0.5, with the spread reaching equally to both
        // sides; without one the spread starts from 0 at the bottom pole.
        auto h0 = m_customHue ? (point.band - 0.5) * m_look.colorSpread + *m_customHue : point.band * m_look.colorSpread;
        auto h1 = std::fmod(h0 + hueOffset, 1.0);
        // fmod keeps the sign of its operand, so 1 is added to lift a negative hue: -0.2 becomes
        // 0.8 without iridescence. Anything still negative is floored at 0 when the dot is stored.
        auto hue = std::fmod(h1 + 0.15 * m_iridescence * q + 1, 1.0);
        auto far = std::max(q / (0.5 * kFocalLength), 0.0);
        auto saturation = static_cast<float>(std::max((1 - 0.6 * m_metallic * far) * 0.8 * m_customSaturation, 0.05));
        auto value = static_cast<float>(std::min(0.55 * m_brightness + 0.3 * m_metallic * far, 1.0));
        // The vertical term is subtracted because canvas y grows downward while the sphere's y
        // points up.
        state.dots.push_back({ cx + R * xr * k, cy - R * yr * k, baseRadius * u,
            hsvToRgb(static_cast<float>(std::max(hue, 0.0)), saturation, value), std::min(1.2 * u, 0.9) * m_opacity });
    }
}

void RoygbivOrbRenderer::paint(QPainter& painter, const DrawState& state) const
{
    // Overlapping colours add up, so the result does not hinge on depth order and the dots need no
    // sorting.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.setPen(Qt::NoPen);
    for (const auto& disc : state.glow) {
        auto colour = state.glowColour;
        // A loud level with a strong glow setting can lift the opacity above 1, outside the range
        // setAlphaF accepts.
        colour.setAlphaF(static_cast<float>(std::clamp(disc.opacity, 0.0, 1.0)));
        painter.setBrush(colour);
        painter.drawEllipse(state.centre, disc.radius, disc.radius);
    }
    for (const auto& dot : state.dots) {
        painter.setBrush(QColor::fromRgbF(std::clamp(dot.colour.red, 0.0f, 1.0f), std::clamp(dot.colour.green, 0.0f, 1.0f),
            std::clamp(dot.colour.blue, 0.0f, 1.0f), static_cast<float>(std::clamp(0.7 * dot.alpha, 0.0, 1.0))));
        painter.drawEllipse(QPointF(dot.x, dot.y), dot.radius, dot.radius);
    }
}

QVariantMap RoygbivOrbRenderer::figures(const DrawState& state) const
{
    // The largest distance of a dot's centre from the orb's centre, so it shows how far the
    // ripples reach after projection; it is 0 with no dots.
    double spread = 0;
    for (const auto& dot : state.dots)
        spread = std::max(spread, std::hypot(dot.x - state.centre.x(), dot.y - state.centre.y()));
    QVariantList glowRadii;
    for (const auto& disc : state.glow)
        glowRadii.append(disc.radius);
    return { { QStringLiteral("smoothedLevel"), state.smoothedLevel }, { QStringLiteral("autoRotY"), state.autoRotY },
        { QStringLiteral("turnStep"), state.turnStep }, { QStringLiteral("energy"), state.energy },
        { QStringLiteral("hueOffset"), state.hueOffset }, { QStringLiteral("orbRadius"), state.orbRadius },
        { QStringLiteral("dotCount"), static_cast<int>(state.dots.size()) }, { QStringLiteral("glowRadii"), glowRadii },
        { QStringLiteral("spread"), spread }, { QStringLiteral("prevTime"), state.prevTime } };
}

} // namespace kiv::orbs
