/*
 * Lays out and paints a glowing ring, crossed by tilted ribbons and, when the voice is loud
 * enough, dotted with specks. `advance` smooths the bands and level into one energy value, sizes
 * the ring from it, and then builds ribbons and specks around that ring, so the radius and centre
 * must be set before either. Positions come from the clock and an index instead of being stored
 * and moved, which leaves only the smoothed audio and the previous time to carry over. `paint`
 * draws the stored shapes and skips a ring without a radius.
 */
#include "KivOrbRenderers/PlasmaOrbRenderer.h"

#include "KivOrbRenderers/OrbPixels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace kiv::orbs {

namespace {

// Every wisp and speck moves at a multiple of 0.0004 rad/s.
constexpr double kPlasmaWaveCycle = 5000 * kPi;

} // namespace

namespace {

constexpr int kWispPoints = 25;

} // namespace

PlasmaOrbRenderer::PlasmaOrbRenderer(const OrbInputs& inputs)
    : m_hue(inputs.customHue.value_or(0.83))
    , m_saturation(inputs.customSaturation)
{
}

void PlasmaOrbRenderer::advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation&) const
{
    // A previous time of 0 means no frame has been laid out yet, so there is no interval to
    // measure and a fixed step stands in.
    auto dt = state.prevTime <= 0 ? kFirstStep : frameStep(time, state.prevTime, kStepCap);
    state.step = dt;
    smoothBandTable(state.smoothedLevels, audio, dt, 10, 5);
    // The loudest slot can raise the target above the overall level, so a voice concentrated in
    // one band still lights the ring.
    auto peak = *std::max_element(state.smoothedLevels.begin(), state.smoothedLevels.end());
    auto target = std::max(audio.level, peak);
    auto rate = static_cast<float>(std::min(dt * (target > state.smoothLevel ? 8 : 6), 1.0));
    state.smoothLevel += rate * (target - state.smoothLevel);
    double excess = state.smoothLevel - 0.05f;
    // Energy starts above a smoothed level of 0.05 and is full at about 0.505.
    auto e = excess < 0 ? 0.0 : std::min(excess * 2.2, 1.0);
    state.energy = e;

    auto m = std::min(size.width(), size.height());
    // On a 200 pixel square the radius goes from 72 at rest to 78 at full energy.
    state.ringRadius = m * (0.36 + 0.03 * e);
    state.centre = { size.width() / 2, size.height() / 2 };
    auto haloHue = std::fmod(m_hue + 0.15, 1.0);
    state.haloInner = hsv(haloHue, 0.4 * m_saturation, 0.6, 0.12 + 0.1 * e);
    state.haloOuter = hsv(haloHue, 0.3 * m_saturation, 0.4, 0.05);
    state.rimWidth = 1 + 1.5 * e;
    state.rim = hsv(std::fmod(m_hue + 0.12, 1.0), 0.35 * m_saturation, 0.7, 0.15 + 0.1 * e);

    state.wisps.clear();
    // The perspective divides by the ring's radius: a ring of none has no wisps.
    if (state.ringRadius > 0)
        for (int i = 0; i < kWispCount; ++i)
            state.wisps.push_back(layOutWisp(state, i, foldedTime(time, kPlasmaWaveCycle)));
    layOutSpecks(state, foldedTime(time, kPlasmaWaveCycle));
    state.prevTime = time;
}

PlasmaOrbRenderer::Wisp PlasmaOrbRenderer::layOutWisp(const DrawState& state, int i, double t) const
{
    constexpr double n = kWispCount;
    auto R = state.ringRadius;
    // Spreads the ribbons over the band table: ribbon 0 reads slot 0, ribbon 10 slot 19 and ribbon
    // 20 slot 38.
    auto slot = std::min(static_cast<int>(i * (40.0 / n)), 39);
    double band = state.smoothedLevels[static_cast<std::size_t>(slot)];
    // A band up to 0.1 leaves its ribbon at rest; about 0.43 brings it to full width and
    // brightness.
    auto l = band - 0.1 < 0 ? 0.0 : std::min((band - 0.1) * 3, 1.0);
    auto tiltA = i * kPi / n + kPi / 10;
    auto swing = 0.5 * std::cos(2.39996 * i + 0.5);
    auto tiltB = 0.35 * std::sin(1.7 * i);
    auto start = i * 2 * kPi / n + t * 0.08 * (0.85 + 0.04 * i);
    auto hueA = std::fmod(m_hue + 0.04 * i - 0.08 + 0.05 * l, 1.0);
    auto hueB = std::fmod(hueA + 0.12, 1.0);
    auto width = (0.7 + 0.03 * i) * (2.5 + 2.5 * l);
    auto alpha = (1 - 0.02 * i) * (0.18 + 0.35 * l);
    auto y0 = R * std::sin(0.016 * t + i) * swing;

    std::array<QPointF, kWispPoints> points;
    for (int j = 0; j < kWispPoints; ++j) {
        // `u` runs from 0 to 1 along the ribbon, which spans 288 degrees and so stays open. Its
        // radius is 0.6 R at both ends and 0.85 R in the middle.
        auto u = j / 24.0;
        auto a = start + 1.6 * kPi * u;
        auto r = R * (0.6 + 0.25 * std::sin(kPi * u));
        auto x = r * std::cos(a), ya = r * std::sin(a);
        // The flat arc is tilted about the x axis first and then about the y axis; swapping the
        // two would change the orbits.
        auto y1 = ya * std::cos(tiltA), z1 = ya * std::sin(tiltA);
        auto x2 = x * std::cos(tiltB) + z1 * std::sin(tiltB);
        auto z2 = z1 * std::cos(tiltB) - x * std::sin(tiltB);
        auto jx = 0.015 * R * std::sin(1.2 * t + 2.1 * i + 4 * u);
        auto jy = 0.015 * R * std::cos(0.9 * t + 1.7 * i + 3.5 * u);
        // With z2 within 0.85 R, the scale stays between about 0.79 and 1.21, so points with a
        // larger z2 spread further from the centre.
        auto p = 1 + z2 / (4 * R);
        points[static_cast<std::size_t>(j)] = { state.centre.x() + (x2 + jx) * p, state.centre.y() + (y0 + y1 + jy) * p };
    }
    QPainterPath path(points[0]);
    // Each point acts as a control point and each curve ends halfway to the next one, so
    // neighbouring curves meet without a corner. The last curve stops half a segment short, which
    // the closing line covers.
    for (std::size_t j = 1; j < kWispPoints - 1; ++j)
        path.quadTo(points[j], (points[j] + points[j + 1]) / 2);
    path.lineTo(points[kWispPoints - 1]);
    return { std::move(path), width, l, hsv(hueB, 0.6 * m_saturation, 0.8, 0.35 * alpha), hsv(hueA, 0.7 * m_saturation, 1, alpha),
        hsv(hueA, 0.2 * m_saturation, 1, 0.5 * alpha) };
}

