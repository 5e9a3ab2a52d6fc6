#pragma once

#include "KivOrbRenderers/OrbAnimation.h"

#include <vector>

namespace kiv::orbs {

// A ball of liquid metal: 1,500 dots on a sphere shaded by a fixed light
// from the upper left front, with a specular spot, a faintly tinted band
// toward the shadow and a halo in the agent's colour. It turns by itself
// except while dragged; the voice changes its light, never its shape.
class MercuryOrbRenderer {
public:
    static constexpr OrbTimeline kTimeline { 1.0 / 30, 1.0 / 3 };
    static constexpr bool kSnapshotReplays = true;
    static constexpr OrbDrag kDrag = OrbDrag::tilted;
    static constexpr int kSampleCount = 1500;
    static constexpr double kTurnPerFrame = 0.0035;

    struct Dot {
        QPointF centre;
        double depth;
        double lambert;
        double radius;
        QColor colour;
    };
    struct DrawState {
        double prevTime { 0 };
        double autoRotY { 0 };
        float smoothLevel { 0 };
        // What the last frame laid out, nearest dot first.
        QPointF centre;
        double orbRadius { 0 };
        double haloRadius { 0 };
        QColor halo;
        QPointF highlight;
        double highlightOpacity { 0 };
        std::vector<Dot> dots;
    };

    explicit MercuryOrbRenderer(const OrbInputs& inputs);

    DrawState makeState() const { return {}; }
    void appear(DrawState&) const { }
    void advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const;
    void paint(QPainter& painter, const DrawState& state) const;
    QVariantMap figures(const DrawState& state) const;

    // The colour a dot of this light gets at the smoothed level.
    QColor shade(double lambert, double depth, double level) const;

private:
    QColor m_colour;
    double m_rimHue;
    double m_rimSaturation;
    std::optional<double> m_orbRadius;
    double m_particleSize;
    double m_glow;
};

} // namespace kiv::orbs
