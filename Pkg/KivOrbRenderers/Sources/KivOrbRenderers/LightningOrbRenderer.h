#pragma once

#include "KivOrbRenderers/OrbAnimation.h"

#include <vector>

namespace kiv::orbs {

// Branching electric bolts shooting out of an invisible sphere's centre,
// flickering for about half a second around a small bright core and a soft
// halo: a steady trickle that grows with the voice, and bursts when the
// level jumps. The scene turns slowly and a drag turns it.
class LightningOrbRenderer {
public:
    static constexpr OrbTimeline kTimeline { 1.0 / 30, 1.0 / 3 };
    static constexpr bool kSnapshotReplays = true;
    static constexpr OrbDrag kDrag = OrbDrag::tilted;
    static constexpr std::size_t kBoltLimit = 14;
    static constexpr double kLife = 0.55;
    static constexpr int kDeepest = 4;

    struct Segment {
        double ax, ay, az, bx, by, bz;
        int depth;
    };
    struct Bolt {
        std::vector<Segment> segments;
        double spawnTime;
        double intensity;
    };
    struct Stroke {
        QPointF from, to;
        QColor colour;
        double width;
    };
    struct DrawState {
        std::vector<Bolt> bolts;
        float smoothLevel { 0 };
        double prevTime { 0 };
        double autoRotY { 0 };
        double prevEnergy { 0 };
        double spawnAccum { 0 };
        // What the last frame laid out.
        double energy { 0 };
        double step { 0 };
        int spawned { 0 };
        int burst { 0 };
        QPointF centre;
        double haloRadius { 0 };
        QColor halo;
        double coreRadius { 0 };
        QColor core;
        std::vector<Stroke> strokes;
    };

    explicit LightningOrbRenderer(const OrbInputs& inputs);

    DrawState makeState() const { return {}; }
    void appear(DrawState&) const { }
    void advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const;
    void paint(QPainter& painter, const DrawState& state) const;
    QVariantMap figures(const DrawState& state) const;

    static Bolt makeBolt(double time, double intensity);

private:
    void layOut(DrawState& state, double radius, double time, const DragRotation& drag) const;

    double m_hue;
    double m_saturation;
    ParticleLook m_look;
};

} // namespace kiv::orbs
