/*
 * Follows one point through the Lorenz equations and draws its recent path as a fading ribbon with
 * a bright head over a soft glow. advance does all the changing: it gates and smooths the voice
 * level, integrates the path onward, then projects the stored trail into screen geometry kept in
 * the state. paint and figures read that state without altering it, so a frame can be painted
 * again without moving the motion on. The trail carries over from frame to frame, and its last
 * point is where the next integration starts.
 */
#include "KivOrbRenderers/LorenzOrbRenderer.h"

#include <algorithm>
#include <cmath>

namespace kiv::orbs {

namespace {

// Step in the equations' own time. Eight steps cover 0.04 a frame whatever the real time between
// frames, so the ribbon's pace follows the frame rate.
constexpr double kLorenzStep = 0.005;

bool finitePoint(const LorenzOrbRenderer::Point& point)
{
    return std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z);
}

} // namespace

LorenzOrbRenderer::LorenzOrbRenderer(const OrbInputs& inputs)
    : m_hue(inputs.customHue.value_or(0.78))
    , m_saturation(inputs.customSaturation * 0.85)
    , m_look(ParticleLook::read(inputs))
{
}

// A canvas of a point or less, or no radius, leaves the state as it was.
void LorenzOrbRenderer::advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const
{
    // Cleared before the early returns, so a skipped frame does not report the previous frame's
    // count.
    state.appended = 0;
    if (!std::isfinite(size.width()) || !std::isfinite(size.height()) || size.width() <= 1 || size.height() <= 1)
        return;
    auto R = m_look.radius(size);
    if (!std::isfinite(R) || R <= 0)
        return;
    state.centre = { size.width() / 2, size.height() / 2 };
    // A prevTime of 0 stands for no earlier frame. The clamp keeps the step positive if the clock
    // goes back and limits the jump after a pause; 2 s away counts as 0.08.
    auto dt = state.prevTime == 0 ? 0.033 : std::clamp(time - state.prevTime, 0.001, 0.08);

    // Levels up to 0.03 count as silence. The smoothing rises fast and falls slowly: from 0, a
    // level of 0.5 gives 0.47 * 0.55, about 0.26, in one frame.
    auto L = std::max(audio.level - 0.03f, 0.0f);
    state.smoothLevel += (L - state.smoothLevel) * (L > state.smoothLevel ? 0.55f : 0.18f);
    // Each smoothed value builds on the last, so a single NaN or infinite level would otherwise
    // stay in the state for good.
    if (!std::isfinite(state.smoothLevel))
        state.smoothLevel = 0;
    // An explosion setting of 0.4 is the neutral gain of 1; 0.8 doubles the energy for the same
    // voice.
    auto gain = m_look.explosion / 0.4;
    if (!std::isfinite(gain))
        gain = 1;
    auto e = gain * state.smoothLevel;
    state.energy = std::isfinite(e) ? std::clamp(e, 0.0, 2.0) : 0.0;

    state.sigmaPhase += 0.15 * dt;
    auto p = state.sigmaPhase;
    auto E = state.energy;
    // The multipliers 1, 0.7 and 1.3 on the phase keep the three parameters from swinging in step.
    // With energy at most 2, sigma stays within 8.5 to 19.5 and rho within 25 to 43.
    integrate(state, 10 + 1.5 * std::sin(p) + 4 * E, 28 + 3 * std::cos(0.7 * p) + 6 * E, 8.0 / 3 + 0.2 * std::sin(1.3 * p));
    state.autoRotY += 0.07 * dt;
    state.prevTime = time;

    state.glowRadius = m_look.glow > 0.01 ? R * (0.18 + 0.12 * E) * m_look.glow : 0;
    state.glow = hsv(m_hue, 0.5 * m_saturation, 1, (0.16 + 0.3 * E) * std::min(0.7 * m_look.glow, 1.0));
    layOut(state, R, drag);
}

// The explicit midpoint method, the same eight steps every frame.
void LorenzOrbRenderer::integrate(DrawState& state, double sigma, double rho, double beta) const
{
    // The restart point is slightly off the origin because the origin is a fixed point of the
    // equations: started there, the path would never move.
    if (state.trail.empty() || !finitePoint(state.trail.back()))
        state.trail = { Point { 0.1, 0, 0 } };
    auto [x, y, z] = state.trail.back();
    for (int step = 0; step < kStepsPerFrame; ++step) {
        // Half a step gives the midpoint, and the full step then uses the slopes found there. All
        // three midpoint values must exist before next is worked out, as the equations are
        // coupled.
        auto xm = x + sigma * (y - x) * kLorenzStep / 2;
        auto ym = y + (x * (rho - z) - y) * kLorenzStep / 2;
        auto zm = z + (x * y - beta * z) * kLorenzStep / 2;
        Point next { x + sigma * (ym - xm) * kLorenzStep, y + (xm * (rho - zm) - ym) * kLorenzStep, z + (xm * ym - beta * zm) * kLorenzStep };
        // The trail takes finite points alone, so the next frame can resume from its last entry
        // even if this run overflows.
        if (finitePoint(next)) {
            state.trail.push_back(next);
            ++state.appended;
        }
        x = next.x;
        y = next.y;
        z = next.z;
    }
    while (state.trail.size() > kTrailLimit)
        state.trail.pop_front();
}

