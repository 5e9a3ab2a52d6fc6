/*
 * Simulates a small flock and lays it out as additive dots with short trails. appear must fill the
 * state with boids first; until then advance and paint return at once. Each advance copies the
 * flock, asks steer for every boid's new velocity against that copy, moves the boids, and projects
 * them into dots sorted by depth. paint draws those dots without touching the simulation. The
 * starting layout has its own seeded generator, while the neighbours sampled during flight come
 * from the shared random source.
 */
#include "KivOrbRenderers/MurmurationOrbRenderer.h"

#include "KivOrbRenderers/SeededRandom.h"

#include <algorithm>
#include <cmath>

namespace kiv::orbs {

namespace {

// Distance from the eye to the flock's centre, and also the projection factor, so a point level
// with the centre is drawn at scale 1.
constexpr double kFocal = 4.5;
// A few random neighbours stand in for the whole flock, so a frame costs 220 * 6 samples and not
// 220 * 219 pairs.
constexpr int kNeighbourSamples = 6;

using Vector = MurmurationOrbRenderer::Vector;

double length(const Vector& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Drawn from the orbs' shared source, so a still seeded for its moment
// samples the same neighbours each time it is drawn.
std::size_t randomBoid(std::size_t count)
{
    // The min covers a draw that lands on the upper bound. The count must not be 0, since count -
    // 1 would wrap round to a huge index.
    auto index = static_cast<std::size_t>(uniformRandom(0, static_cast<double>(count)));
    return std::min(index, count - 1);
}

} // namespace

MurmurationOrbRenderer::MurmurationOrbRenderer(const OrbInputs& inputs)
    : m_hue(inputs.customHue.value_or(0.58))
    , m_saturation(inputs.customSaturation * 0.8)
    , m_look(ParticleLook::read(inputs))
{
}

// The layout depends on the order of the draws as well as on the seed: adding, removing or
// swapping a call to unit changes the boids that follow.
std::vector<MurmurationOrbRenderer::Boid> MurmurationOrbRenderer::makeBoids()
{
    SeededRandom random(kSeed);
    std::vector<Boid> flock;
    flock.reserve(kBoidCount);
    for (int i = 0; i < kBoidCount; ++i) {
        auto theta = 2 * kPi * random.unit();
        // The arc cosine spreads directions evenly over the sphere and the cube root spreads radii
        // evenly through its volume. A draw of 0.125 gives half the full radius, 0.425, as that
        // inner ball holds an eighth of the space.
        auto phi = std::acos(1 - 2 * random.unit());
        auto rho = 0.85 * std::cbrt(random.unit());
        Vector p { rho * std::sin(phi) * std::cos(theta), rho * std::sin(phi) * std::sin(theta), rho * std::cos(phi) };
        // The start is a slow common swirl about the z axis, (-y, x) times 0.012, with a jitter of
        // up to 0.002 on each axis.
        auto vx = (random.unit() - 0.5) * 0.004 - p.y * 0.012;
        auto vy = p.x * 0.012 + (random.unit() - 0.5) * 0.004;
        auto vz = (random.unit() - 0.5) * 0.004;
        flock.push_back({ p, { vx, vy, vz }, {} });
    }
    return flock;
}

// Works out a new velocity in a fixed order: flocking from the sampled neighbours, the pull back
// from the boundary, the stir of the voice, then the speed limit. It changes nothing in the flock;
// the caller stores the result.
Vector MurmurationOrbRenderer::steer(const std::vector<Boid>& flock, std::size_t i, double energy, double t)
{
    const auto& self = flock[i];
    auto v = self.v;
    const auto& p = self.p;
    Vector separation { 0, 0, 0 }, centre { 0, 0, 0 }, heading { 0, 0, 0 };
    int count = 0;
    for (int sample = 0; sample < kNeighbourSamples; ++sample) {
        auto j = randomBoid(flock.size());
        // Drawing the boid itself wastes that sample, and the same neighbour may be drawn twice
        // and then counts twice.
        if (j == i)
            continue;
        Vector d { flock[j].p.x - p.x, flock[j].p.y - p.y, flock[j].p.z - p.z };
        // The tiny addition keeps the division below from being 0 / 0 when two boids share a
        // place.
        auto dist = length(d) + 0.000001;
        if (dist < 0.1) {
            // The push away grows in a straight line as the gap closes: 0 at a distance of 0.1,
            // 0.5 at 0.05, nearly 1 on contact.
            auto push = (0.1 - dist) / 0.1;
            separation = { separation.x - d.x / dist * push, separation.y - d.y / dist * push, separation.z - d.z / dist * push };
        }
        ++count;
        centre = { centre.x + flock[j].p.x, centre.y + flock[j].p.y, centre.z + flock[j].p.z };
        heading = { heading.x + flock[j].v.x, heading.y + flock[j].v.y, heading.z + flock[j].v.z };
    }
    // If all six draws hit the boid itself there is no mean to take, and it keeps its velocity.
    if (count > 0) {
        auto flockAxis = [&](double velocity, double position, double sum, double speed, double apart) {
            // Cohesion comes first and alignment works on its result. At rest at 0, with
            // neighbours averaging position 0.5 and speed 0.1, c is 0.006 and the result 0.006 +
            // 0.094 * 0.05 = 0.0107 before separation.
            auto c = velocity + (sum / count - position) * 0.012;
            return c + (speed / count - c) * 0.05 + apart * 0.045;
        };
        v = { flockAxis(v.x, p.x, centre.x, heading.x, separation.x), flockAxis(v.y, p.y, centre.y, heading.y, separation.y),
            flockAxis(v.z, p.z, centre.z, heading.z, separation.z) };
    }
    auto r = length(p);
    // A soft wall: boids may cross 0.95 but are pushed inwards harder the farther out they are,
    // 0.025 at the edge and 0.05 at r = 1.1875.
    if (r > 0.95) {
        auto push = ((r - 0.95) / 0.95 * 4 + 1) * 0.025;
        v = { v.x - p.x / r * push, v.y - p.y / r * push, v.z - p.z / r * push };
    }
    if (energy > 0.01) {
        // The index shifts the phase so that boids do not all sway together, while the position
        // terms vary the push through space.
        auto psi = t * 0.7 + static_cast<double>(i) * 0.137;
        auto a = energy * 0.06;
        v.x += a * std::sin(psi) * std::cos(1.3 * psi + 4 * p.y);
        v.y += a * std::cos(0.8 * psi) * std::sin(1.7 * psi + 4 * p.z);
        v.z += a * std::sin(1.5 * psi) * std::cos(0.6 * psi + 4 * p.x);
    }
    // The limit comes last so that it covers every push above, and it scales all three axes alike
    // to keep the direction.
    auto speed = length(v);
    if (speed > kSpeedLimit)
        v = { v.x / speed * kSpeedLimit, v.y / speed * kSpeedLimit, v.z / speed * kSpeedLimit };
    return v;
}

void MurmurationOrbRenderer::advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const
{
    if (!state.boids)
        return;
    auto R = m_look.radius(size);
    // The clock set back steps by nothing rather than backwards.
    auto dt = state.prevTime == 0 ? 0.033 : frameStep(time, state.prevTime, 0.066);
    state.step = dt;
    auto gated = std::max(audio.level - 0.03f, 0.0f);
    state.smoothLevel += (gated > state.smoothLevel ? 0.6f : 0.15f) * (gated - state.smoothLevel);
    state.energy = m_look.explosion / 0.4 * state.smoothLevel;
    state.autoRotY += dt * 0.06;

    // A copy is needed because the loop moves boids as it goes. Steering by the live flock would
    // let later boids see earlier ones already moved, and the result would depend on their order.
    const auto start = *state.boids;
    auto& flock = *state.boids;
    for (std::size_t i = 0; i < flock.size(); ++i) {
        auto v = steer(start, i, state.energy, time);
        auto& boid = flock[i];
        boid.v = v;
        // Only the move scales with dt; the pushes in steer are per frame. At the speed limit and
        // a step of 0.033 a boid travels 0.35 * 0.033 * 6, about 0.07.
        boid.p = { boid.p.x + v.x * dt * 6, boid.p.y + v.y * dt * 6, boid.p.z + v.z * dt * 6 };
        boid.trail.push_back(boid.p);
        if (boid.trail.size() > kTrailLength)
            boid.trail.erase(boid.trail.begin());
    }
    state.centre = { size.width() / 2, size.height() / 2 };
    state.glowRadius = R * (state.energy * 0.1 + 0.18);
    state.glow = hsv(m_hue, m_saturation * 0.6, 1, state.energy * 0.2 + 0.18);
    // Has to follow the updates of the turn and the centre, which the projection reads from the
    // state.
    layOut(state, R, drag);
    state.prevTime = time;
}

void MurmurationOrbRenderer::layOut(DrawState& state, double R, const DragRotation& drag) const
{
    auto yaw = state.autoRotY + drag.rotY, tilt = drag.rotX;
    auto sinY = std::sin(yaw), cosY = std::cos(yaw), sinX = std::sin(tilt), cosX = std::cos(tilt);
    struct Projected {
        QPointF at;
        double scale, depth;
    };
    // Gives nothing for a point at or too near the eye, which keeps the scale below 4.5 / 0.3 =
    // 15. The minus on the vertical axis turns the flock's upward y into the screen's downward
    // one.
    auto project = [&](const Vector& point) -> std::optional<Projected> {
        auto z1 = sinY * point.x + cosY * point.z;
        auto depth = kFocal + sinX * point.y + cosX * z1;
        if (depth <= 0.3)
            return std::nullopt;
        auto s = kFocal / depth;
        return Projected { { state.centre.x() + R * (cosY * point.x - sinY * point.z) * s, state.centre.y() - R * (cosX * point.y - sinX * z1) * s },
            s, depth };
    };
    auto base = R * 0.012 * m_look.particleSize;
    state.dots.clear();
    for (const auto& boid : *state.boids) {
        auto speed = length(boid.v);
        auto count = static_cast<double>(std::max<std::size_t>(boid.trail.size(), 1));
        for (std::size_t k = 0; k < boid.trail.size(); ++k) {
            // Counts from the oldest point, so a full trail gives 0, 0.25, 0.5 and 0.75. The
            // oldest therefore has no radius and drops out, as does any trail dot under 0.3 across
            // its radius.
            auto f = static_cast<double>(k) / count;
            auto at = project(boid.trail[k]);
            if (!at || at->scale * base * 0.55 * f < 0.3)
                continue;
            state.dots.push_back({ at->at, at->scale * base * 0.55 * f, f * 0.22, wrapHue(m_hue + speed * 0.4), at->depth });
        }
        // The boid itself has no minimum size. Its radius grows with speed, from 0.7 of the base
        // at rest to 1.33 at the speed limit.
        if (auto at = project(boid.p))
            state.dots.push_back({ at->at, at->scale * base * (speed * 1.8 + 0.7), std::min(speed + 0.5, 0.95) * std::min(at->scale * 1.1, 1.0),
                wrapHue(m_hue + speed * 0.45), at->depth });
    }
    // Depth grows away from the viewer, so the farthest dots come first.
    std::stable_sort(state.dots.begin(), state.dots.end(), [](const Dot& a, const Dot& b) { return a.depth > b.depth; });
}

void MurmurationOrbRenderer::paint(QPainter& painter, const DrawState& state) const
{
    if (!state.boids)
        return;
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.setPen(Qt::NoPen);
    if (state.glowRadius > 0) {
        painter.setBrush(softDot(state.centre, state.glowRadius, state.glow, { 1.0, 0.0 }));
        painter.drawEllipse(state.centre, state.glowRadius, state.glowRadius);
    }
    for (const auto& dot : state.dots) {
        painter.setBrush(hsv(dot.hue, m_saturation, 1, dot.alpha));
        painter.drawEllipse(dot.centre, dot.radius, dot.radius);
    }
}

QVariantMap MurmurationOrbRenderer::figures(const DrawState& state) const
{
    double fastest = 0;
    bool finite = true;
    if (state.boids)
        for (const auto& boid : *state.boids) {
            // A NaN speed loses this comparison and leaves fastest unchanged, so the separate
            // finite flag is what reveals a position gone bad.
            fastest = std::max(fastest, length(boid.v));
            finite = finite && std::isfinite(boid.p.x) && std::isfinite(boid.p.y) && std::isfinite(boid.p.z);
        }
    return { { QStringLiteral("boidCount"), state.boids ? static_cast<int>(state.boids->size()) : 0 },
        { QStringLiteral("fastest"), fastest }, { QStringLiteral("finite"), finite }, { QStringLiteral("energy"), state.energy },
        { QStringLiteral("step"), state.step }, { QStringLiteral("smoothLevel"), state.smoothLevel },
        { QStringLiteral("autoRotY"), state.autoRotY }, { QStringLiteral("prevTime"), state.prevTime } };
}

} // namespace kiv::orbs
