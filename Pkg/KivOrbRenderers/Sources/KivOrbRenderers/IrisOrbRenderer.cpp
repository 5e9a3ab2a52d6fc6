/*
 * Turns audio levels into lists of coloured line segments, one set per frame, and paints them.
 * Nothing happens until appear() has put fibres into the DrawState. From then on advance() smooths
 * the levels, sets the pupil and iris radii and runs the two layout methods, which read those
 * radii and replace the segment lists. paint() and figures() only read what the last advance()
 * left behind. The renderer itself holds just the optional custom hue; everything that moves lives
 * in the DrawState.
 */
#include "KivOrbRenderers/IrisOrbRenderer.h"

#include "KivOrbRenderers/OrbPixels.h"

#include <algorithm>
#include <cmath>

namespace kiv::orbs {

namespace {

// A hard gate, not a subtraction: 0.25 becomes 0 while 0.26 passes as 0.26. The smoothing in
// advance() takes up that jump.
float gateQuiet(float value)
{
    return value <= 0.25f ? 0.0f : value;
}

// Expects q within 0…1 and does not clamp it, so both callers cap their argument at 1 first.
double smoothstep(double q)
{
    return q * q * (3 - 2 * q);
}

double layerFactor(int layer)
{
    return layer == 0 ? 0.5 : layer == 1 ? 0.8 : 1.0;
}

QColor shaded(QColor colour, double opacity)
{
    colour.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return colour;
}

} // namespace

IrisOrbRenderer::IrisOrbRenderer(const OrbInputs& inputs)
    : m_customHue(inputs.customHue)
{
}

// Deterministic: the values come from the fibre's index alone, so each call returns the same set
// and reappearing does not reshuffle the iris. The constants inside the sines differ from field to
// field, which keeps length, width and curl from varying in step.
std::vector<IrisOrbRenderer::Fiber> IrisOrbRenderer::makeFibers()
{
    std::vector<Fiber> fibers;
    fibers.reserve(kFiberCount);
    for (int i = 0; i < kFiberCount; ++i) {
        auto s = i * 137.508, a = s * 1.27, b = s * 1.13;
        auto S = [](double x) { return std::sin(x); };
        // Positional, so the order must match Fiber's declaration. Angles lie 3° apart before a
        // jitter of at most 0.038 rad, and the added 0.3 is the shortest length. fabs and % 3 keep
        // the layer within 0…2; the layout loops over just those three and would leave out a fibre
        // with another value.
        fibers.push_back({ 2 * kPi * i / kFiberCount, S(b + 0.588) * S(a + 0.189) * 0.47044617084968565 * 0.08,
            std::fabs(S(b + 0.42) * S(a + 0.756) * -0.6132777395052231) * 0.7 + 0.3,
            std::fabs(S(b + 0.672) * S(a + 1.323) * -0.7684330936145147) * 0.7 + 0.3, static_cast<double>(i) / kFiberCount,
            std::fabs(S(b + 0.504) * S(a + 2.52) * 0.9833358829524061) * 0.5 + 0.15, s,
            std::fabs(S(b + 0.336) * S(a + 3.15) * 0.08986025748954521) * 1.2 + 0.6,
            std::fabs(S(b + 1.008) * S(a + 3.78) * -0.8539732353166942) * 0.7 + 0.3,
            static_cast<int>(std::fabs(S(b + 0.252) * S(a + 4.41) * -0.354682330916354) * 3) % 3 });
    }
    return fibers;
}

void IrisOrbRenderer::advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation&) const
{
    if (!state.fibers)
        return;
    // The first frame has no earlier time to measure from and assumes 0.033 s.
    auto dt = state.prevTime <= 0 ? 0.033 : frameStep(time, state.prevTime, 0.05);
    state.step = dt;
    auto level = gateQuiet(audio.level);
    // Rises faster than it falls: at dt = 0.033 a frame closes 0.396 of the gap upwards but 0.264
    // downwards.
    auto rate = static_cast<float>(std::min(dt * (level > state.smoothLevel ? 12 : 8), 1.0));
    auto smoothed = state.smoothLevel + (level - state.smoothLevel) * rate;
    auto e = std::max(static_cast<double>(smoothed) - 0.02, 0.0);
    AudioSample gated { level, gateQuiet(audio.bass), gateQuiet(audio.mid), gateQuiet(audio.high), gateQuiet(audio.presence), {} };
    smoothBandTable(state.smoothedLevels, gated, dt, 14, 8);

    // An onset is a level 1.5 times above its slow follower, so this test has to come before
    // peakLevel moves and narrows the gap. The last condition holds back a new ring until the
    // previous one is past 0.8, about 6.7 s at 0.12 per second; the initial pulseWave of 1.0 lets
    // the first one start at once.
    if (smoothed > 0.15f && 1.5f * state.peakLevel < smoothed && state.pulseWave > 0.8) {
        state.pulseIntensity = std::min(static_cast<double>(smoothed), 0.3);
        state.pulseWave = 0;
    }
    state.peakLevel += (smoothed - state.peakLevel) * 4 * static_cast<float>(dt);
    // The ring lights 1/3.5 ≈ 0.286 to either side, so parked at 1.3 it touches nothing below
    // 1.014, beyond the fibre tips. An intensity of 0.3 is spent after 3.75 s, with the ring at
    // 0.45.
    state.pulseWave = std::min(state.pulseWave + 0.12 * dt, 1.3);
    state.pulseIntensity = std::max(state.pulseIntensity - 0.08 * dt, 0.0);
    state.hueRotation += 0.002 * dt;

    state.centre = { size.width() / 2, size.height() / 2 };
    auto R = std::min(size.width(), size.height()) * 0.5;
    auto expansion = 0.94 + 0.04 * std::min(e * 2.5, 1.0);
    state.smoothExpansion += std::min(dt * (expansion > state.smoothExpansion ? 6 : 4), 1.0) * (expansion - state.smoothExpansion);
    double fiberBreath = 0, pupilBreath = 1;
    state.collaretteOpacity = 0.7;
    // In near silence the fibres breathe over about 6.7 s and the pupil over 4 s, so the two do
    // not move in lockstep.
    if (smoothed < 0.05f) {
        auto q = std::sin(0.3 * kPi * time);
        fiberBreath = 0.02 * q;
        pupilBreath = 1 + 0.02 * std::sin(0.5 * kPi * time);
        state.collaretteOpacity = 0.8 + 0.15 * q;
    }
    // Both radii must be set before the layouts below read them. With R = 100 and the resting
    // expansion of 0.94 the pupil is 19.74 and the iris 102.8, before any breathing.
    state.pupilRadius = R * 0.21 * state.smoothExpansion * pupilBreath;
    state.irisRadius = R * 1.094 * state.smoothExpansion;
    state.smoothLevel = smoothed;
    // The fibres' and struts' waves run at multiples of 0.005 rad/s.
    layOutFibers(state, e, fiberBreath, R, foldedTime(time, kWaveCycle));
    layOutStruts(state, R, foldedTime(time, kWaveCycle));
    state.prevTime = time;
}

