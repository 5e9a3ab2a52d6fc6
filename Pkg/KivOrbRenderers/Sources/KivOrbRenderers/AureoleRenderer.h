#pragma once

#include "KivOrbRenderers/OrbAnimation.h"

#include <QPainterPath>

#include <array>
#include <vector>

namespace kiv::orbs {

// A small glowing core inside seven thin rings of light, each a circle seen
// at a swinging tilt and turning slowly in the picture's plane: the far half
// of each ring is drawn dimly behind the core, the near half brightly in
// front, all additively, swelling with the voice.
class AureoleRenderer {
public:
    static constexpr OrbTimeline kTimeline { 1.0 / 15, kStops };
    static constexpr OrbDrag kDrag = OrbDrag::none;
    static constexpr std::size_t kRingCount = 7;
    // The thinnest a ring seen edge-on gets, as a fraction of its radius.
    static constexpr double kFlattest = 0.08;

    struct RingHalf {
        QPainterPath path;
        double width;
        QColor glow, line;
    };
    struct DrawState {
        float smoothLevel { 0.05f };
        double prevTime { 0 };
        // What the last frame laid out.
        double energy { 0 };
        QPointF centre;
        double orbRadius { 0 };
        double hue { 0 };
        std::array<double, kRingCount> tilts {};
        std::vector<RingHalf> farHalves;
        std::vector<RingHalf> nearHalves;
    };

    explicit AureoleRenderer(const OrbInputs& inputs);

    DrawState makeState() const { return {}; }
    void appear(DrawState&) const { }
    void advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const;
    void paint(QPainter& painter, const DrawState& state) const;
    QVariantMap figures(const DrawState& state) const;

private:
    RingHalf ringHalf(const DrawState& state, std::size_t ring, double time, bool near) const;

    std::optional<double> m_customHue;
    double m_saturation;
};

} // namespace kiv::orbs
