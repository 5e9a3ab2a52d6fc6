/*
 * Turns a fixed table of cubes into a flat list of projected edges each frame and draws them as
 * lines. advance derives the energy from the audio, then turn updates the global angles, the
 * cubes' own angles grow, and layOutEdges projects everything with those new values. dragged only
 * stores a velocity and a flag, which turn applies on the next frame. The table order also fixes
 * the edge order, which figures depends on.
 */
#include "KivOrbRenderers/FractalCubeRenderer.h"

#include <algorithm>
#include <cmath>

namespace kiv::orbs {

namespace {

struct Vector3 {
    float x, y, z;
};

// pos is in the units of the table and is scaled by the spread, while size is half the cube's edge
// length and is not. rotAxis must have unit length for spin.
struct CubeDef {
    Vector3 pos;
    float size;
    Vector3 rotAxis;
    float rotSpeed;
    int band;
};

constexpr std::array<Vector3, 8> kCubeCorners { { { -1, -1, -1 }, { 1, -1, -1 }, { 1, 1, -1 }, { -1, 1, -1 }, { -1, -1, 1 }, { 1, -1, 1 },
    { 1, 1, 1 }, { -1, 1, 1 } } };
// Pairs of indices into kCubeCorners: four edges of the z = -1 face, four of the z = 1 face, and
// four joining them.
constexpr std::array<std::pair<int, int>, 12> kCubeEdges { { { 0, 1 }, { 1, 2 }, { 2, 3 }, { 3, 0 }, { 4, 5 }, { 5, 6 }, { 6, 7 }, { 7, 4 },
    { 0, 4 }, { 1, 5 }, { 2, 6 }, { 3, 7 } } };

// A zero vector has no direction, so it falls back to the x axis instead of dividing by zero.
Vector3 normalise(Vector3 v)
{
    auto squared = v.x * v.x + v.y * v.y + v.z * v.z;
    if (squared == 0)
        return { 1, 0, 0 };
    auto length = std::sqrt(squared);
    return { v.x / length, v.y / length, v.z / length };
}

// Built on first use and then shared by all renderers, so it holds only constants; changing angles
// live in DrawState. The 1 + 5 + 8 + 16 entries must add up to kCubeCount, which sizes cubeAngles
// and is checked in figures.
const std::vector<CubeDef>& cubes()
{
    static const auto table = [] {
        std::vector<CubeDef> all;
        all.reserve(FractalCubeRenderer::kCubeCount);
        all.push_back({ { 0, 0, 0 }, 1.0f, normalise({ 1, 0.6f, 0.3f }), 0.04f, 0 });
        for (int i = 0; i < 5; ++i) {
            auto a = 0.3f + 1.256637f * static_cast<float>(i);
            auto fi = static_cast<float>(i);
            all.push_back({ { std::cos(a), 0.8f * std::sin(a), 0.5f * std::sin(1.3f * a) }, 0.7f,
                normalise({ std::sin(2.1f * fi), std::cos(1.4f * fi), std::sin(0.7f * fi) }), 0.035f + 0.003f * fi, 4 * i });
        }
        for (int j = 0; j < 8; ++j) {
            auto fj = static_cast<float>(j);
            auto b = 0.7853981f * fj;
            all.push_back({ { 2.2f * std::cos(b), 2.2f * 0.6f * std::sin(b), 0.9f * std::sin(0.7f * b) }, 0.5f,
                normalise({ std::sin(1.7f * fj), std::cos(2.3f * fj), std::sin(0.9f * fj) }), 0.025f + 0.002f * fj, 5 * j });
        }
        for (int k = 0; k < 16; ++k) {
            auto fk = static_cast<float>(k);
            auto c = 0.2f + 0.39269906f * fk;
            // The band wraps at 20, so the cube at k = 10 shares band 0 with the one at k = 0.
            all.push_back({ { 3.8f * std::cos(c), 1.2f * std::sin(1.3f * fk), 3.8f * std::sin(c) }, 0.35f,
                normalise({ std::cos(0.8f * fk), std::sin(1.5f * fk), std::cos(2.1f * fk) }), 0.018f + 0.001f * fk, (2 * k) % 20 });
        }
        return all;
    }();
    return table;
}

// Rodrigues' rotation of q about the axis n by an angle in radians. It preserves lengths only if n
// is a unit vector.
Vector3 spin(Vector3 q, Vector3 n, float angle)
{
    auto c = std::cos(angle), s = std::sin(angle);
    Vector3 cross { n.y * q.z - n.z * q.y, n.z * q.x - n.x * q.z, n.x * q.y - n.y * q.x };
    auto dot = n.x * q.x + n.y * q.y + n.z * q.z;
    return { q.x * c + cross.x * s + n.x * dot * (1 - c), q.y * c + cross.y * s + n.y * dot * (1 - c),
        q.z * c + cross.z * s + n.z * dot * (1 - c) };
}

} // namespace

FractalCubeRenderer::FractalCubeRenderer(const OrbInputs& inputs)
    : m_hue(inputs.customHue.value_or(0.3))
    , m_saturation(inputs.customSaturation)
{
}

// The velocity is the drag's predicted overshoot; the gesture never sets an
// angle itself. Holding still predicts no overshoot, so the turn stops.
void FractalCubeRenderer::dragged(DrawState& state, const OrbDragEvent& drag) const
{
    state.isDragging = !drag.ended;
    // Horizontal movement turns about the y axis and vertical about the x axis. A velocity of 1000
    // predicts an overshoot of 250, which becomes 0.3 radians per sixtieth of a second in turn.
    state.dragVelocityX = static_cast<float>(drag.velocity.x() * kPredictionSeconds) * kFlingPerPoint;
    state.dragVelocityY = static_cast<float>(drag.velocity.y() * kPredictionSeconds) * kFlingPerPoint;
}

void FractalCubeRenderer::advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation&) const
{
    // With no earlier frame to measure from, the first step is taken as 0.066.
    auto dt = state.prevTime <= 0 ? 0.066 : frameStep(time, state.prevTime, 0.1);
    state.step = dt;
    auto dtf = static_cast<float>(dt);
    auto target = std::max({ audio.level, audio.bass, audio.presence });
    // Scaling by dt keeps the smoothing speed similar at different frame rates; a step of 0.066
    // closes about 53% of the gap when rising and 40% when falling. The cap at 1 prevents
    // overshooting the target.
    auto rate = static_cast<float>(std::min(dt * (target > state.smoothLevel ? 8 : 6), 1.0));
    state.smoothLevel += rate * (target - state.smoothLevel);
    double excess = state.smoothLevel - 0.05f;
    // Energy stays at 0 up to a level of 0.05 and is full from 0.45 on, so the formulas below can
    // count on a range of 0 to 1.
    state.energy = excess < 0 ? 0.0 : std::min(excess * 2.5, 1.0);
    auto speed = static_cast<float>(1 + 1.2 * state.energy);

    turn(state, dtf, speed);
    const auto& table = cubes();
    for (std::size_t i = 0; i < std::min(table.size(), state.cubeAngles.size()); ++i)
        state.cubeAngles[i] += table[i].rotSpeed * dtf * speed;
    state.hueShift += dt * (0.015 + 0.05 * state.energy);
    layOutEdges(state, size);
    state.prevTime = time;
}

