#pragma once

#include "KivOrbRenderers/OrbAnimation.h"

#include <vector>

namespace kiv::orbs {

// A slowly swirling cloud of a hundred soft blobs on a golden-angle spiral,
// drawn additively: the voice pushes them out, larger and brighter; in
// silence they settle towards the centre and keep turning.
class NebulaOrbRenderer {
public:
    static constexpr OrbTimeline kTimeline { 1.0 / 15, kStops };
    static constexpr OrbDrag kDrag = OrbDrag::none;
    static constexpr int kCloudCount = 100;

    struct Cloud {
        double x, y, z, vx, vy, radius, hueOffset, phase, brightness;
    };
    struct Blob {
        QPointF centre;
        double radius;
        QColor colour;
        double alpha;
    };
    struct DrawState {
        std::vector<Cloud> clouds;
        float smoothLevel { 0.05f };
        double prevTime { 0 };
        // What the last frame laid out.
        double energy { 0 };
        double grow { 1 };
        double baseAlpha { 0.2 };
        std::vector<Blob> blobs;
    };

    explicit NebulaOrbRenderer(const OrbInputs& inputs);

    static std::vector<Cloud> makeClouds();
    DrawState makeState() const
    {
        DrawState state;
        state.clouds = makeClouds();
        return state;
    }
    void appear(DrawState&) const { }
    void advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const;
    void paint(QPainter& painter, const DrawState& state) const;
    QVariantMap figures(const DrawState& state) const;

private:
    std::optional<double> m_customHue;
    double m_customSaturation;
};

} // namespace kiv::orbs