void LorenzOrbRenderer::layOut(DrawState& state, double R, const DragRotation& drag) const
{
    struct Projected {
        QPointF at;
        double k;
        std::size_t index;
    };
    auto yaw = state.autoRotY + drag.rotY, pitch = drag.rotX;
    auto sinYaw = std::sin(yaw), cosYaw = std::cos(yaw), sinPitch = std::sin(pitch), cosPitch = std::cos(pitch);
    std::vector<Projected> points;
    points.reserve(state.trail.size());
    for (std::size_t i = 0; i < state.trail.size(); ++i) {
        const auto& [x, y, z] = state.trail[i];
        // Moves the height z = 25 to the origin first, so the yaw turns the shape about its middle
        // and not about its foot.
        auto zc = z - 25;
        auto zr = sinYaw * x + cosYaw * zc;
        auto xr = cosYaw * x - sinYaw * zc;
        auto yr = cosPitch * y - sinPitch * zr;
        auto d = 4.5 + sinPitch * y + cosPitch * zr;
        // Leaves out points at or behind the eye, where k would blow up or change sign. What
        // remains has k below 4.5 / 0.3 = 15.
        if (d <= 0.3)
            continue;
        auto k = 4.5 / d;
        points.push_back({ { state.centre.x() + 0.038 * R * xr * k, state.centre.y() - 0.038 * R * yr * k }, k, i });
    }
    state.segments.clear();
    // Joins neighbours among the points kept, so a line bridges any stretch left out above.
    for (std::size_t i = 1; i < points.size(); ++i) {
        const auto& from = points[i - 1];
        const auto& to = points[i];
        // Age is measured against the full limit, not the current length, so a young trail starts
        // dim: with 100 points the newest has f = 99 / 699, about 0.14, and an opacity near 0.17.
        auto f = static_cast<double>(to.index) / (kTrailLimit - 1);
        auto k = (from.k + to.k) / 2;
        auto opacity = (0.85 * f + 0.05) * std::min(1.1 * k, 1.0);
        bool drawable = std::isfinite(from.at.x()) && std::isfinite(from.at.y()) && std::isfinite(to.at.x()) && std::isfinite(to.at.y())
            && std::isfinite(opacity);
        if (!drawable || opacity < 0.04)
            continue;
        state.segments.push_back({ from.at, to.at, hsv(wrapHue(m_hue + 0.4 * (f - 0.5) * m_look.colorSpread), m_saturation, 1, opacity),
            std::max(k * m_look.particleSize, 0.6) * (0.8 * f + 0.5) });
    }
    // Without the reset, a frame with no visible point would still show the old head. The head
    // sits on the newest point kept by the projection, which need not be the trail's last.
    state.head.reset();
    if (!points.empty()) {
        state.head = points.back().at;
        state.headRadius = std::max(points.back().k * m_look.particleSize * 2.5, 2.0) * (1 + 0.6 * state.energy);
    }
}

void LorenzOrbRenderer::paint(QPainter& painter, const DrawState& state) const
{
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.setPen(Qt::NoPen);
    if (state.glowRadius > 0) {
        painter.setBrush(softDot(state.centre, state.glowRadius, state.glow, { 1.0, 0.0 }));
        painter.drawEllipse(state.centre, state.glowRadius, state.glowRadius);
    }
    for (const auto& segment : state.segments) {
        // Flat caps matter under additive blending: caps that reach past the ends would overlap at
        // the joints and show as brighter beads.
        painter.setPen(QPen(segment.colour, segment.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawLine(segment.from, segment.to);
    }
    if (state.head) {
        painter.setPen(Qt::NoPen);
        auto colour = hsv(m_hue, 0.4 * m_saturation, 1);
        auto q = state.headRadius;
        painter.setBrush(softDot(*state.head, 4 * q, colour, { 0.5, 0.0 }));
        painter.drawEllipse(*state.head, 4 * q, 4 * q);
        // The alpha drops only after the soft dot has been made from the opaque colour; the solid
        // core is then drawn over it.
        colour.setAlphaF(0.95f);
        painter.setBrush(colour);
        painter.drawEllipse(*state.head, q, q);
    }
}

QVariantMap LorenzOrbRenderer::figures(const DrawState& state) const
{
    return { { QStringLiteral("trailLength"), static_cast<int>(state.trail.size()) }, { QStringLiteral("appended"), state.appended },
        { QStringLiteral("energy"), state.energy }, { QStringLiteral("smoothLevel"), state.smoothLevel },
        { QStringLiteral("sigmaPhase"), state.sigmaPhase }, { QStringLiteral("autoRotY"), state.autoRotY },
        { QStringLiteral("segmentCount"), static_cast<int>(state.segments.size()) }, { QStringLiteral("prevTime"), state.prevTime } };
}

} // namespace kiv::orbs
