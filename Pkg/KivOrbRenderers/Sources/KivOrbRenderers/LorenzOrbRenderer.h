#pragma once

#include "KivOrbRenderers/OrbAnimation.h"

#include <deque>
#include <vector>

namespace kiv::orbs {

// A glowing ribbon traced by a point on the Lorenz attractor: eight small
// steps a frame, the newest 700 positions fading from dim to bright, over a
// soft glow, the parameters wandering slowly and a voice making the motion
// wilder. It turns slowly and a drag turns it.
class LorenzOrbRenderer {
public:
    static constexpr OrbTimeline kTimeline { 1.0 / 30, 1.0 / 3 };
    static constexpr bool kSnapshotReplays = true;
    static constexpr OrbDrag kDrag = OrbDrag::tilted;
    static constexpr std::size_t kTrailLimit = 700;
    static constexpr int kStepsPerFrame = 8;

    struct Point {
        double x, y, z;
    };
    struct Segment {
        QPointF from, to;
        QColor colour;
        double width;
    };
    struct DrawState {
        std::deque<Point> trail { Point { 0.1, 0, 0 } };
        float smoothLevel { 0 };
        double prevTime { 0 };
        double autoRotY { 0 };
        double sigmaPhase { 0 };
        // What the last frame laid out.
        double energy { 0 };
        int appended { 0 };
        QPointF centre;
        double glowRadius { 0 };
        QColor glow;
        std::vector<Segment> segments;
        std::optional<QPointF> head;
        double headRadius { 0 };
    };

    explicit LorenzOrbRenderer(const OrbInputs& inputs);

    DrawState makeState() const { return {}; }
    void appear(DrawState&) const { }
    void advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const;
    void paint(QPainter& painter, const DrawState& state) const;
    QVariantMap figures(const DrawState& state) const;

private:
    void integrate(DrawState& state, double sigma, double rho, double beta) const;
    void layOut(DrawState& state, double radius, const DragRotation& drag) const;

    double m_hue;
    double m_saturation;
    ParticleLook m_look;
};

} // namespace kiv::orbs
