#pragma once

#include "KivOrbRenderers/BandTable.h"
#include "KivOrbRenderers/OrbAnimation.h"

#include <QPainterPath>

#include <vector>

namespace kiv::orbs {

// A glowing ring with 21 luminous ribbons sweeping round it on tilted,
// wobbling orbits, all drawn additively. The bands widen and brighten the
// ribbons that follow them, the level swells the ring, and a loud voice
// scatters specks inside it.
class PlasmaOrbRenderer {
public:
    static constexpr OrbTimeline kTimeline { 1.0 / 15, kStops };
    static constexpr OrbDrag kDrag = OrbDrag::none;
    static constexpr int kWispCount = 21;
    static constexpr double kFirstStep = 0.033;
    static constexpr double kStepCap = 0.05;

    struct Wisp {
        QPainterPath path;
        double width;
        double level;
        QColor glow, body, core;
    };
    struct Speck {
        QPointF centre;
        double radius;
        QColor glow, core;
    };
    struct DrawState {
        float smoothLevel { 0 };
        double prevTime { 0 };
        BandTable smoothedLevels {};
        double pulsePhase { 0 };
        // What the last frame laid out.
        double step { 0 };
        double energy { 0 };
        QPointF centre;
        double ringRadius { 0 };
        double rimWidth { 0 };
        QColor rim;
        QColor haloInner, haloOuter;
        std::vector<Wisp> wisps;
        std::vector<Speck> specks;
    };

    explicit PlasmaOrbRenderer(const OrbInputs& inputs);

    DrawState makeState() const { return {}; }
    void appear(DrawState&) const { }
    void advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const;
    void paint(QPainter& painter, const DrawState& state) const;
    QVariantMap figures(const DrawState& state) const;

private:
    Wisp layOutWisp(const DrawState& state, int index, double time) const;
    void layOutSpecks(DrawState& state, double time) const;

    double m_hue;
    double m_saturation;
};

} // namespace kiv::orbs