void PlasmaOrbRenderer::layOutSpecks(DrawState& state, double t) const
{
    state.specks.clear();
    auto e = state.energy;
    if (e <= 0.05)
        return;
    auto R = state.ringRadius;
    // From 6 specks just above the threshold to 16 at full energy, before the ones at the dim part
    // of their cycle are skipped.
    auto count = static_cast<int>(std::floor(10 * e)) + 6;
    for (int k = 0; k < count; ++k) {
        auto phi = 2.399 * k;
        auto q = t * (0.3 + 0.04 * k);
        auto sigma = std::sin(phi + q);
        // Opacity below is proportional to `sigma - 0.3`, so a speck fades in from nothing at this
        // limit instead of popping up.
        if (sigma <= 0.3)
            continue;
        auto g = phi + 0.08 * t;
        auto d = R * (0.35 + 0.3 * std::sin(0.7 * q + k));
        QPointF at(state.centre.x() + d * std::cos(g) + 0.08 * R * std::sin(0.15 * t + 3.1 * k),
            state.centre.y() + d * std::sin(g) + 0.08 * R * std::cos(0.12 * t + 2.7 * k));
        // With a radius of 0 this drops every speck, since 0 >= 0 holds, just as `advance` leaves
        // out the ribbons.
        if (std::hypot(at.x() - state.centre.x(), at.y() - state.centre.y()) >= 0.95 * R)
            continue;
        auto opacity = e * (sigma - 0.3) * 0.6;
        auto hue = std::fmod(m_hue + 0.03 * k, 1.0);
        state.specks.push_back({ at, 1 + 1.5 * sigma, hsv(hue, 0.4 * m_saturation, 1, 0.3 * opacity), hsv(hue, 0.2 * m_saturation, 1, opacity) });
    }
}

void PlasmaOrbRenderer::paint(QPainter& painter, const DrawState& state) const
{
    auto R = state.ringRadius;
    if (R <= 0)
        return;
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    OrbPixels pixels(painter);
    // The stops are fractions of the halo's own radius. Dividing by it pins the inner colour at
    // 0.85 R while the halo grows from 1.12 R to 1.2 R.
    auto halo = (1.12 + 0.08 * state.energy) * R;
    pixels.radial(state.centre, halo,
        { { 0.85 * R / halo, state.haloInner }, { (0.85 * R / halo + 1) / 2, state.haloOuter }, { 1.0, QColor(Qt::transparent) } });

    QPainterPath rim;
    rim.addEllipse(state.centre, R, R);
    pixels.stroke(rim, { { state.rim, state.rimWidth } });

    // Wide to narrow, so the bright core ends up on top; it is kept at least 1 wide so that thin
    // ribbons do not lose it.
    for (const auto& wisp : state.wisps)
        pixels.stroke(wisp.path, { { wisp.glow, 3 * wisp.width }, { wisp.body, wisp.width }, { wisp.core, std::max(0.3 * wisp.width, 1.0) } });
    for (const auto& speck : state.specks) {
        pixels.radial(speck.centre, 3 * speck.radius, { { 0.0, speck.glow }, { 1.0, QColor(Qt::transparent) } });
        pixels.disc(speck.centre, speck.radius, speck.core);
    }
}

QVariantMap PlasmaOrbRenderer::figures(const DrawState& state) const
{
    QVariantList wispLevels;
    for (const auto& wisp : state.wisps)
        wispLevels.append(wisp.level);
    return { { QStringLiteral("smoothLevel"), state.smoothLevel }, { QStringLiteral("energy"), state.energy },
        { QStringLiteral("step"), state.step }, { QStringLiteral("ringRadius"), state.ringRadius },
        { QStringLiteral("rimWidth"), state.rimWidth }, { QStringLiteral("rimOpacity"), state.rim.alphaF() },
        { QStringLiteral("speckCount"), static_cast<int>(state.specks.size()) },
        { QStringLiteral("wispCount"), static_cast<int>(state.wisps.size()) }, { QStringLiteral("wispLevels"), wispLevels },
        { QStringLiteral("prevTime"), state.prevTime } };
}

} // namespace kiv::orbs
