#pragma once

#include "KivOrbRenderers/OrbAnimation.h"

#include <vector>

namespace kiv::orbs {

// A small nervous system: 42 glowing nodes inside a sphere wired to their
// nearest neighbours, with signals racing along the wires. The voice fires
// more and stronger signals; one arriving lights its node and may fire on
// along the node's other wires, so loud passages set off cascades.
class SynapseOrbRenderer {
public:
    static constexpr OrbTimeline kTimeline { 1.0 / 30, 1.0 / 3 };
    static constexpr OrbDrag kDrag = OrbDrag::tilted;
    static constexpr bool kSnapshotReplays = true;
    static constexpr std::uint64_t kSeed = 0x5197A5E;
    static constexpr int kNodeCount = 42;
    static constexpr std::size_t kMaxSignals = 80;
    static constexpr double kFocalLength = 4.5;
    static constexpr double kSignalSpeed = 1.6;

    struct Node {
        double x, y, z;
        double pulse;
    };
    struct Edge {
        int a, b;
        double length;
    };
    struct Signal {
        int edgeIndex;
        double progress;
        double intensity;
        bool fromA;
    };
    struct Graph {
        std::vector<Node> nodes;
        std::vector<Edge> edges;
        std::vector<std::vector<int>> adjacency;
    };
    struct Stroke {
        QPointF from, to;
        QColor colour;
        double width;
    };
    struct NodeDraw {
        QPointF centre;
        double radius;
        double pulse;
        double depth;
        QColor halo;
        QColor colour;
    };
    struct DrawState {
        std::vector<Node> nodes { graph().nodes };
        std::vector<Signal> signals;
        float smoothLevel { 0 };
        double prevTime { 0 };
        double autoRotY { 0 };
        double prevEnergy { 0 };
        double spawnAccum { 0 };
        // What the last frame laid out.
        double step { 0 };
        double energy { 0 };
        int fired { 0 };
        QPointF centre;
        double glowRadius { 0 };
        QColor glow;
        std::vector<Stroke> strokes;
        std::vector<NodeDraw> nodeDraws;
    };

    // The graph every orb shares, built once from the seeded source.
    static const Graph& graph();

    explicit SynapseOrbRenderer(const OrbInputs& inputs);

    DrawState makeState() const { return {}; }
    void appear(DrawState&) const { }
    void advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const;
    void paint(QPainter& painter, const DrawState& state) const;
    QVariantMap figures(const DrawState& state) const;

    // One frame's movement of the signals by `dt`: arrivals light their
    // nodes and may fire children; at most 80 stay, the most intense.
    static void moveSignals(DrawState& state, double dt);
    static void fire(DrawState& state, double intensity);

private:
    void layOut(DrawState& state, QSizeF size, const DragRotation& drag) const;

    double m_hue;
    double m_saturation;
    ParticleLook m_look;
};

} // namespace kiv::orbs
