/*
 * Draws a sphere of dots whose surface is pushed in and out by travelling ripples. advance turns
 * the audio level into an energy, launches and retires ripples, turns the sphere, prepares the
 * glow and ends with layOutDots, which sums the ripples at each sample direction, projects the
 * dots and sorts them. paint only draws what is then in the state. Chance enters only when a
 * ripple is launched; after that its shape follows from its stored values and the time.
 */
#include "KivOrbRenderers/EchoOrbRenderer.h"

#include "KivOrbRenderers/OrbPixels.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace kiv::orbs {

namespace {

struct SampleDirection {
    double x, y, z;
};

// Past this squared arc from its front a ripple's packet weighs under
// e^-21 (exp(-1.8 x 12)), far below what a pixel shows, so its term is not computed.
constexpr double kNegligibleArcSquared = 12.0;

// A Fibonacci sphere, y up, from the top pole to the bottom one.
const std::vector<SampleDirection>& echoSamples()
{
    // Built once, at the first call, and shared by all renderers from then on.
    static const auto table = [] {
        std::vector<SampleDirection> directions;
        directions.reserve(EchoOrbRenderer::kSampleCount);
        for (int i = 0; i < EchoOrbRenderer::kSampleCount; ++i) {
            // Equal steps in height cut a sphere into bands of equal area, so the dots are spread
            // evenly from 1 at the first sample to -1 at the last.
            auto y = 1 - 2.0 * i / (EchoOrbRenderer::kSampleCount - 1);
            // Rounding near a pole could make the difference slightly negative, and its root NaN.
            auto rho = std::sqrt(std::max(1 - y * y, 0.0));
            auto theta = i * kGoldenAngle;
            directions.push_back({ std::cos(theta) * rho, y, std::sin(theta) * rho });
        }
        return directions;
    }();
    return table;
}

// A ripple as one frame sees it: its age, front and amplitude now.
struct LiveRipple {
    SampleDirection origin;
    // How far the wave has travelled from its origin, as an angle in radians.
    double front;
    // Signed, so one ripple lifts the surface at its front while another dents it.
    double amplitude;
};

} // namespace

EchoOrbRenderer::EchoOrbRenderer(const OrbInputs& inputs)
    : m_hue(inputs.customHue.value_or(0.62))
    , m_saturation(inputs.customSaturation * 0.85)
    , m_look(ParticleLook::read(inputs))
{
}

void EchoOrbRenderer::spawnRipple(DrawState& state, double time, double intensity, double sign)
{
    auto phi = uniformRandom(0, 2 * kPi);
    auto v = uniformRandom(0, 1);
    // Taking the arc cosine of an even draw spreads origins evenly over the sphere; drawing the
    // angle itself evenly would crowd them at the poles.
    auto polar = std::acos(std::clamp(1 - 2 * v, -1.0, 1.0));
    state.ripples.push_back({ std::sin(polar) * std::cos(phi), std::sin(polar) * std::sin(phi), std::cos(polar), time, intensity, sign });
    // Counts launches for the whole life of the state, including ripples already dropped.
    ++state.launched;
}

void EchoOrbRenderer::launchRipples(DrawState& state, double dt, double time) const
{
    auto E = state.energy;
    auto rise = E - state.prevEnergy;
    // The rate is 8 E + 0.05 ripples per second: about four at an energy of 0.5, one in twenty
    // seconds at silence. The fraction left over carries into the next frame.
    state.spawnAccum += dt * (E * 8 + 0.05);
    while (state.spawnAccum >= 1) {
        state.spawnAccum -= 1;
        auto sign = uniformRandom(0, 1) < 0.5 ? -1.0 : 1.0;
        spawnRipple(state, time, std::min(E + 0.06, 0.55), sign);
    }
    // A sudden rise launches at once, without waiting for the accumulator: a rise of 0.1 gives an
    // intensity of 0.43. When the energy is also above 0.12, a second ripple of opposite sign goes
    // with it.
    if (rise > 0.04) {
        spawnRipple(state, time, std::min(rise * 1.8 + 0.25, 0.65), 1);
        if (E > 0.12)
            spawnRipple(state, time, std::min(E * 0.6 + 0.15, 0.5), -1);
    }
    state.prevEnergy = E;
    auto& ripples = state.ripples;
    std::erase_if(ripples, [time](const Ripple& ripple) { return time - ripple.spawnTime > kRippleLife; });
    if (ripples.size() > kMaxRipples) {
        // Newest first, so the resize cuts off the oldest.
        std::stable_sort(ripples.begin(), ripples.end(), [](const Ripple& a, const Ripple& b) { return a.spawnTime > b.spawnTime; });
        ripples.resize(kMaxRipples);
    }
}