// Goes through the fibres layer by layer, so the more opaque higher layers are painted over the
// lower ones. The time arrives folded: a wave speed that is no multiple of 0.005 rad/s would jump
// at the fold.
void IrisOrbRenderer::layOutFibers(DrawState& state, double, double breath, double R, double t) const
{
    auto rp = state.pupilRadius, ri = state.irisRadius;
    auto c = state.centre;
    const auto& table = state.smoothedLevels;
    auto n = static_cast<int>(table.size());
    state.segments.clear();
    state.segments.reserve(static_cast<std::size_t>(kFiberCount * (kSegmentsPerFiber - 1)));
    state.lowestHue = 1;
    state.highestHue = 0;
    state.fiberCount = 0;
    for (int layer = 0; layer < 3; ++layer) {
        for (const auto& fiber : *state.fibers) {
            if (fiber.layer != layer)
                continue;
            ++state.fiberCount;
            // Each fibre follows a fixed spot in the band table, taken from the fraction of its
            // scaled phase. Fibre 1 has 137.508 * 0.137 = 18.84 and so reads 0.84 of the way
            // along, blended from the two slots around it. Its energy fe is full from a band level
            // of 0.42.
            auto p = std::fmod(std::fabs(fiber.noisePhase * 0.137), 1.0) * (n - 1);
            auto lo = std::min(static_cast<int>(p), n - 1), hi = std::min(lo + 1, n - 1);
            auto f = p - lo;
            auto v = (1 - f) * table[static_cast<std::size_t>(lo)] + f * table[static_cast<std::size_t>(hi)] - 0.02;
            auto fe = v < 0 ? 0.0 : std::min(v * 2.5, 1.0);
            auto len = fiber.length * (breath + 0.25 * fe + 0.85);
            auto beta = fiber.angle + fiber.angleJitter + 0.003 * std::sin(0.025 * t + fiber.noisePhase);
            std::array<QPointF, kSegmentsPerFiber> points;
            for (int j = 0; j < kSegmentsPerFiber; ++j) {
                auto u = static_cast<double>(j) / (kSegmentsPerFiber - 1);
                auto d = len * u;
                auto rr = rp + (ri - rp) * d;
                auto wave1 = std::sin(fiber.noisePhase + 0.8 * t + 6 * d);
                auto wave2 = std::sin(2.3 * fiber.noisePhase + 0.48 * t + 10 * d);
                auto wave3 = std::sin(0.7 * fiber.noisePhase + 0.28 * t + 16 * d);
                // The offset is at right angles to the fibre. The 0.12 * fe term has no sine, so a
                // loud band leans the whole fibre to one side instead of waving it harder.
                auto off = rr * fiber.curlStrength * (0.1 * wave1 + 0.05 * wave2 + 0.025 * wave3 + 0.12 * fe);
                points[static_cast<std::size_t>(j)] = c + rr * QPointF(std::cos(beta), std::sin(beta))
                    + off * QPointF(std::cos(beta + kPi / 2), std::sin(beta + kPi / 2));
            }
            // Without a custom hue the fibres span the whole colour circle; with one they span
            // half of it, starting at that hue.
            auto h0 = m_customHue ? 0.5 * fiber.hueShift + *m_customHue : fiber.hueShift;
            auto hue = wrapHue(state.hueRotation + h0);
            state.lowestHue = std::min(state.lowestHue, hue);
            state.highestHue = std::max(state.highestHue, hue);
            auto rgb = hsvToRgb(static_cast<float>(hue), 1, 1);
            for (int j = 0; j + 1 < kSegmentsPerFiber; ++j) {
                // Colour is taken at the segment's midpoint and blends from amber at the root to
                // the fibre's own hue from m = 0.25 on. The first segment has m = 0.071 and a
                // blend of 0.20, the second 0.94, the third 1.
                auto m = (static_cast<double>(j) + 0.5) / (kSegmentsPerFiber - 1);
                auto sm = smoothstep(std::min(m * 4, 1.0));
                double red = sm * (rgb.red - 1) + 1, green = sm * (rgb.green - 0.55) + 0.55, blue = sm * (rgb.blue - 0.08) + 0.08;
                auto bt = std::min(fiber.brightness
                        * (0.35 * fe + 0.1 * (1 - m) + 0.65 + 0.25 * std::max(1 - 2.5 * std::fabs(m - fiber.brightSpot), 0.0)
                            + 0.2 * state.pulseIntensity * std::max(1 - 3.5 * std::fabs(m - state.pulseWave), 0.0)),
                    1.0);
                auto alpha = std::clamp(std::min(m / 0.04, 1.0) * std::min((1 - m) / 0.06, 1.0), 0.15, 1.0) * layerFactor(fiber.layer);
                auto width = (0.2 * fe + 0.9) * (R / 60) * (0.7 * fiber.width + 0.4) * (1 - 0.4 * m);
                state.segments.push_back({ points[static_cast<std::size_t>(j)], points[static_cast<std::size_t>(j + 1)],
                    QColor::fromRgbF(static_cast<float>(std::min(red * bt, 1.0)), static_cast<float>(std::min(green * bt, 1.0)),
                        static_cast<float>(std::min(blue * bt, 1.0))),
                    alpha, width, (0.5 * fe + 2.5) * width, (0.08 * fe + 0.12) * alpha, bt });
            }
        }
    }
}

