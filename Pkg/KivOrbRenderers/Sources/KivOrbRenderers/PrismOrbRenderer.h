#pragma once

#include "KivOrbRenderers/OrbAnimation.h"

#include <vector>

namespace kiv::orbs {

// A slowly turning constellation of 24 glowing dots, the corners of an
// icosahedron each with a satellite, linked to their neighbours in depth.
// A louder voice shatters it: the dots fly out along their directions,
// grow and shift hue, and the links fade.
class PrismOrbRenderer {
public:
    static constexpr OrbTimeline kTimeline { 1.0 / 15, kStops };
    static constexpr OrbDrag kDrag = OrbDrag::none;
    static constexpr std::size_t kVertexCount = 24;

    struct Vertex {
        double baseX, baseY, baseZ;
        double normalX, normalY, normalZ;
        double currentX, currentY, currentZ;
        double hue;
        double size;
    };
    struct Projected {
        double x, y, z, hue, size, alpha;
    };
    struct Link {
        QPointF from, to;
        QColor colour;
    };
    struct DrawState {
        std::vector<Vertex> vertices;
        float smoothLevel { 0.05f };
        double shatter { 0 };
        double rotX { 0 };
        double rotY { 0 };
        double prevTime { 0 };
        // What the last frame laid out.
        std::vector<Projected> projected;
        std::vector<Link> links;
        int linkTests { 0 };
    };

    explicit PrismOrbRenderer(const OrbInputs& inputs);

    static std::vector<Vertex> generateVertices();
    DrawState makeState() const
    {
        DrawState state;
        state.vertices = generateVertices();
        return state;
    }
    void appear(DrawState&) const { }
    void advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const;
    void paint(QPainter& painter, const DrawState& state) const;
    QVariantMap figures(const DrawState& state) const;

private:
    void project(DrawState& state, QSizeF size) const;
    void layOutLinks(DrawState& state, double scale) const;

    double m_hue;
    double m_saturation;
};

} // namespace kiv::orbs