void FractalCubeRenderer::turn(DrawState& state, float dtf, float speed) const
{
    // The velocity is an angle per sixtieth of a second, hence the factor 60. It is applied before
    // it decays, so the first frame after release still turns at full speed.
    auto dY = state.dragVelocityX * dtf * 60;
    auto dX = state.dragVelocityY * dtf * 60;
    // While a drag is active the velocity is neither damped nor joined by the idle drift; it holds
    // until the next drag event.
    if (!state.isDragging) {
        dY += 0.02f * dtf * speed;
        dX += 0.008f * dtf * speed;
        // A step of 0.066 keeps about 80% of the velocity. From a step of one third upwards the
        // factor is 0, never negative, so a fling cannot reverse.
        auto decay = static_cast<float>(1 - std::min(3.0 * state.step, 1.0));
        for (auto* velocity : { &state.dragVelocityX, &state.dragVelocityY }) {
            *velocity *= decay;
            // Multiplying alone would only creep towards zero, so tiny remainders are cut off.
            if (std::fabs(*velocity) < 0.0001f)
                *velocity = 0;
        }
    }
    state.globalAngleY += dY;
    state.globalAngleX += dX;
}

void FractalCubeRenderer::layOutEdges(DrawState& state, QSizeF size) const
{
    auto e = state.energy;
    auto m = std::min(size.width(), size.height());
    auto unit = m * (0.06 + 0.012 * e);
    state.spread = static_cast<float>(1 + 0.25 * e);
    auto cx = size.width() / 2, cy = size.height() / 2;
    auto cY = std::cos(state.globalAngleY), sY = std::sin(state.globalAngleY);
    auto cX = std::cos(state.globalAngleX), sX = std::sin(state.globalAngleX);
    const auto& table = cubes();
    state.edges.clear();
    state.edges.reserve(table.size() * kCubeEdges.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const auto& cube = table[i];
        auto theta = i < state.cubeAngles.size() ? state.cubeAngles[i] : 0.0f;
        std::array<QPointF, 8> points;
        for (std::size_t v = 0; v < kCubeCorners.size(); ++v) {
            auto q = spin({ kCubeCorners[v].x * cube.size, kCubeCorners[v].y * cube.size, kCubeCorners[v].z * cube.size }, cube.rotAxis, theta);
            // The cube spins about its own centre before being moved to its place; the other order
            // would make it orbit the origin. Spread scales only the position, so the rings widen
            // without the cubes growing.
            auto x = q.x + cube.pos.x * state.spread, y = q.y + cube.pos.y * state.spread, z = q.z + cube.pos.z * state.spread;
            // The whole constellation turns about the y axis first and then about the x axis.
            auto x1 = x * cY + z * sY;
            auto z1 = z * cY - x * sY;
            auto y2 = y * cX - z1 * sX;
            auto z2 = y * sX + z1 * cX;
            // Larger z2 shrinks towards the centre. Even at full spread, z2 stays within about 5.6
            // either way, so the divisor stays above 0.77; larger rings in the table would bring
            // it closer to zero.
            auto f = 1 / (1 + 0.04 * z2);
            points[v] = { cx + x1 * f * unit, cy + y2 * f * unit };
        }
        auto hue = std::fmod(state.hueShift + m_hue + 0.03 * cube.band, 1.0);
        // The threshold separates sizes 1.0 and 0.7 from 0.5 and 0.35. Small cubes get thinner but
        // more opaque lines, and their opacity gains twice as much from the voice.
        bool small = cube.size < 0.65f;
        auto alpha = small ? 0.2 + 0.4 * e : 0.15 + 0.2 * e;
        auto width = small ? 0.5 + 0.6 * e : 0.8 + e;
        for (const auto& [from, to] : kCubeEdges)
            state.edges.push_back({ points[static_cast<std::size_t>(from)], points[static_cast<std::size_t>(to)], hue, alpha, width });
    }
}

