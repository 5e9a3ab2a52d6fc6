#pragma once

#include "KivOrbRenderers/OrbAnimation.h"

#include <array>
#include <vector>

namespace kiv::orbs {

// Thirty glowing wire-frame cubes, one large in the middle and three rings
// of smaller ones, each spinning about its own axis while the whole turns
// slowly, drawn additively. The voice speeds the spin, spreads the rings
// and brightens the edges; a drag flings the constellation, which slows by
// itself after release.
class FractalCubeRenderer {
public:
    static constexpr OrbTimeline kTimeline { 1.0 / 15, kStops };
    static constexpr bool kSnapshotReplays = true;
    static constexpr OrbDrag kDrag = OrbDrag::none;
    static constexpr std::size_t kCubeCount = 30;
    // How far ahead a drag's end is predicted from its velocity.
    static constexpr double kPredictionSeconds = 0.25;
    static constexpr float kFlingPerPoint = 4 * 0.0003f;

    struct Edge {
        QPointF a, b;
        double hue, alpha, width;
    };
    struct DrawState {
        float smoothLevel { 0 };
        double prevTime { 0 };
        double hueShift { 0 };
        std::array<float, kCubeCount> cubeAngles {};
        float globalAngleX { 0 };
        float globalAngleY { 0 };
        float dragVelocityX { 0 };
        float dragVelocityY { 0 };
        bool isDragging { false };
        // What the last frame laid out.
        double step { 0 };
        double energy { 0 };
        float spread { 1 };
        std::vector<Edge> edges;
    };

    explicit FractalCubeRenderer(const OrbInputs& inputs);

    DrawState makeState() const { return {}; }
    void appear(DrawState&) const { }
    void dragged(DrawState& state, const OrbDragEvent& drag) const;
    void advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const;
    void paint(QPainter& painter, const DrawState& state) const;
    QVariantMap figures(const DrawState& state) const;

private:
    void turn(DrawState& state, float dtf, float speed) const;
    void layOutEdges(DrawState& state, QSizeF size) const;

    double m_hue;
    double m_saturation;
};

} // namespace kiv::orbs
