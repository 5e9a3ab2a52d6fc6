/*
 * Runs signals along a fixed graph of nodes and turns each frame into strokes and discs to paint.
 * The graph is shared and read-only, while each DrawState holds its own copy of the nodes, whose
 * pulses change, and its own signals. `advance` smooths the level, fires signals, moves them, lets
 * the pulses decay and then calls layOut; `paint` only reads what that left behind. Signals name
 * their wire by its index in the shared graph, and a node has the same index in graph and state,
 * so neither list may be reordered.
 */
#include "KivOrbRenderers/SynapseOrbRenderer.h"

#include "KivOrbRenderers/SeededRandom.h"

#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>

namespace kiv::orbs {

namespace {

constexpr int kNeighbours = 3;

double nodeDistance(const SynapseOrbRenderer::Node& a, const SynapseOrbRenderer::Node& b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Places the nodes on a golden-angle spiral, pulls each one inwards by a seeded amount, then wires
// every node to its three nearest. The result depends on the seed and on the order of the draws,
// so an extra draw inside the loop would move the nodes after it.
SynapseOrbRenderer::Graph buildGraph()
{
    SynapseOrbRenderer::Graph graph;
    SeededRandom random(SynapseOrbRenderer::kSeed);
    constexpr int count = SynapseOrbRenderer::kNodeCount;
    for (int i = 0; i < count; ++i) {
        // Runs from 1 at the first node to -1 at the last: with 42 nodes, i = 41 gives -2 + 1.
        auto y0 = (static_cast<double>(i) / -(count - 1)) * 2 + 1;
        // Rounding near a pole could make the difference slightly negative, and its square root
        // would not be a number.
        auto r = std::sqrt(std::max(0.0, 1 - y0 * y0));
        auto theta = i * kGoldenAngle;
        // Scales the point to between 0.55 and 0.95 of the unit radius, so the nodes fill a thick
        // shell and leave the middle empty.
        auto f = 0.55 + 0.4 * random.unit();
        graph.nodes.push_back({ f * r * std::cos(theta), f * y0, f * r * std::sin(theta), 0 });
    }
    graph.adjacency.resize(count);
    // Holds each pair with the smaller index first, so a wire chosen from both of its ends is
    // stored once.
    std::set<std::pair<int, int>> seen;
    for (int i = 0; i < count; ++i) {
        std::vector<std::pair<int, double>> others;
        for (int j = 0; j < count; ++j)
            if (j != i)
                others.emplace_back(j, nodeDistance(graph.nodes[static_cast<std::size_t>(i)], graph.nodes[static_cast<std::size_t>(j)]));
        // Nodes at equal distance stay in index order, which keeps the choice of neighbours
        // repeatable.
        std::stable_sort(others.begin(), others.end(), [](const auto& l, const auto& r) { return l.second < r.second; });
        // Three is what a node chooses, not its limit, since others may choose it too. The 42
        // nodes make 126 choices, and as two can name the same wire there are between 63 and 126
        // wires.
        for (std::size_t n = 0; n < std::min<std::size_t>(kNeighbours, others.size()); ++n) {
            auto [j, length] = others[n];
            auto a = std::min(i, j), b = std::max(i, j);
            if (!seen.insert({ a, b }).second)
                continue;
            // Taken before the push, so it is the position the new wire will have. Both ends list
            // it, because a signal can leave from either.
            auto index = static_cast<int>(graph.edges.size());
            graph.edges.push_back({ a, b, length });
            graph.adjacency[static_cast<std::size_t>(a)].push_back(index);
            graph.adjacency[static_cast<std::size_t>(b)].push_back(index);
        }
    }
    return graph;
}

// Needs a count of at least 1, which `fire` checks before both calls. The upper limit keeps the
// index in range even if the draw comes out equal to the count.
std::size_t randomChoice(std::size_t count)
{
    return std::min(static_cast<std::size_t>(uniformRandom(0, static_cast<double>(count))), count - 1);
}

} // namespace

// The first call builds the graph, and the language makes other threads wait for it. A new
// DrawState copies its nodes from here, so creating one can be that first call.
const SynapseOrbRenderer::Graph& SynapseOrbRenderer::graph()
{
    static const Graph shared = buildGraph();
    return shared;
}

SynapseOrbRenderer::SynapseOrbRenderer(const OrbInputs& inputs)
    : m_hue(inputs.customHue.value_or(0.55))
    , m_saturation(inputs.customSaturation * 0.85)
    , m_look(ParticleLook::read(inputs))
{
}

// Starts a signal at a random node on one of that node's wires. A wire stores its smaller node
// index as `a`, so the signal has to record which end it left from. The node lights to 0.8 of the
// intensity but is not dimmed if it is already brighter.
void SynapseOrbRenderer::fire(DrawState& state, double intensity)
{
    if (state.nodes.empty())
        return;
    auto node = randomChoice(state.nodes.size());
    const auto& edges = graph().adjacency[node];
    if (edges.empty())
        return;
    auto edge = edges[randomChoice(edges.size())];
    state.signals.push_back({ edge, 0, intensity, graph().edges[static_cast<std::size_t>(edge)].a == static_cast<int>(node) });
    state.nodes[node].pulse = std::max(state.nodes[node].pulse, 0.8 * intensity);
    ++state.fired;
}

// Builds a new list instead of editing the old one, so a child fired by an arrival first moves on
// the next frame and the loop does not run over signals it has just added.
void SynapseOrbRenderer::moveSignals(DrawState& state, double dt)
{
    const auto& shared = graph();
    std::vector<Signal> moved;
    moved.reserve(state.signals.size() + 8);
    for (const auto& signal : state.signals) {
        const auto& edge = shared.edges[static_cast<std::size_t>(signal.edgeIndex)];
        auto length = edge.length <= 0.05 ? 0.05 : edge.length;
        // Progress is a fraction of the wire, so dividing by length gives all but the very
        // shortest the same speed: 0.05 s on a wire of length 0.8 adds 0.1. The floor of 0.05 on
        // length keeps the quotient bounded when nodes nearly coincide.
        auto progress = signal.progress + dt * kSignalSpeed / length;
        if (progress < 1) {
            // A signal keeps 85% of its intensity per second and is dropped once it falls below
            // 0.08.
            auto intensity = signal.intensity * std::pow(0.85, dt);
            if (intensity >= 0.08)
                moved.push_back({ signal.edgeIndex, progress, intensity, signal.fromA });
            continue;
        }
        // From here the signal has arrived and is not kept; only its children go on, starting at 0
        // whatever the overshoot was.
        auto target = signal.fromA ? edge.b : edge.a;
        auto& node = state.nodes[static_cast<std::size_t>(target)];
        node.pulse = std::max(node.pulse, signal.intensity);
        // The loss at each node ends a cascade. Leaving aside the fading on the way, intensity 1
        // gives 0.55, 0.30 and 0.17, and the next step, 0.09, is under the limit.
        auto child = 0.55 * signal.intensity;
        if (child <= 0.12)
            continue;
        // The wire it came by is left out, so a signal does not turn straight back. Each of the
        // others is drawn for separately, so one arrival may fire several children or none.
        for (auto next : shared.adjacency[static_cast<std::size_t>(target)]) {
            if (next != signal.edgeIndex && uniformRandom(0, 1) < 0.45)
                moved.push_back({ next, 0, child, shared.edges[static_cast<std::size_t>(next)].a == target });
        }
    }
    if (moved.size() > kMaxSignals) {
        // Stable: among equal intensities the earlier signal stays.
        std::stable_sort(moved.begin(), moved.end(), [](const Signal& a, const Signal& b) { return a.intensity > b.intensity; });
        moved.resize(kMaxSignals);
    }
    state.signals = std::move(moved);
}

void SynapseOrbRenderer::advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const
{
    auto dt = state.prevTime == 0 ? 0.033 : frameStep(time, state.prevTime, 0.1);
    state.step = dt;
    auto L = std::max(audio.level - 0.03f, 0.0f);
    state.smoothLevel += (L - state.smoothLevel) * (L > state.smoothLevel ? 0.6f : 0.2f);
    auto e = (m_look.explosion / 0.4) * state.smoothLevel;
    state.energy = e;
    if (!state.nodes.empty()) {
        // Collects fractions of a signal over the frames and fires for each whole one. In silence
        // that is 0.4 per second, or one every 2.5 s; at energy 1 it is 14.4 per second.
        state.spawnAccum += dt * (14 * e + 0.4);
        while (state.spawnAccum >= 1) {
            state.spawnAccum -= 1;
            fire(state, std::min(1.6 * e + 0.4, 1.0));
        }
        // A sudden rise in energy fires extra signals at once: a rise of 0.04 gives one, 0.05
        // gives two, and about 0.067 or more gives three.
        auto rise = e - state.prevEnergy;
        if (rise > 0.03) {
            auto bursts = static_cast<int>(std::min(30 * rise, 2.0)) + 1;
            for (int n = 0; n < bursts; ++n)
                fire(state, std::min(1.8 * e + 0.55, 1.0));
        }
    }
    state.prevEnergy = e;
    // While there is sound, no pulse is below half the energy going into this frame's decay.
    if (e > 0.005)
        for (auto& node : state.nodes)
            node.pulse = std::max(node.pulse, 0.5 * e);
    // Comes after firing, so new signals already move in this frame, and before the decay, so
    // nodes lit by an arrival fade a little before they are drawn.
    moveSignals(state, dt);
    // Halves a pulse every half second whatever the frame rate. Without the cut at 0.01 it would
    // shrink on without reaching zero.
    auto decay = std::pow(2.0, -2 * dt);
    for (auto& node : state.nodes) {
        node.pulse *= decay;
        if (node.pulse < 0.01)
            node.pulse = 0;
    }
    state.autoRotY += 0.05 * dt;
    state.prevTime = time;
    layOut(state, size, drag);
}

// Projects the nodes, then builds the wires, signals and nodes in painting order. The projected
// list needs one entry per node, since wires look up their ends by node index; a scale of 0 marks
// an entry not to be drawn.
void SynapseOrbRenderer::layOut(DrawState& state, QSizeF size, const DragRotation& drag) const
{
    auto R = std::max(m_look.radius(size), 0.0);
    state.centre = { size.width() / 2, size.height() / 2 };
    auto yaw = state.autoRotY + drag.rotY, pitch = drag.rotX;
    auto cY = std::cos(yaw), sY = std::sin(yaw), cX = std::cos(pitch), sX = std::sin(pitch);
    struct Projected {
        QPointF point;
        double depth, scale;
    };
    std::vector<Projected> projected;
    projected.reserve(state.nodes.size());
    for (const auto& node : state.nodes) {
        // Turns about the vertical axis first and tilts afterwards, so the tilt stays relative to
        // the viewer.
        auto zr = sY * node.x + cY * node.z, xr = cY * node.x - sY * node.z;
        auto yr = cX * node.y - sX * zr, depth = kFocalLength + sX * node.y + cX * zr;
        if (depth > 0.3) {
            // The centre of the orb has scale 1; a node 0.9 nearer has depth 3.6 and scale 1.25. Y
            // is subtracted below because screen coordinates grow downwards.
            auto k = kFocalLength / depth;
            projected.push_back({ { state.centre.x() + R * xr * k, state.centre.y() - R * yr * k }, depth, k });
        } else {
            projected.push_back({ { -1e9, -1e9 }, 1e9, 0 });
        }
    }
    double total = 0;
    for (const auto& signal : state.signals)
        total += signal.intensity;
    // The glow grows with the summed intensity of all signals: its size stops growing at a sum of
    // 10 and its opacity at 7.
    state.glowRadius = m_look.glow > 0.01 ? m_look.glow * R * (0.18 + std::min(0.025 * total, 0.25)) : 0;
    state.glow = hsv(m_hue, 0.4 * m_saturation, 1, std::min(0.7 * m_look.glow, 1.0) * std::min(0.15 + 0.05 * total, 0.5));

    const auto& shared = graph();
    state.strokes.clear();
    state.strokes.reserve(shared.edges.size() + 2 * state.signals.size());
    for (const auto& edge : shared.edges) {
        const auto &a = projected[static_cast<std::size_t>(edge.a)], &b = projected[static_cast<std::size_t>(edge.b)];
        if (a.scale == 0 || b.scale == 0)
            continue;
        auto k = (a.scale + b.scale) / 2;
        state.strokes.push_back({ a.point, b.point, hsv(m_hue, 0.3 * m_saturation, 1, std::min(0.06 * k + 0.06, 0.2)), std::max(0.5 * k, 0.5) });
    }
    auto signalHue = std::fmod(m_hue + 0.1, 1.0);
    for (const auto& signal : state.signals) {
        const auto& edge = shared.edges[static_cast<std::size_t>(signal.edgeIndex)];
        const auto& start = projected[static_cast<std::size_t>(signal.fromA ? edge.a : edge.b)];
        const auto& end = projected[static_cast<std::size_t>(signal.fromA ? edge.b : edge.a)];
        if (start.scale == 0 || end.scale == 0)
            continue;
        auto k = (start.scale + end.scale) / 2;
        // The streak trails a quarter of the wire behind its head: at progress 0.6 it runs from
        // 0.35 to 0.6, and before 0.25 it starts at the node.
        auto tail = std::max(signal.progress - 0.25, 0.0);
        auto from = start.point + tail * (end.point - start.point), to = start.point + signal.progress * (end.point - start.point);
        // Two strokes make one signal, a wide faint one and a narrow, paler and brighter one over
        // it.
        state.strokes.push_back({ from, to, hsv(signalHue, 0.7 * m_saturation, 1, 0.35 * signal.intensity), std::max(4 * k, 2.0) });
        state.strokes.push_back({ from, to, hsv(signalHue, 0.3 * m_saturation, 1, 0.95 * signal.intensity), std::max(1.5 * k, 1.0) });
    }

    state.nodeDraws.clear();
    state.nodeDraws.reserve(state.nodes.size());
    for (std::size_t i = 0; i < state.nodes.size(); ++i) {
        const auto& p = projected[i];
        if (p.scale == 0)
            continue;
        auto pulse = state.nodes[i].pulse;
        // A node grows from 0.9 units at rest to 2.5 at pulse 1, while its colour loses half its
        // saturation and so turns whiter.
        auto radius = (1.6 * pulse + 0.9) * p.scale * 0.014 * R * m_look.particleSize;
        auto alpha = std::min(1.1 * p.scale, 1.0) * std::min(0.45 * pulse + 0.55, 0.95);
        state.nodeDraws.push_back({ p.point, std::max(radius, 0.0), pulse, p.depth, hsv(m_hue, 0.4 * m_saturation, 1, 0.45 * pulse),
            hsv(m_hue, m_saturation * (1 - 0.5 * pulse), 1, alpha) });
    }
    // Puts the farthest nodes first, so nearer ones are painted over them.
    std::stable_sort(state.nodeDraws.begin(), state.nodeDraws.end(), [](const NodeDraw& a, const NodeDraw& b) { return a.depth > b.depth; });
}

void SynapseOrbRenderer::paint(QPainter& painter, const DrawState& state) const
{
    // Adds colours together, so crossing wires and overlapping glows brighten each other.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.setPen(Qt::NoPen);
    if (state.glowRadius > 0) {
        QRadialGradient glow(state.centre, state.glowRadius);
        glow.setColorAt(0, state.glow);
        glow.setColorAt(1, Qt::transparent);
        painter.setBrush(glow);
        painter.drawEllipse(state.centre, state.glowRadius, state.glowRadius);
    }
    painter.setBrush(Qt::NoBrush);
    for (const auto& stroke : state.strokes) {
        painter.setPen(QPen(stroke.colour, stroke.width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
        painter.drawLine(stroke.from, stroke.to);
    }
    painter.setPen(Qt::NoPen);
    for (const auto& node : state.nodeDraws) {
        if (node.radius <= 0)
            continue;
        if (node.pulse > 0.08) {
            // The halo reaches 7 node radii at pulse 1 and a little over 3 at the threshold.
            auto reach = node.radius * (4 * node.pulse + 3);
            QRadialGradient halo(node.centre, reach);
            halo.setColorAt(0, node.halo);
            halo.setColorAt(1, Qt::transparent);
            painter.setBrush(halo);
            painter.drawEllipse(node.centre, reach, reach);
        }
        painter.setBrush(node.colour);
        painter.drawEllipse(node.centre, node.radius, node.radius);
    }
    // Puts back the usual blending mode; the pen and brush stay as last set.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// The wire count and first node come from the shared graph and are the same for every orb; `fired`
// counts calls to `fire` that started a signal, not the children of arrivals.
QVariantMap SynapseOrbRenderer::figures(const DrawState& state) const
{
    const auto& shared = graph();
    QVariantList first { shared.nodes.front().x, shared.nodes.front().y, shared.nodes.front().z };
    return { { QStringLiteral("nodeCount"), static_cast<int>(state.nodes.size()) }, { QStringLiteral("wireCount"), static_cast<int>(shared.edges.size()) },
        { QStringLiteral("signalCount"), static_cast<int>(state.signals.size()) }, { QStringLiteral("fired"), state.fired },
        { QStringLiteral("firstNode"), first }, { QStringLiteral("smoothLevel"), state.smoothLevel }, { QStringLiteral("energy"), state.energy },
        { QStringLiteral("step"), state.step }, { QStringLiteral("prevTime"), state.prevTime } };
}

} // namespace kiv::orbs