void IrisOrbRenderer::layOutStruts(DrawState& state, double R, double t) const
{
    auto rp = state.pupilRadius, ri = state.irisRadius;
    auto c = state.centre;
    const auto& fibers = *state.fibers;
    auto S = [](double x) { return std::sin(x); };
    state.struts.clear();
    for (int k = 0; k < kStrutCount; ++k) {
        auto s = k * 47.31, a = s * 1.27, b = s * 1.13;
        // The factor 0.913 keeps first at 109 or below, and the extra term under second stays
        // below 1, so second is the next fibre along.
        auto first = static_cast<int>(std::fabs(S(a + 0.063) * 0.9126807233827766 * S(b + 0.252)) * kFiberCount) % kFiberCount;
        auto second = (first + 1 + static_cast<int>(std::fabs(S(a + 0.315) * 0.19258553408751175 * S(b + 0.588)) * 3)) % kFiberCount;
        auto rpos = std::fabs(S(a + 0.63) * -0.3562053135975074 * S(b + 0.42)) * 0.6 + 0.15;
        auto rr = rp + (ri - rp) * rpos;
        auto wobble = 0.02 * std::sin(s + 0.005 * t + 5 * rpos);
        const auto& one = fibers[static_cast<std::size_t>(first)];
        const auto& two = fibers[static_cast<std::size_t>(second)];
        auto a1 = one.angle + one.angleJitter + wobble;
        auto a2 = two.angle + two.angleJitter + 0.7 * wobble;
        QPointF p1 = c + rr * QPointF(std::cos(a1), std::sin(a1));
        QPointF p2 = c + rr * QPointF(std::cos(a2), std::sin(a2));
        // A plain mean of the angles works because the pair does not straddle the seam between the
        // last fibre and fibre 0. The bend then lies up to 6% inside or outside the strut's own
        // radius.
        auto am = (a1 + a2) / 2;
        auto mr = rr * (1 + 0.06 * S(a + 2.52) * 0.9836307966720241 * S(b + 0.168));
        QPointF bend = c + mr * QPointF(std::cos(am), std::sin(am));
        auto sm = smoothstep(std::min(rpos * 4, 1.0));
        auto br = std::fabs(S(a + 1.26) * -0.9958252564964413 * S(b + 0.252)) * 0.3 + 0.6;
        auto colour = QColor::fromRgbF(static_cast<float>(std::min(br * (1 - 0.85 * sm), 1.0)),
            static_cast<float>(std::min(br * (0.55 - 0.1 * sm), 1.0)), static_cast<float>(std::min(br * (0.08 + 0.92 * sm), 1.0)));
        auto op = std::fabs(S(a + 1.89) * 0.18159779542742982 * S(b + 0.42)) * 0.3 + 0.3;
        auto width = (R / 130) * (0.4 * br + 0.4);
        // Each strut becomes two segments meeting at the bend, which is why figures() halves the
        // list's size.
        for (const auto& [from, to] : { std::pair(p1, bend), std::pair(bend, p2) })
            state.struts.push_back({ from, to, colour, 0.7 * op, width, 3 * width, 0.2 * op, 0 });
    }
}

