/*
 * Grows random branching bolts from the centre and redraws them, fading, until they expire.
 * advance() turns the smoothed level into an energy, spawns bolts at a steady rate and in bursts
 * on a sudden rise, removes old ones and then calls layOut(). A bolt's shape is fixed when it is
 * made; later frames change only its view, brightness and width. paint() draws the strokes
 * layOut() left in the DrawState.
 */
#include "KivOrbRenderers/LightningOrbRenderer.h"

#include <algorithm>
#include <cmath>

namespace kiv::orbs {

namespace {

struct Direction {
    double x, y, z;
};

// Adds one segment, then recurses from its end with 0.7 of the length, stopping past kDeepest. The
// first segment forks in two; later ones do so with a chance of 0.55 and otherwise carry on
// singly. Starting at 0.45, the lengths 0.45, 0.315, 0.2205… add up to less than 1.5, which bounds
// a bolt's reach at any depth.
void branch(std::vector<LightningOrbRenderer::Segment>& segments, Direction from, Direction dir, int depth, double length)
{
    if (depth > LightningOrbRenderer::kDeepest)
        return;
    Direction end { from.x + dir.x * length, from.y + dir.y * length, from.z + dir.z * length };
    segments.push_back({ from.x, from.y, from.z, end.x, end.y, end.z, depth });
    auto forks = uniformRandom(0, 1) < (depth == 0 ? 1.0 : 0.55) ? 2 : 1;
    for (int child = 0; child < forks; ++child) {
        Direction next { dir.x + uniformRandom(-0.6, 0.6), dir.y + uniformRandom(-0.6, 0.6), dir.z + uniformRandom(-0.6, 0.6) };
        // The small addend prevents a division by zero should the random offsets cancel the
        // direction.
        auto norm = std::sqrt(next.x * next.x + next.y * next.y + next.z * next.z) + 0.000001;
        branch(segments, end, { next.x / norm, next.y / norm, next.z / norm }, depth + 1, length * 0.7);
    }
}

} // namespace

LightningOrbRenderer::LightningOrbRenderer(const OrbInputs& inputs)
    : m_hue(inputs.customHue.value_or(0.6))
    , m_saturation(inputs.customSaturation * 0.65)
    , m_look(ParticleLook::read(inputs))
{
}

LightningOrbRenderer::Bolt LightningOrbRenderer::makeBolt(double time, double intensity)
{
    auto theta = uniformRandom(0, 2 * kPi);
    // The arc cosine spreads directions evenly over the sphere; a uniform phi would crowd them at
    // the poles. A draw of 0.25 gives cos 0.5, or 60°.
    auto phi = std::acos(1 - 2 * uniformRandom(0, 1));
    Bolt bolt { {}, time, intensity };
    branch(bolt.segments, { 0, 0, 0 }, { std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi) }, 0, 0.45);
    return bolt;
}

void LightningOrbRenderer::advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const
{
    auto R = m_look.radius(size);
    state.centre = { size.width() / 2, size.height() / 2 };
    auto dt = state.prevTime == 0 ? 0.033 : frameStep(time, state.prevTime, 0.08);
    state.step = dt;
    auto gated = std::max(audio.level - 0.03f, 0.0f);
    state.smoothLevel += (gated - state.smoothLevel) * (gated > state.smoothLevel ? 0.7f : 0.25f);
    auto e = static_cast<double>(state.smoothLevel) * m_look.explosion / 0.4;
    // Has to be taken before prevEnergy is overwritten further down, or the rise would always be
    // 0.
    auto rise = e - state.prevEnergy;
    state.energy = e;

    state.spawned = 0;
    // The accumulator carries fractions of a bolt from frame to frame, which makes the rate
    // independent of the frame rate: one bolt every 2 s in silence, 10.5 per second at an energy
    // of 1.
    state.spawnAccum += dt * (e * 10 + 0.5);
    while (state.spawnAccum >= 1) {
        state.spawnAccum -= 1;
        state.bolts.push_back(makeBolt(time, std::min(e * 1.6 + 0.4, 1.0)));
        ++state.spawned;
    }
    state.burst = 0;
    if (rise > 0.05) {
        // Yields two or three bolts: a rise of 0.06 gives 1.5, cut to 1, plus 1; from 0.08 on it
        // is three. They come on top of the steady ones and are not counted in spawned.
        state.burst = static_cast<int>(std::min(rise * 25, 2.0)) + 1;
        for (int bolt = 0; bolt < state.burst; ++bolt)
            state.bolts.push_back(makeBolt(time, std::min(rise * 2.5 + 0.55, 1.0)));
    }
    state.prevEnergy = e;
    std::erase_if(state.bolts, [&](const Bolt& bolt) { return time - bolt.spawnTime > kLife; });
    if (state.bolts.size() > kBoltLimit) {
        // Newest first, so the resize cuts off the oldest bolts. Running after the spawning, it
        // holds the limit for this frame's bolts too.
        std::stable_sort(state.bolts.begin(), state.bolts.end(), [](const Bolt& a, const Bolt& b) { return a.spawnTime > b.spawnTime; });
        state.bolts.resize(kBoltLimit);
    }
    state.autoRotY += dt * 0.05;
    state.prevTime = time;
    layOut(state, R, time, drag);
}

