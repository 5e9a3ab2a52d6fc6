/*
 * Lays out and paints a glowing core within tilted, turning rings. advance smooths the audio level
 * into an energy and stores the centre, hue, tilts and both halves of each ring in DrawState;
 * paint only reads that state, and draws nothing while orbRadius is still 0. Depth comes from
 * paint order alone: aura, far halves, core, near halves. The renderer holds just the hue and
 * saturation, so all motion lives in the state.
 */
#include "KivOrbRenderers/AureoleRenderer.h"

#include "KivOrbRenderers/OrbPixels.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

namespace kiv::orbs {

namespace {

// Speeds are radians per unit of `time`, radiusFrac is a share of orbRadius, thickness is the line
// width at zero energy, and tiltBase is the starting phase of the tilt swing in radians.
struct RingDef {
    double tiltSpeed, rotSpeed, radiusFrac, thickness, hueOffset, tiltBase;
};

constexpr std::array<RingDef, AureoleRenderer::kRingCount> kRings { {
    { 0.071, 0.29, 0.38, 3.2, 0.0, 0.4 },
    { -0.059, -0.22, 0.50, 2.8, 0.06, 0.8 },
    { 0.047, 0.17, 0.62, 2.5, 0.12, 1.2 },
    { -0.037, -0.14, 0.74, 2.2, 0.18, 1.6 },
    { 0.031, 0.11, 0.86, 1.8, 0.24, 2.0 },
    { -0.023, -0.08, 0.95, 1.4, 0.30, 2.4 },
    { 0.019, 0.06, 1.04, 1.0, 0.36, 2.8 },
} };
// Straight segments per half ring, 3.75 degrees each.
constexpr int kHalfSteps = 48;

} // namespace

AureoleRenderer::AureoleRenderer(const OrbInputs& inputs)
    : m_customHue(inputs.customHue)
    , m_saturation(inputs.customSaturation)
{
}

void AureoleRenderer::advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation&) const
{
    // A level of 0.25 or less is silence.
    auto level = audio.level <= 0.25f ? 0.0f : audio.level;
    // The floor equals the 0.05 that energy subtracts below, so silence settles at zero energy.
    auto target = std::max(level, 0.05f);
    // These shares apply per call, not per second, so the frame rate sets the pace. From rest, a
    // level of 1 gives 0.05 + 0.3 x 0.95 = 0.335 on the first call, hence an energy of about 0.43.
    auto rate = level > state.smoothLevel ? 0.3f : 0.06f;
    state.smoothLevel += rate * (target - state.smoothLevel);
    state.energy = std::max(static_cast<double>(state.smoothLevel) - 0.05, 0.0) * 1.5;
    state.centre = { size.width() / 2, size.height() / 2 };
    state.orbRadius = std::min(size.width(), size.height()) * 0.44;
    // Without a custom hue the colour goes once round the wheel in 125 units of time.
    state.hue = m_customHue ? *m_customHue : std::fmod(time * 0.008, 1.0);
    state.farHalves.clear();
    state.nearHalves.clear();
    for (std::size_t ring = 0; ring < kRingCount; ++ring) {
        // The tilt must be stored before the two calls below, which read it back from the state.
        // The absolute value keeps the vertical scale positive, so the near half never flips over
        // to the far side.
        state.tilts[ring] = std::max(std::fabs(std::cos(time * kRings[ring].tiltSpeed + kRings[ring].tiltBase)), kFlattest);
        state.farHalves.push_back(ringHalf(state, ring, time, false));
        state.nearHalves.push_back(ringHalf(state, ring, time, true));
    }
    state.prevTime = time;
}

