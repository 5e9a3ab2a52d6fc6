/*
 * Keeps a set of dots on an icosahedron, pushes them outward as the voice grows louder, and draws
 * them turning with faint links between them. The dots are made once with random variation and
 * then persist in `DrawState`, so a state has to come from `makeState` to have any. Each `advance`
 * eases the level, then the burst, then the dot positions, and ends by projecting them, which in
 * turn sorts them and builds the links. `paint` uses only the projected dots and links.
 */
#include "KivOrbRenderers/PrismOrbRenderer.h"

#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>

namespace kiv::orbs {

namespace {

constexpr double kPhi = 1.618033988749895;
// The length of each corner below, the square root of 1 + kPhi squared; dividing by it gives unit
// directions.
constexpr double kCornerLength = 1.902113032590307;
constexpr std::array<std::array<double, 3>, 12> kIcosahedron { { { 0, 1, kPhi }, { 0, 1, -kPhi }, { 0, -1, kPhi }, { 0, -1, -kPhi },
    { 1, kPhi, 0 }, { -1, kPhi, 0 }, { 1, -kPhi, 0 }, { -1, -kPhi, 0 }, { kPhi, 0, 1 }, { kPhi, 0, -1 }, { -kPhi, 0, 1 },
    { -kPhi, 0, -1 } } };
// A dot is tested only against the next three in depth order, which makes 66 tests for 24 dots
// instead of 276 for all pairs.
constexpr int kPrismLinkReach = 3;

} // namespace

PrismOrbRenderer::PrismOrbRenderer(const OrbInputs& inputs)
    : m_hue(inputs.customHue.value_or(0.0))
    , m_saturation(inputs.customSaturation * 0.8)
{
}

std::vector<PrismOrbRenderer::Vertex> PrismOrbRenderer::generateVertices()
{
    std::vector<Vertex> vertices;
    vertices.reserve(kVertexCount);
    for (std::size_t i = 0; i < kIcosahedron.size(); ++i) {
        auto nx = kIcosahedron[i][0] / kCornerLength, ny = kIcosahedron[i][1] / kCornerLength, nz = kIcosahedron[i][2] / kCornerLength;
        // Drawn afresh on each call, so two states differ slightly in shape and dot size.
        auto scale = uniformRandom(0.95, 1.05);
        auto size = uniformRandom(2.5, 5.0);
        auto hue = static_cast<double>(i) / 12.0;
        // The current position starts at the base, so the figure begins whole. The normal stays
        // unscaled, giving all corners the same push whatever their random distance.
        Vertex main { nx * scale, ny * scale, nz * scale, nx, ny, nz, nx * scale, ny * scale, nz * scale, hue, size };
        auto offset = uniformRandom(0.03, 0.08);
        auto satelliteSize = uniformRandom(1.8, 3.5);
        // The satellite shares its corner's normal, so the pair flies out together and keeps its
        // small offset.
        Vertex satellite { main.baseX + offset, main.baseY + offset, main.baseZ - offset, nx, ny, nz, main.baseX + offset,
            main.baseY + offset, main.baseZ - offset, hue + 0.02, satelliteSize };
        vertices.push_back(main);
        vertices.push_back(satellite);
    }
    return vertices;
}

void PrismOrbRenderer::advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation&) const
{
    // The floor equals the starting `smoothLevel` and is subtracted again below, so silence gives
    // an `L` of 0.
    auto level = std::max(audio.level, 0.05f);
    state.smoothLevel += (level > state.smoothLevel ? 0.4f : 0.08f) * (level - state.smoothLevel);
    double L = std::max(state.smoothLevel - 0.05f, 0.0f);
    // The burst aims for its full value from L = 1/3 up and closes 8 % of the gap each frame. Near
    // silence the extra 0.97 speeds the return: with `L` at 0, about 89 % remains after each
    // frame.
    state.shatter += (std::min(3 * L, 1.0) - state.shatter) * 0.08;
    if (L < 0.02)
        state.shatter *= 0.97;
    // Only the rotation uses this step; the easing above and below goes by frame, so its speed
    // depends on the frame rate. It has to be taken before `prevTime` is overwritten at the end.
    auto dt = frameStep(time, state.prevTime, 0.1);

    // The push grows faster than the burst itself: 0.5 gives 0.625 and 1 gives 2.
    auto k = state.shatter * (1.5 * state.shatter + 0.5);
    for (auto& vertex : state.vertices) {
        vertex.currentX += (vertex.baseX + vertex.normalX * k - vertex.currentX) * 0.12;
        vertex.currentY += (vertex.baseY + vertex.normalY * k - vertex.currentY) * 0.12;
        vertex.currentZ += (vertex.baseZ + vertex.normalZ * k - vertex.currentZ) * 0.12;
    }
    state.rotX += 0.2 * dt;
    state.rotY += 0.3 * dt;
    project(state, size);
    state.prevTime = time;
}

