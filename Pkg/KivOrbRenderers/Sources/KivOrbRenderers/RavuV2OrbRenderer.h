#pragma once

#include "KivOrbRenderers/OrbAnimation.h"

#include <vector>

namespace kiv::orbs {

// Five intertwined strands of 150 glowing dots winding round the centre
// like a loose knot, each in its palette colour. The figure tilts, turns
// and rolls by itself; the voice, counted only above a quarter, widens the
// knot and enlarges and brightens the dots, the brightest with a halo.
class RavuV2OrbRenderer {
public:
    static constexpr OrbTimeline kTimeline { 1.0 / 15, kStops };
    static constexpr OrbDrag kDrag = OrbDrag::none;
    static constexpr int kStrands = 5;
    static constexpr int kDotsPerStrand = 150;
    static constexpr std::size_t kDotCount = kStrands * kDotsPerStrand;
    static constexpr float kGate = 0.25f;

    struct Dot {
        QPointF centre;
        double z;
        double radius;
        double perspective;
        double alpha;
        QColor colour;
        bool halo;
        QColor haloColour;
    };
    struct DrawState {
        float smoothLevel { 0.05f };
        double prevTime { 0 };
        // What the last frame laid out, far to near.
        float gated { 0 };
        std::vector<Dot> dots;
    };

    explicit RavuV2OrbRenderer(const OrbInputs& inputs);

    DrawState makeState() const { return {}; }
    void appear(DrawState&) const { }
    void advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const;
    void paint(QPainter& painter, const DrawState& state) const;
    QVariantMap figures(const DrawState& state) const;

private:
    double m_hueOffset;
    double m_saturation;
};

} // namespace kiv::orbs