AureoleRenderer::RingHalf AureoleRenderer::ringHalf(const DrawState& state, std::size_t index, double time, bool near) const
{
    const auto& ring = kRings[index];
    auto e = state.energy;
    auto radius = state.orbRadius * ring.radiusFrac * (1 + 0.12 * e);
    QTransform place;
    // A point meets these steps in reverse: flattened by the tilt, then turned, then moved to the
    // centre. Scaling after the turn would flatten every ring along the same screen axis.
    place.translate(state.centre.x(), state.centre.y());
    place.rotateRadians(time * ring.rotSpeed);
    place.scale(1, state.tilts[index]);
    QPainterPath half;
    auto from = near ? 0.0 : kPi;
    // The inclusive bound gives 49 points, so both halves reach the shared end points and the ring
    // closes.
    for (int step = 0; step <= kHalfSteps; ++step) {
        auto angle = from + kPi * step / kHalfSteps;
        QPointF point(radius * std::cos(angle), radius * std::sin(angle));
        if (step == 0)
            half.moveTo(point);
        else
            half.lineTo(point);
    }
    // Wraps past the end of the colour wheel: 0.9 + 0.24 gives 0.14.
    auto hue = std::fmod(state.hue + ring.hueOffset + 1, 1.0);
    auto brightness = near ? 0.35 + 0.45 * e : 0.08 + 0.12 * e;
    return { place.map(half), ring.thickness * (1 + 0.6 * e), hsv(hue, m_saturation * 0.6, 0.95, brightness * 0.4),
        hsv(hue, m_saturation * 0.8, 1.0, brightness) };
}

void AureoleRenderer::paint(QPainter& painter, const DrawState& state) const
{
    auto R = state.orbRadius;
    if (R <= 0)
        return;
    auto e = state.energy;
    auto H = state.hue;
    auto S = m_saturation;
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    OrbPixels pixels(painter);
    auto aura = R * 1.3 * (1 + 0.15 * e);
    // The first stop is divided by the aura's own radius, so the fade starts at 0.3 R however far
    // the aura swells.
    pixels.radial(state.centre, aura, { { R * 0.3 / aura, hsv(H, S * 0.4, 0.9, 0.06 + 0.06 * e) }, { 1.0, QColor(Qt::transparent) } });

    auto strokeHalves = [&](const std::vector<RingHalf>& halves) {
        // The glow is three times as wide as its line: at rest the innermost ring has a 9.6 glow
        // around a 3.2 line.
        for (const auto& half : halves)
            pixels.stroke(half.path, { { half.glow, 3 * half.width }, { half.line, half.width } });
    };
    strokeHalves(state.farHalves);

    auto glow = R * 0.35 * (1 + 0.25 * e);
    pixels.radial(state.centre, glow,
        { { 0.0, hsv(H, S * 0.3, 1.0, 0.35 + 0.3 * e) }, { 0.5, hsv(H, S * 0.5, 0.8, 0.08 + 0.08 * e) }, { 1.0, QColor(Qt::transparent) } });
    auto core = R * 0.12 * (1 + 0.4 * e);
    pixels.radial(state.centre, core,
        { { 0.0, hsv(H, S * 0.15, 1.0, 0.9) }, { 0.5, hsv(H, S * 0.4, 0.95, 0.4 + 0.3 * e) }, { 1.0, QColor(Qt::transparent) } });

    strokeHalves(state.nearHalves);
}

QVariantMap AureoleRenderer::figures(const DrawState& state) const
{
    QVariantList tilts, saturations;
    for (auto tilt : state.tilts)
        tilts.append(tilt);
    // The near halves are enough here, because ringHalf gives both halves of a ring the same
    // saturations.
    double saturation = 0;
    for (const auto& half : state.nearHalves)
        saturation = std::max({ saturation, static_cast<double>(half.line.hsvSaturationF()), static_cast<double>(half.glow.hsvSaturationF()) });
    return { { QStringLiteral("smoothLevel"), state.smoothLevel }, { QStringLiteral("energy"), state.energy },
        { QStringLiteral("ringCount"), static_cast<int>(state.nearHalves.size()) }, { QStringLiteral("tilts"), tilts },
        { QStringLiteral("hue"), state.hue }, { QStringLiteral("maxSaturation"), saturation },
        { QStringLiteral("prevTime"), state.prevTime } };
}

} // namespace kiv::orbs
