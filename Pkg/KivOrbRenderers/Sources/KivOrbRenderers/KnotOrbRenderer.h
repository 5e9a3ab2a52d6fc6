#pragma once

#include "KivOrbRenderers/OrbAnimation.h"

#include <vector>

namespace kiv::orbs {

// A glowing torus-knot curve whose winding numbers drift between 2 and 6,
// faster with the voice, so it keeps untying and retying itself; the tube
// swells with the level, it turns slowly and a drag turns it freely.
class KnotOrbRenderer {
public:
    static constexpr OrbTimeline kTimeline { 1.0 / 30, 1.0 / 3 };
    static constexpr bool kSnapshotReplays = true;
    static constexpr OrbDrag kDrag = OrbDrag::free;
    static constexpr int kSamples = 700;

    struct Stroke {
        QPointF from, to;
        QColor glow, line;
        double width;
    };
    struct DrawState {
        double prevTime { 0 };
        double autoRotY { 0 };
        float smoothLevel { 0 };
        double pParam { 3.0 };
        double qParam { 2.0 };
        // What the last frame laid out.
        double energy { 0 };
        double p { 0 };
        double q { 0 };
        int samples { 0 };
        double longestJoin { 0 };
        QPointF centre;
        double haloRadius { 0 };
        QColor halo;
        std::vector<Stroke> strokes;
    };

    explicit KnotOrbRenderer(const OrbInputs& inputs);

    DrawState makeState() const { return {}; }
    void appear(DrawState&) const { }
    void advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const;
    void paint(QPainter& painter, const DrawState& state) const;
    QVariantMap figures(const DrawState& state) const;

private:
    void layOut(DrawState& state, double radius, const DragRotation& drag) const;

    std::vector<float> m_audioLevels;
    double m_hue;
    double m_saturation;
    ParticleLook m_look;
};

} // namespace kiv::orbs