void PrismOrbRenderer::project(DrawState& state, QSizeF size) const
{
    auto scale = 0.44 * std::min(size.width(), size.height());
    auto cosX = std::cos(state.rotX), sinX = std::sin(state.rotX), cosY = std::cos(state.rotY), sinY = std::sin(state.rotY);
    state.projected.clear();
    for (const auto& vertex : state.vertices) {
        auto y1 = vertex.currentY * cosX - vertex.currentZ * sinX;
        auto z1 = vertex.currentY * sinX + vertex.currentZ * cosX;
        auto x2 = vertex.currentX * cosY + z1 * sinY;
        auto z2 = z1 * cosY - vertex.currentX * sinY;
        // The divisor must stay above 0. A dot gets no further than about 3.2 from the centre at
        // full burst, so z2 + 4.5 keeps at least 1.3; a stronger push or a wider offset would use
        // up that margin.
        auto p = 3 / (z2 + 4.5);
        state.projected.push_back({ size.width() / 2 + scale * x2 * p, size.height() / 2 + scale * y1 * p, z2,
            std::fmod(vertex.hue + m_hue + 0.3 * state.shatter, 1.0), (1 + 0.5 * state.shatter) * vertex.size * p,
            0.5 + 0.5 * (z2 + 1.5) / 3 });
    }
    // The links pair dots by their place in this order, so sorting has to come before
    // `layOutLinks`.
    std::stable_sort(state.projected.begin(), state.projected.end(), [](const Projected& a, const Projected& b) { return a.z < b.z; });
    layOutLinks(state, scale);
}

void PrismOrbRenderer::layOutLinks(DrawState& state, double scale) const
{
    state.links.clear();
    state.linkTests = 0;
    // Opacity falls from 0.25 at rest to 0 at exactly this limit, so the links fade out before
    // they are dropped.
    if (state.shatter >= 0.5)
        return;
    const auto& dots = state.projected;
    auto opacity = (1 - 2 * state.shatter) * 0.25;
    for (std::size_t i = 0; i < dots.size(); ++i) {
        for (auto j = i + 1; j < std::min(i + 1 + kPrismLinkReach, dots.size()); ++j) {
            ++state.linkTests;
            // Neighbours in depth can still lie far apart on screen; on a 200 pixel square, pairs
            // 52.8 pixels or more apart get no link.
            if (std::hypot(dots[i].x - dots[j].x, dots[i].y - dots[j].y) >= 0.6 * scale)
                continue;
            state.links.push_back({ { dots[i].x, dots[i].y }, { dots[j].x, dots[j].y },
                hsv((dots[i].hue + dots[j].hue) / 2, 0.4 * m_saturation, 0.8, opacity) });
        }
    }
}

void PrismOrbRenderer::paint(QPainter& painter, const DrawState& state) const
{
    for (const auto& link : state.links) {
        painter.setPen(QPen(link.colour, 0.5));
        painter.drawLine(link.from, link.to);
    }
    // Without this the last link's pen would outline every disc. The links are drawn first so that
    // the dots cover their ends.
    painter.setPen(Qt::NoPen);
    for (const auto& dot : state.projected) {
        auto colour = hsv(dot.hue, m_saturation, 1);
        QPointF at(dot.x, dot.y);
        auto glow = 4.5 * dot.size;
        painter.setBrush(softDot(at, glow, colour, { 0.25 * dot.alpha, 0.05 * dot.alpha, 0.0 }));
        painter.drawEllipse(at, glow, glow);
        auto body = 1.4 * dot.size;
        colour.setAlphaF(static_cast<float>(std::clamp(0.9 * dot.alpha, 0.0, 1.0)));
        painter.setBrush(colour);
        painter.drawEllipse(at, body, body);
        painter.setBrush(QColor::fromRgbF(1, 1, 1, static_cast<float>(std::clamp(0.6 * dot.alpha, 0.0, 1.0))));
        // Shifted up and left, the highlight reaches at most about 0.87 of the body's radius from
        // its centre, so it stays inside the disc.
        painter.drawEllipse(at - QPointF(0.3 * body, 0.3 * body), 0.45 * body, 0.45 * body);
    }
}

QVariantMap PrismOrbRenderer::figures(const DrawState& state) const
{
    double farthest = 0;
    for (const auto& vertex : state.vertices) {
        auto rest = std::sqrt(vertex.baseX * vertex.baseX + vertex.baseY * vertex.baseY + vertex.baseZ * vertex.baseZ);
        auto now = std::sqrt(vertex.currentX * vertex.currentX + vertex.currentY * vertex.currentY + vertex.currentZ * vertex.currentZ);
        farthest = std::max(farthest, now - rest);
    }
    QVariantList hues;
    // Leaves out the hue shift that `project` adds with the burst, so these values stay the same
    // from frame to frame.
    for (const auto& vertex : state.vertices)
        hues.append(std::fmod(vertex.hue + m_hue, 1.0));
    // The first link can speak for all of them, because one frame gives every link the same
    // opacity.
    return { { QStringLiteral("smoothLevel"), state.smoothLevel }, { QStringLiteral("shatter"), state.shatter },
        { QStringLiteral("linkCount"), static_cast<int>(state.links.size()) }, { QStringLiteral("linkTests"), state.linkTests },
        { QStringLiteral("linkOpacity"), state.links.empty() ? 0.0 : state.links.front().colour.alphaF() },
        { QStringLiteral("beyondRest"), farthest }, { QStringLiteral("vertexHues"), hues }, { QStringLiteral("rotY"), state.rotY },
        { QStringLiteral("prevTime"), state.prevTime } };
}

} // namespace kiv::orbs
