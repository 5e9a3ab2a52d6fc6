/*
 * Projects two strands of particles onto the screen each frame, links those close in depth, and
 * paints links and dots with additive light. appear must run first, since advance and paint return
 * at once while the particles are absent. advance eases the voice level, turns the helix, rebuilds
 * and sorts the projected records, and only then calls layOutLinks, which needs both the depth
 * order and the new energy. The painting reads just what that pass stored.
 */
#include "KivOrbRenderers/HelixOrbRenderer.h"

#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kiv::orbs {

HelixOrbRenderer::HelixOrbRenderer(const OrbInputs& inputs)
    : m_customHue(inputs.customHue)
    , m_customSaturation(inputs.customSaturation)
{
}

std::vector<HelixOrbRenderer::Particle> HelixOrbRenderer::makeParticles() const
{
    constexpr int kHalf = kParticleCount / 2;
    std::vector<Particle> particles;
    particles.reserve(kParticleCount);
    for (int i = 0; i < kParticleCount; ++i) {
        bool first = i < kHalf;
        // Dividing by kHalf - 1 makes t cover -1 to 1 inclusive on both strands: i = 0 and i = 100
        // give -1, i = 99 and i = 199 give 1.
        auto t = static_cast<double>(i - (first ? 0 : kHalf)) / (kHalf - 1) * 2 - 1;
        // t times 3.5 pi spans 7 pi in all, which is three and a half turns. The second strand
        // starts half a turn away, so particles with equal t lie opposite each other.
        particles.push_back({ (first ? 0 : kPi) + t * kPi * 3.5, first ? 0 : 1, t, 0, uniformRandom(0, 6.28),
            uniformRandom(1.2, 2.8) });
    }
    return particles;
}

void HelixOrbRenderer::advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation&) const
{
    if (!state.particles)
        return;
    auto level = std::max(audio.level, 0.05f);
    auto factor = level > state.smoothLevel ? 0.3f : 0.1f;
    auto smoothed = state.smoothLevel + factor * (level - state.smoothLevel);
    // The level is floored at 0.05 and smoothLevel starts there, so silence gives zero energy and
    // the resting shape.
    double e = std::max(smoothed - 0.05f, 0.0f);
    auto baseHue = m_customHue.value_or(0.55);
    auto radius = 0.55 * std::min(size.width(), size.height());
    auto cx = size.width() / 2, cy = size.height() / 2;
    state.lastTurn = frameStep(time, state.prevTime, kStepCap) * kTurnRate;
    state.rotation += state.lastTurn;

    state.projected.clear();
    for (auto& particle : *state.particles) {
        // Each frame closes a fifth of the gap to 0.35 * e, so the tube's radius lags behind the
        // already smoothed voice.
        particle.drift += (0.35 * e - particle.drift) * 0.2;
        auto angle = state.rotation + particle.baseAngle;
        auto wobble = std::sin(0.8 * time + particle.phase);
        auto rho = 0.6 + particle.drift + 0.03 * wobble;
        auto z = (1 + 0.2 * e) * particle.t;
        // The divisor shrinks the far end: at rest, z = -1 is drawn at a scale of about 0.93 and z
        // = 1 at about 0.53. The voice stretches z to at most 1.2 times t for an energy of 1,
        // which keeps the divisor well above zero.
        auto p = 2.5 / (z + 2.5 + 1.2);
        // The second strand takes the opposite hue; the default 0.55 gives 0.05 after wrapping.
        auto strandHue = particle.strand == 0 ? baseHue : std::fmod(baseHue + 0.5, 1.0);
        state.projected.push_back({ cx + p * radius * std::cos(angle) * rho, cy + p * radius * std::sin(angle) * rho, z,
            particle.strand, std::min(0.4 * e + 0.6 * particle.drift + 0.55 * (z + 1) / 2 + 0.45, 1.0),
            (0.7 * e + 2 * particle.drift + 1) * particle.size * p, std::fmod(particle.t * 0.08 + strandHue, 1.0) });
    }
    // layOutLinks finds neighbours by index, so it needs this order. Particles with equal t tie in
    // z, and the stable sort keeps strand 0 ahead of strand 1, so the pairing does not change
    // between frames.
    std::stable_sort(state.projected.begin(), state.projected.end(), [](const Projected& a, const Projected& b) { return a.z < b.z; });
    state.energy = e;
    state.lineWidth = 0.7 + 0.5 * e;
    layOutLinks(state, radius, time);
    state.smoothLevel = smoothed;
    state.prevTime = time;
}

