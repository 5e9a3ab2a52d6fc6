#pragma once

#include "KivOrbRenderers/OrbAnimation.h"

#include <vector>

namespace kiv::orbs {

// A small glowing core from which rings expand and fade like ripples: one
// every 1.5 s in silence, faster, brighter and thicker with the voice. Ring
// radii follow absolute time, so a late frame shows them where they belong.
class PulseOrbRenderer {
public:
    static constexpr OrbTimeline kTimeline { 1.0 / 15, kStops };
    static constexpr OrbDrag kDrag = OrbDrag::none;

    struct Ring {
        double radius;
        double intensity;
        double hueShift;
        double spawnTime;
    };
    struct Stroke {
        double radius;
        double width;
        QColor colour;
    };
    struct DrawState {
        std::vector<Ring> rings;
        float smoothLevel { 0.05f };
        double lastRingTime { 0 };
        double prevTime { 0 };
        // What the last frame laid out.
        double energy { 0 };
        QPointF centre;
        double coreRadius { 3 };
        double coreOpacity { 0 };
        std::vector<Stroke> strokes;
    };

    explicit PulseOrbRenderer(const OrbInputs& inputs);

    DrawState makeState() const { return {}; }
    void appear(DrawState&) const { }
    void advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const;
    void paint(QPainter& painter, const DrawState& state) const;
    QVariantMap figures(const DrawState& state) const;

private:
    double baseHue() const { return m_customHue.value_or(0.55); }

    std::optional<double> m_customHue;
    double m_customSaturation;
};

} // namespace kiv::orbs
