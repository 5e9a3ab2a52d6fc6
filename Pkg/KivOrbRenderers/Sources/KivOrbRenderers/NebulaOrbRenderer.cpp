/*
 * Drifts a set of soft clouds about a centre and paints them as overlapping additive blobs.
 * makeClouds gives the starting clouds; each advance smooths the voice level, moves the clouds
 * kept in the state, and derives a fresh list of blobs from them in depth order. paint reads only
 * the blobs, so it depends on the last advance. Dragging has no effect here, and the clock drives
 * colour and shimmer but not the drift.
 */
#include "KivOrbRenderers/NebulaOrbRenderer.h"

#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace kiv::orbs {

NebulaOrbRenderer::NebulaOrbRenderer(const OrbInputs& inputs)
    : m_customHue(inputs.customHue)
    , m_customSaturation(inputs.customSaturation)
{
}

// Places the clouds on a spiral, each 0.618 of a turn on from the one before, with the distance
// growing as a square root so that they cover the disc evenly. Cloud 0 sits at the centre and
// cloud 25 at 0.5 * 0.5 = 0.25.
std::vector<NebulaOrbRenderer::Cloud> NebulaOrbRenderer::makeClouds()
{
    std::vector<Cloud> clouds;
    clouds.reserve(kCloudCount);
    for (int i = 0; i < kCloudCount; ++i) {
        auto angle = 2 * (i * 0.618 * kPi);
        auto distance = 0.5 * std::sqrt(i / 100.0);
        Cloud cloud { distance * std::cos(angle), distance * std::sin(angle), 0, 0, 0, 0, 0, 0, 0 };
        cloud.z = uniformRandom(-0.4, 0.4);
        cloud.vx = uniformRandom(-0.0004, 0.0004);
        cloud.vy = uniformRandom(-0.0004, 0.0004);
        cloud.radius = uniformRandom(0.06, 0.2);
        cloud.hueOffset = uniformRandom(-0.12, 0.12);
        cloud.phase = uniformRandom(0, 6.28);
        cloud.brightness = uniformRandom(0.25, 0.65);
        clouds.push_back(cloud);
    }
    return clouds;
}

void NebulaOrbRenderer::advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation&) const
{
    // The level is held at 0.05 or more and the same 0.05 is taken off again for the energy, so a
    // smoothed level resting at that floor gives an energy of 0.
    auto level = std::max(audio.level, 0.05f);
    auto factor = level > state.smoothLevel ? 0.3f : 0.08f;
    auto smoothed = state.smoothLevel + factor * (level - state.smoothLevel);
    double e = std::max(smoothed - 0.05f, 0.0f);
    // Without a chosen hue the colour goes once round the wheel in 1 / 0.008 = 125 seconds.
    auto baseHue = m_customHue ? *m_customHue : std::fmod(time * 0.008, 1.0);
    auto saturation = m_customSaturation * 0.55;

    // One fixed step per drawn frame: a tangential swirl, a push outwards
    // with the energy, a spring back to the centre, and damping. The cloud at
    // the centre has atan2(0, 0) = 0 and d = 0.001, so nothing divides by 0.
    for (auto& cloud : state.clouds) {
        auto theta = std::atan2(cloud.y, cloud.x);
        auto d = std::sqrt(cloud.x * cloud.x + cloud.y * cloud.y) + 0.001;
        // Both velocities are worked out from the old position before x and y move. Swirl aside,
        // push and spring balance near a distance of e * 0.0012 / 0.0007, so an energy of 0.35
        // holds clouds at about 0.6.
        cloud.vx = (cloud.vx - 4e-5 * std::sin(theta) + e * 0.0012 * cloud.x / d - 0.0007 * cloud.x) * 0.985;
        cloud.vy = (cloud.vy + 4e-5 * std::cos(theta) + e * 0.0012 * cloud.y / d - 0.0007 * cloud.y) * 0.985;
        cloud.x += cloud.vx;
        cloud.y += cloud.vy;
    }

    // Sorting a copy leaves the stored clouds in the order they were made. Nothing in the step
    // changes z, so the drawing order stays the same from frame to frame.
    auto sorted = state.clouds;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Cloud& a, const Cloud& b) { return a.z < b.z; });
    auto cx = size.width() / 2, cy = size.height() / 2;
    auto R = 0.44 * std::min(size.width(), size.height());
    auto spread = 1 + 0.6 * e;
    state.grow = 1 + 0.4 * e;
    state.baseAlpha = 0.2 + 0.28 * e;
    state.blobs.clear();
    for (const auto& cloud : sorted) {
        // Maps z from -0.4 to 0.4 onto 0.5 to 0.98; nearer clouds come out both larger and
        // brighter.
        auto depth = (cloud.z + 0.4) * 0.6 + 0.5;
        // The sine dims a cloud to between 0.6 and 1 of its strength over about 16 seconds, and
        // the random phase keeps the clouds from pulsing together.
        auto alpha = state.baseAlpha * depth * cloud.brightness * (0.8 + 0.2 * std::sin(0.4 * time + cloud.phase));
        // Adding 1 before the remainder keeps the hue from going negative: a base of 0.05 with an
        // offset of -0.12 becomes 0.93.
        state.blobs.push_back({ { cx + spread * R * cloud.x, cy + spread * R * cloud.y }, state.grow * R * cloud.radius * depth,
            hsv(std::fmod(baseHue + cloud.hueOffset + 1, 1.0), saturation, 1), alpha });
    }
    state.energy = e;
    state.smoothLevel = smoothed;
    state.prevTime = time;
}

void NebulaOrbRenderer::paint(QPainter& painter, const DrawState& state) const
{
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.setPen(Qt::NoPen);
    for (const auto& blob : state.blobs) {
        // An empty canvas gives every blob a radius of 0, which leaves nothing to fill.
        if (blob.radius <= 0)
            continue;
        // The colour itself is opaque and the fading lies in these alphas: 0.3 gives 0.48, 0.12
        // and 0. The first is capped at 1 because 1.6 times the alpha can pass it.
        painter.setBrush(softDot(blob.centre, blob.radius, blob.colour, { std::min(blob.alpha * 1.6, 1.0), blob.alpha * 0.4, 0.0 }));
        painter.drawEllipse(blob.centre, blob.radius, blob.radius);
    }
}

QVariantMap NebulaOrbRenderer::figures(const DrawState& state) const
{
    // Takes the largest saturation over the blobs, which stays 0 when there are none.
    double saturation = 0;
    for (const auto& blob : state.blobs)
        saturation = std::max(saturation, static_cast<double>(blob.colour.hsvSaturationF()));
    return { { QStringLiteral("smoothLevel"), state.smoothLevel }, { QStringLiteral("energy"), state.energy },
        { QStringLiteral("radiusScale"), state.grow }, { QStringLiteral("baseAlpha"), state.baseAlpha },
        { QStringLiteral("cloudCount"), static_cast<int>(state.clouds.size()) }, { QStringLiteral("maxSaturation"), saturation },
        { QStringLiteral("prevTime"), state.prevTime } };
}

} // namespace kiv::orbs