void FractalCubeRenderer::paint(QPainter& painter, const DrawState& state) const
{
    // Additive blending gives the same sum in any order, so the edges need no sorting by depth.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    for (const auto& edge : state.edges) {
        QPen pen(hsv(edge.hue, 0.6 * m_saturation, 1, edge.alpha), edge.width, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.drawLine(edge.a, edge.b);
    }
}

QVariantMap FractalCubeRenderer::figures(const DrawState& state) const
{
    // The first edge belongs to the central cube and the last to the outer ring, so they stand for
    // the two width classes. Before the first frame the list is empty and both widths are reported
    // as 0.
    double largeWidth = 0, smallWidth = 0;
    if (state.edges.size() == kCubeCount * kCubeEdges.size()) {
        largeWidth = state.edges.front().width;
        smallWidth = state.edges.back().width;
    }
    return { { QStringLiteral("smoothLevel"), state.smoothLevel }, { QStringLiteral("energy"), state.energy },
        { QStringLiteral("step"), state.step }, { QStringLiteral("globalAngleX"), state.globalAngleX },
        { QStringLiteral("globalAngleY"), state.globalAngleY }, { QStringLiteral("dragVelocityX"), state.dragVelocityX },
        { QStringLiteral("dragVelocityY"), state.dragVelocityY }, { QStringLiteral("isDragging"), state.isDragging },
        { QStringLiteral("hueShift"), state.hueShift }, { QStringLiteral("spread"), state.spread },
        { QStringLiteral("edgeCount"), static_cast<int>(state.edges.size()) }, { QStringLiteral("largeEdgeWidth"), largeWidth },
        { QStringLiteral("smallEdgeWidth"), smallWidth }, { QStringLiteral("prevTime"), state.prevTime } };
}

} // namespace kiv::orbs
