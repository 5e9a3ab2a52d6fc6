#pragma once

#include "KivOrbRenderers/OrbAnimation.h"

#include <optional>
#include <vector>

namespace kiv::orbs {

// A flock of 220 boids swarming inside an invisible, slowly turning sphere,
// each a glowing dot with a short trail tinted by its speed, over a soft
// glow. The voice stirs the flock; silence lets it settle into calm flocking.
// The flock is the same at every start (a seeded layout), made when the view
// is first shown; until then nothing is drawn.
class MurmurationOrbRenderer {
public:
    static constexpr OrbTimeline kTimeline { 1.0 / 30, 1.0 / 3 };
    static constexpr bool kSnapshotReplays = true;
    static constexpr OrbDrag kDrag = OrbDrag::tilted;
    static constexpr int kBoidCount = 220;
    static constexpr std::uint64_t kSeed = 721365;
    static constexpr double kSpeedLimit = 0.35;
    static constexpr std::size_t kTrailLength = 4;

    struct Vector {
        double x, y, z;
    };
    struct Boid {
        Vector p, v;
        std::vector<Vector> trail;
    };
    struct Dot {
        QPointF centre;
        double radius, alpha, hue, depth;
    };
    struct DrawState {
        std::optional<std::vector<Boid>> boids;
        double prevTime { 0 };
        float smoothLevel { 0 };
        double autoRotY { 0 };
        // What the last frame laid out.
        double energy { 0 };
        double step { 0 };
        QPointF centre;
        double glowRadius { 0 };
        QColor glow;
        std::vector<Dot> dots;
    };

    explicit MurmurationOrbRenderer(const OrbInputs& inputs);

    static std::vector<Boid> makeBoids();
    DrawState makeState() const { return {}; }
    void appear(DrawState& state) const
    {
        if (!state.boids)
            state.boids = makeBoids();
    }
    void advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const;
    void paint(QPainter& painter, const DrawState& state) const;
    QVariantMap figures(const DrawState& state) const;

    // One boid's step against the flock as it was at the frame's start.
    static Vector steer(const std::vector<Boid>& flock, std::size_t index, double energy, double time);

private:
    void layOut(DrawState& state, double radius, const DragRotation& drag) const;

    double m_hue;
    double m_saturation;
    ParticleLook m_look;
};

} // namespace kiv::orbs