void EchoOrbRenderer::advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const
{
    // A prevTime of 0 means no frame has been made yet, so a step of about a thirtieth of a second
    // is assumed.
    auto dt = state.prevTime == 0 ? 0.033 : frameStep(time, state.prevTime, 0.1);
    // Subtracting the threshold, rather than just testing it, lets the response grow from zero
    // without a jump: 0.03 gives 0 and 0.5 gives 0.47.
    auto gated = std::max(audio.level - 0.03f, 0.0f);
    state.smoothLevel += (gated > state.smoothLevel ? 0.4f : 0.22f) * (gated - state.smoothLevel);
    // Has to be set before launchRipples, which compares it with the previous frame's value.
    state.energy = (m_look.explosion / 0.4) * state.smoothLevel * kSensitivity;
    launchRipples(state, dt, time);
    state.autoRotY += dt * 0.04;

    auto R = std::max(m_look.radius(size), 0.0);
    state.centre = { size.width() / 2, size.height() / 2 };
    // Zero tells paint to leave the glow out.
    state.glowRadius = 0;
    if (m_look.glow > 0.01) {
        double activity = 0;
        for (const auto& ripple : state.ripples)
            activity += ripple.intensity * std::exp(-(time - ripple.spawnTime) * kRippleDecay);
        auto opacity = 0.12;
        state.glowRadius = R * 0.18 * m_look.glow;
        if (!state.ripples.empty()) {
            // An activity of 0.5 gives 0.355 R and an opacity of 0.26, before the look's own glow
            // factor; the caps hold them to 0.48 R and 0.38.
            state.glowRadius = R * (std::min(activity * 0.35, 0.3) + 0.18) * m_look.glow;
            opacity = std::min(activity * 0.28 + 0.12, 0.38);
        }
        state.glowColour = hsv(m_hue, m_saturation * 0.5, 1, std::min(m_look.glow * 0.7, 1.0) * opacity);
    }
    state.prevTime = time;
    // Comes last because it reads the centre, the rotation and the ripples set above.
    layOutDots(state, size, time, drag);
}

void EchoOrbRenderer::layOutDots(DrawState& state, QSizeF size, double time, const DragRotation& drag) const
{
    auto R = std::max(m_look.radius(size), 0.0);
    // A ripple spawned after this moment (the clock went back) moves nothing.
    std::vector<LiveRipple> live;
    live.reserve(state.ripples.size());
    for (const auto& ripple : state.ripples) {
        auto age = time - ripple.spawnTime;
        if (age >= 0)
            live.push_back({ { ripple.ox, ripple.oy, ripple.oz }, age * kWaveSpeed,
                ripple.sign * ripple.intensity * std::exp(-age * kRippleDecay) });
    }
    auto turn = state.autoRotY + drag.rotY, tilt = drag.rotX;
    auto cY = std::cos(turn), sY = std::sin(turn), cX = std::cos(tilt), sX = std::sin(tilt);
    auto cx = state.centre.x(), cy = state.centre.y();
    state.dots.clear();
    state.dots.reserve(kSampleCount);
    for (const auto& n : echoSamples()) {
        double D = 0;
        for (const auto& ripple : live) {
            // Rounding can carry the product of two unit vectors just past 1, where acos gives
            // NaN.
            auto arc = std::acos(std::clamp(n.x * ripple.origin.x + n.y * ripple.origin.y + n.z * ripple.origin.z, -1.0, 1.0));
            auto offset = arc - ripple.front;
            if (offset * offset > kNegligibleArcSquared)
                continue;
            D += std::cos(kWaveFreq * offset) * ripple.amplitude * std::exp(-1.8 * offset * offset);
        }
        // A displacement of 0.5 puts the dot at 1.06 radii.
        auto grow = 1 + 0.12 * D;
        auto px = n.x * grow, py = n.y * grow, pz = n.z * grow;
        // The turn about the vertical axis comes first, then the tilt about the horizontal one, so
        // a tilt always leans towards or away from the viewer.
        auto zTurned = sY * px + cY * pz;
        auto depth = kFocalLength + sX * py + cX * zTurned;
        // Dots at or behind the eye are dropped, as dividing by a depth near zero would throw them
        // far off and make them huge. The dot count can therefore be below kSampleCount.
        if (depth <= 0.3)
            continue;
        auto s = kFocalLength / depth;
        auto a = std::fabs(D), q = s * 0.7;
        auto radius = (1 + 0.35 * a) * R * 0.011 * m_look.particleSize * q;
        // A still dot at the depth of the sphere's centre has q = 0.7 and gets 0.77 x 0.4, about
        // 0.31.
        auto alpha = std::min(q * 1.1, 1.0) * std::min(a * 0.8 + 0.4, 0.78);
        auto bright = std::min(a * 0.9, 0.3) + 0.5;
        auto hue = wrapHue(m_hue + D * 0.15 * m_look.colorSpread);
        // Height is subtracted because the samples have y up while the painter's y grows downward.
        state.dots.push_back({ { cx + R * (cY * px - sY * pz) * s, cy - R * (cX * py - sX * zTurned) * s }, radius, depth,
            hsv(hue, m_saturation, bright, alpha) });
    }
    // Farthest first, so nearer dots are painted later.
    std::stable_sort(state.dots.begin(), state.dots.end(), [](const Dot& a, const Dot& b) { return a.depth > b.depth; });
}

void EchoOrbRenderer::paint(QPainter& painter, const DrawState& state) const
{
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    {
        // The enclosing braces end the life of `pixels` before the composition mode is changed
        // back.
        OrbPixels pixels(painter);
        if (state.glowRadius > 0) {
            auto faint = state.glowColour;
            faint.setAlphaF(state.glowColour.alphaF() * 0.3f);
            pixels.radial(state.centre, state.glowRadius, { { 0.0, state.glowColour }, { 0.5, faint }, { 1.0, QColor(Qt::transparent) } });
        }
        for (const auto& dot : state.dots)
            pixels.disc(dot.centre, dot.radius, dot.colour);
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

QVariantMap EchoOrbRenderer::figures(const DrawState& state) const
{
    // launched keeps growing, while rippleCount covers only the ripples still kept.
    return { { QStringLiteral("dotCount"), static_cast<int>(state.dots.size()) }, { QStringLiteral("rippleCount"), static_cast<int>(state.ripples.size()) },
        { QStringLiteral("launched"), state.launched }, { QStringLiteral("smoothLevel"), state.smoothLevel },
        { QStringLiteral("energy"), state.energy }, { QStringLiteral("autoRotY"), state.autoRotY },
        { QStringLiteral("prevTime"), state.prevTime } };
}

} // namespace kiv::orbs
