#pragma once

#include "KivOrbRenderers/LatitudeSphere.h"
#include "KivOrbRenderers/OrbAnimation.h"

namespace kiv::orbs {

// The plainer sibling of the Perkivn orb on the same latitude sphere: one
// band level (the mean of bass, mid and high) swells it through one wave,
// a small core glow sits at its centre, and where it was last touched
// shifts every hue.
class PerceptronOrbRenderer {
public:
    static constexpr OrbTimeline kTimeline { 1.0 / 15, kStops };
    static constexpr OrbDrag kDrag = OrbDrag::tiltedWithHue;

    struct DrawState : latitude::SphereState {
        // What the last frame laid out.
        double step { 0 };
        double energy { 0 };
        double hueShift { 0 };
        std::vector<latitude::Disc> glow;
        std::vector<latitude::SphereDot> layout;
        std::vector<latitude::Disc> dots;
    };

    explicit PerceptronOrbRenderer(const OrbInputs& inputs);

    DrawState makeState() const { return {}; }
    void appear(DrawState&) const { }
    void advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const;
    void paint(QPainter& painter, const DrawState& state) const;
    QVariantMap figures(const DrawState& state) const;

private:
    double m_saturation;
    double m_responsiveness;
    double m_particleSizeMul;
    std::optional<double> m_orbRadius;
};

} // namespace kiv::orbs