// Order matters: collarette first, then fibres and struts, then the shadow and the black pupil,
// which cover whatever reaches inwards.
void IrisOrbRenderer::paint(QPainter& painter, const DrawState& state) const
{
    if (!state.fibers || state.irisRadius <= 0)
        return;
    auto rp = state.pupilRadius;
    auto c = state.centre;
    OrbPixels pixels(painter);
    // stop() maps 0…1 onto the ring from 0.9 to 1.6 pupil radii, so the orange peak at 1/3 falls
    // at about 1.13 radii.
    auto inner = 0.9 / 1.6;
    auto stop = [&](double at) { return inner + (1 - inner) * at; };
    pixels.radial(c, 1.6 * rp,
        { { stop(0), hsv(0.06, 0.95, 0.9, 0) }, { stop(1.0 / 3), hsv(0.06, 1, 1, state.collaretteOpacity) },
            { stop(2.0 / 3), hsv(0.58, 0.8, 0.7, 0.15) }, { 1.0, QColor(Qt::transparent) } });

    for (const auto& segment : state.segments) {
        OrbPixels::Pen glow { shaded(segment.colour, segment.glowOpacity), segment.glowWidth };
        OrbPixels::Pen body { shaded(segment.colour, 0.95 * segment.alpha), segment.width };
        // The white core starts from zero opacity at 0.75, so it does not pop in: brightness 0.9
        // with alpha 1 gives 0.3.
        if (segment.brightness > 0.75)
            pixels.line(segment.from, segment.to,
                { glow, body,
                    { shaded(Qt::white, std::min(segment.alpha * 2 * (segment.brightness - 0.75), 0.6)), 0.35 * segment.width } });
        else
            pixels.line(segment.from, segment.to, { glow, body });
    }
    for (const auto& strut : state.struts)
        pixels.line(strut.from, strut.to,
            { { shaded(strut.colour, strut.glowOpacity), strut.glowWidth }, { shaded(strut.colour, strut.alpha), strut.width } });

    // The shadow is solid black out to 0.82 pupil radii and still 0.7 opaque at 1.03, so the
    // pupil's edge stays soft once the disc is drawn.
    auto start = 0.6 / 1.25;
    pixels.radial(c, 1.25 * rp,
        { { start, QColor(Qt::black) }, { start + (1 - start) / 3, QColor(Qt::black) },
            { start + 2 * (1 - start) / 3, QColor::fromRgbF(0, 0, 0, 0.7f) }, { 1.0, QColor(Qt::transparent) } });
    pixels.disc(c, rp, Qt::black);
}

QVariantMap IrisOrbRenderer::figures(const DrawState& state) const
{
    return { { QStringLiteral("fiberCount"), state.fiberCount }, { QStringLiteral("strutCount"), static_cast<int>(state.struts.size() / 2) },
        { QStringLiteral("smoothLevel"), state.smoothLevel }, { QStringLiteral("pulseWave"), state.pulseWave },
        { QStringLiteral("pulseIntensity"), state.pulseIntensity }, { QStringLiteral("step"), state.step },
        { QStringLiteral("lowestHue"), state.lowestHue }, { QStringLiteral("highestHue"), state.highestHue },
        { QStringLiteral("prevTime"), state.prevTime } };
}

} // namespace kiv::orbs