void LightningOrbRenderer::layOut(DrawState& state, double R, double t, const DragRotation& drag) const
{
    const TurnedView view(state.autoRotY + drag.rotY, drag.rotX, state.centre, R);
    auto project = [&](double x, double y, double z) -> std::optional<std::pair<QPointF, double>> {
        auto seen = view.see(x, y, z);
        if (!seen)
            return std::nullopt;
        return std::pair(seen->at, seen->scale);
    };
    double activity = 0;
    // A bolt's share of the halo decays quickly, to about 14% after half a second, so the halo
    // flashes with new bolts and not with those merely still visible.
    for (const auto& bolt : state.bolts)
        activity += bolt.intensity * std::exp(-4 * (t - bolt.spawnTime));
    activity *= 0.4;
    state.haloRadius = m_look.glow > 0.01 ? R * (std::min(activity, 0.3) + 0.18) * m_look.glow : 0;
    state.halo = hsv(m_hue, m_saturation * 0.4, 1, std::min(m_look.glow * 0.7, 1.0) * std::min(activity + 0.15, 0.55));
    state.strokes.clear();
    for (const auto& bolt : state.bolts) {
        auto fade = std::max(1 - (t - bolt.spawnTime) / kLife, 0.0);
        // Falls faster than the linear fade: halfway through its life a bolt of intensity 1 is at
        // 0.29. Below 0.05 it is no longer drawn, though it stays in the list until kLife has
        // passed.
        auto brightness = bolt.intensity * std::pow(fade, 1.8);
        if (brightness < 0.05 || bolt.segments.empty())
            continue;
        auto widthFactor = 0.5 + 0.5 * fade;
        for (const auto& segment : bolt.segments) {
            auto a = project(segment.ax, segment.ay, segment.az);
            auto b = project(segment.bx, segment.by, segment.bz);
            // A segment needs both ends in view; there is no clipping to the visible part.
            if (!a || !b)
                continue;
            auto k = (a->second + b->second) / 2 * m_look.particleSize;
            // Each level of branching loses 0.15, so depth 2 is at 0.7, with a floor of 0.25 from
            // depth 5.
            auto alpha = brightness * std::max(1 - 0.15 * segment.depth, 0.25);
            // Two strokes per segment: a wide faint one for the glow and a thin, nearly white one
            // for the core.
            state.strokes.push_back({ a->first, b->first, hsv(m_hue, m_saturation * 0.5, 1, alpha * 0.35), widthFactor * std::max(5 * k, 2.0) });
            state.strokes.push_back({ a->first, b->first, hsv(m_hue, m_saturation * 0.15, 1, alpha * 0.95), widthFactor * std::max(1.4 * k, 0.8) });
        }
    }
    state.coreRadius = R * (state.energy * 0.04 + 0.025);
    state.core = hsv(m_hue, m_saturation * 0.2, 1, state.energy * 0.4 + 0.6);
}

void LightningOrbRenderer::paint(QPainter& painter, const DrawState& state) const
{
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.setPen(Qt::NoPen);
    if (state.haloRadius > 0) {
        painter.setBrush(softDot(state.centre, state.haloRadius, state.halo, { 1.0, 0.0 }));
        painter.drawEllipse(state.centre, state.haloRadius, state.haloRadius);
    }
    for (const auto& stroke : state.strokes) {
        painter.setPen(QPen(stroke.colour, stroke.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawLine(stroke.from, stroke.to);
    }
    // The strokes leave their pen set; without this reset the core would be outlined with the last
    // one.
    painter.setPen(Qt::NoPen);
    painter.setBrush(state.core);
    painter.drawEllipse(state.centre, state.coreRadius, state.coreRadius);
}

QVariantMap LightningOrbRenderer::figures(const DrawState& state) const
{
    int longest = 0;
    for (const auto& bolt : state.bolts)
        longest = std::max(longest, static_cast<int>(bolt.segments.size()));
    return { { QStringLiteral("boltCount"), static_cast<int>(state.bolts.size()) }, { QStringLiteral("mostSegments"), longest },
        { QStringLiteral("spawned"), state.spawned }, { QStringLiteral("burst"), state.burst },
        { QStringLiteral("energy"), state.energy }, { QStringLiteral("step"), state.step },
        { QStringLiteral("spawnAccum"), state.spawnAccum }, { QStringLiteral("prevTime"), state.prevTime } };
}

} // namespace kiv::orbs
