#pragma once

#include "KivOrbRenderers/LatitudeSphere.h"
#include "KivOrbRenderers/OrbAnimation.h"

namespace kiv::orbs {

// The latitude-row dot sphere (`LatitudeSphere`) driven by a 40-slot
// spectrum of the voice's four bands, each shimmering on its own; a soft
// additive halo, rim iridescence and a metallic sheen as the agent tunes
// them. It keeps moving slowly while inactive.
class PerkivnOrbRenderer {
public:
    static constexpr OrbTimeline kTimeline { 1.0 / 30, 0.1 };
    static constexpr OrbDrag kDrag = OrbDrag::tilted;
    static constexpr double kTouchBoost = 0.25;

    struct DrawState : latitude::SphereState {
        // What the last frame laid out.
        double step { 0 };
        double energy { 0 };
        double breathing { 0 };
        bool additive { false };
        std::vector<latitude::Disc> halo;
        std::vector<latitude::SphereDot> layout;
        std::vector<latitude::Disc> dots;
    };

    explicit PerkivnOrbRenderer(const OrbInputs& inputs);

    DrawState makeState() const { return {}; }
    void appear(DrawState&) const { }
    void advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const;
    void paint(QPainter& painter, const DrawState& state) const;
    QVariantMap figures(const DrawState& state) const;

private:
    void updateSpectrum(DrawState& state, const AudioSample& audio, double time) const;
    void layOutHalo(DrawState& state, QPointF centre, double R, double time) const;
    QColor colourOf(const latitude::SphereDot& dot, double energy, double time) const;

    std::optional<double> m_customHue;
    double m_saturation;
    ParticleLook m_look;
    double m_metallic;
    double m_iridescence;
};

} // namespace kiv::orbs