// Each record reaches only the next seven in depth, so the pass stays linear.
void HelixOrbRenderer::layOutLinks(DrawState& state, double radius, double time) const
{
    state.links.clear();
    auto reach = 0.35 * radius;
    auto pulse = 0.5 + 0.2 * std::sin(0.8 * time);
    auto strength = 0.22 + 0.55 * state.energy;
    const auto& records = state.projected;
    for (std::size_t i = 0; i < records.size(); ++i) {
        // For 200 records this checks 1,372 pairs instead of all 19,900; the bound also stops the
        // last records from reading past the end.
        auto end = std::min(i + 1 + kLinkReach, records.size());
        for (auto j = i + 1; j < end; ++j) {
            // Distance is measured on the screen, so neighbours in depth may still lie too far
            // apart to link. Pairs within 2 units are dropped, and the upper limit keeps the fade
            // factor below positive.
            auto distance = std::hypot(records[i].x - records[j].x, records[i].y - records[j].y);
            if (distance <= 2 || distance >= reach)
                continue;
            auto opacity = pulse * strength * (1 - distance / reach) * (records[i].alpha + records[j].alpha) / 2;
            if (opacity <= 0.005)
                continue;
            // The hue is a plain average, so a link between the strands at 0.55 and 0.05 gets 0.3,
            // a colour of its own.
            state.links.push_back({ { records[i].x, records[i].y }, { records[j].x, records[j].y },
                hsv((records[i].hue + records[j].hue) / 2, m_customSaturation * 0.35, 0.95, opacity) });
        }
    }
}

void HelixOrbRenderer::paint(QPainter& painter, const DrawState& state) const
{
    if (!state.particles)
        return;
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    for (const auto& link : state.links) {
        painter.setPen(QPen(link.colour, state.lineWidth));
        painter.drawLine(link.from, link.to);
    }
    // The link pen must be cleared here, or every dot would get an outline.
    painter.setPen(Qt::NoPen);
    auto e = state.energy;
    for (const auto& dot : state.projected) {
        auto colour = hsv(dot.hue, m_customSaturation * 0.7, std::min(0.85 + 0.15 * e + 0.1 * dot.alpha, 1.0));
        auto glowRadius = (2.6 + 3.5 * e) * dot.size;
        if (glowRadius > 0) {
            QRadialGradient glow(QPointF(dot.x, dot.y), glowRadius);
            // The glow changes a copy, because the core below still uses the same colour with its
            // own, stronger alpha.
            auto inner = colour;
            inner.setAlphaF(static_cast<float>(std::clamp((0.12 + 0.18 * e) * dot.alpha, 0.0, 1.0)));
            glow.setColorAt(0, inner);
            glow.setColorAt(1, Qt::transparent);
            painter.setBrush(glow);
            painter.drawEllipse(QPointF(dot.x, dot.y), glowRadius, glowRadius);
        }
        colour.setAlphaF(static_cast<float>(std::min((0.85 + 0.15 * e) * dot.alpha, 1.0)));
        painter.setBrush(colour);
        painter.drawEllipse(QPointF(dot.x, dot.y), 0.9 * dot.size, 0.9 * dot.size);
    }
}

QVariantMap HelixOrbRenderer::figures(const DrawState& state) const
{
    // The first link replaces the starting 0 of shortest, which would otherwise win every
    // comparison. With no links both lengths are reported as 0.
    double shortest = 0, longest = 0;
    for (std::size_t i = 0; i < state.links.size(); ++i) {
        auto length = std::hypot(state.links[i].to.x() - state.links[i].from.x(), state.links[i].to.y() - state.links[i].from.y());
        shortest = i == 0 ? length : std::min(shortest, length);
        longest = std::max(longest, length);
    }
    return { { QStringLiteral("particleCount"), state.particles ? static_cast<int>(state.particles->size()) : 0 },
        { QStringLiteral("rotation"), state.rotation }, { QStringLiteral("lastTurn"), state.lastTurn },
        { QStringLiteral("smoothLevel"), state.smoothLevel }, { QStringLiteral("energy"), state.energy },
        { QStringLiteral("linkCount"), static_cast<int>(state.links.size()) }, { QStringLiteral("shortestLink"), shortest },
        { QStringLiteral("longestLink"), longest }, { QStringLiteral("prevTime"), state.prevTime } };
}

} // namespace kiv::orbs
