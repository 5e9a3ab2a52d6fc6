/*
 * Lights a fixed set of points on a unit sphere and paints them as small dots, with an optional
 * halo behind and a bright spot on top. advance smooths the voice level, turns the points by the
 * automatic and dragged angles, shades them against a light that does not turn, and stores the
 * finished dots in the state. paint draws from that state alone, so it shows whatever the last
 * advance laid out. The point table is shared by all instances, while angles and level belong to
 * each state.
 */
#include "KivOrbRenderers/MercuryOrbRenderer.h"

#include <QRadialGradient>

#include <algorithm>
#include <cmath>

namespace kiv::orbs {

namespace {

// A unit vector that serves both as a point on the sphere and as the surface direction there.
struct Normal {
    double x, y, z;
};

// Already of length 1, so its dot product with a normal is the cosine of the angle between them. A
// replacement must be normalised too, or the shading range shifts.
constexpr Normal kLight { -0.3522082237986393, -0.5534700659692904, 0.7547319081399414 };

// A Fibonacci sphere, y pointing down as on the screen, z toward the viewer.
const std::vector<Normal>& samples()
{
    // Built on the first call and kept for the life of the program; initialisation of a local
    // static is thread-safe in C++.
    static const auto table = [] {
        std::vector<Normal> normals;
        normals.reserve(MercuryOrbRenderer::kSampleCount);
        for (int i = 0; i < MercuryOrbRenderer::kSampleCount; ++i) {
            // Dividing by the count less one puts the first point at y = 1 and the last at y = -1.
            // Rounding could push 1 - y * y just below 0, and the max keeps the square root from
            // giving NaN.
            auto y = 1 - 2.0 * i / (MercuryOrbRenderer::kSampleCount - 1);
            auto rho = std::sqrt(std::max(1 - y * y, 0.0));
            auto phi = i * kGoldenAngle;
            normals.push_back({ std::cos(phi) * rho, y, std::sin(phi) * rho });
        }
        return normals;
    }();
    return table;
}

} // namespace

MercuryOrbRenderer::MercuryOrbRenderer(const OrbInputs& inputs)
    : m_colour(inputs.color)
    , m_rimHue(inputs.customHue.value_or(0.58))
    , m_rimSaturation(std::clamp(0.35 * inputs.setting(QStringLiteral("colorSpread"), 0.7), 0.0, 1.0) * inputs.customSaturation)
    , m_orbRadius(inputs.optionalSetting(QStringLiteral("orbRadius")))
    , m_particleSize(inputs.setting(QStringLiteral("particleSize"), 1.0))
    , m_glow(inputs.setting(QStringLiteral("glow"), 0.0))
{
}

QColor MercuryOrbRenderer::shade(double lambert, double depth, double level) const
{
    // The exponent below 1 lifts the dim side a little. In silence brightness runs from 0.1 unlit
    // to 0.95 fully lit; at level 1 it reaches 1.05, which the grey branch clamps.
    auto s = std::pow(lambert, 0.85);
    auto brightness = (0.85 + 0.1 * level) * s + 0.1;
    // The tint is strongest at a lambert of 0.42 and fades to nothing a third to either side: 0.5
    // gives 1 - 3 * 0.08 = 0.76, while 0.8 gives 0 and falls through to plain grey.
    auto rim = std::max(1 - 3 * std::fabs(lambert - 0.42), 0.0);
    auto opacity = (0.65 * s + 0.35) * (0.85 + 0.15 * (1 - std::max(depth, 0.0)));
    if (rim > 0.05)
        return hsv(m_rimHue, rim * m_rimSaturation, brightness, opacity);
    auto grey = static_cast<float>(std::clamp(brightness, 0.0, 1.0));
    return QColor::fromRgbF(grey, grey, grey, static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
}

void MercuryOrbRenderer::advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const
{
    auto R = m_orbRadius ? *m_orbRadius : 0.45 * std::min(size.width(), size.height());
    state.orbRadius = R;
    auto gated = std::max(audio.level - 0.03f, 0.0f);
    state.smoothLevel += (gated > state.smoothLevel ? 0.55f : 0.2f) * (gated - state.smoothLevel);
    double level = state.smoothLevel;
    // The turn is counted per drawn frame and stops while the ball is held.
    if (!drag.touching)
        state.autoRotY += kTurnPerFrame;
    // Time plays no part in the motion here; it is kept for figures.
    state.prevTime = time;
    state.centre = { size.width() / 2, size.height() / 2 };
    auto yaw = state.autoRotY + drag.rotY, tilt = drag.rotX;
    auto cosY = std::cos(yaw), sinY = std::sin(yaw), cosX = std::cos(tilt), sinX = std::sin(tilt);

    // With the default glow of 0 there is no halo, and the zero radius tells paint to leave it
    // out.
    state.haloRadius = m_glow > 0.01 ? R * (level * 0.15 + 1.05) * m_glow : 0;
    state.halo = m_colour;
    state.halo.setAlphaF(static_cast<float>(std::clamp((level * 0.35 + 0.22) * std::min(m_glow * 0.7, 1.0), 0.0, 1.0) * m_colour.alphaF()));

    auto base = std::max(R * 0.012, 0.6) * m_particleSize;
    state.dots.clear();
    state.dots.reserve(kSampleCount);
    for (const auto& n : samples()) {
        // Yaw comes first, then tilt, so a vertical drag tips the ball about the screen's
        // horizontal axis however far it has turned. The light stays unturned, so the shading
        // holds still while the dots travel through it.
        auto x1 = cosY * n.x + sinY * n.z;
        auto z1 = cosY * n.z - sinY * n.x;
        auto y2 = cosX * n.y - sinX * z1;
        auto z2 = sinX * n.y + cosX * z1;
        auto lambert = std::max(x1 * kLight.x + y2 * kLight.y + z2 * kLight.z, 0.0);
        // A mild perspective: p runs from 0.8 at the back to about 1.33 at the front, and the
        // divisor cannot fall below 0.75.
        auto p = 1 / (1 - 0.25 * z2);
        state.dots.push_back({ { state.centre.x() + R * x1 * p, state.centre.y() + R * y2 * p }, z2, lambert, base * (0.55 * p + 0.55),
            shade(lambert, z2, level) });
    }
    std::stable_sort(state.dots.begin(), state.dots.end(), [](const Dot& a, const Dot& b) { return a.depth > b.depth; });
    // The spot shifts by a quarter of the radius per radian of drag. It leaves out autoRotY, so
    // the ball's own turn does not carry it along.
    state.highlight = { state.centre.x() + R * kLight.x * 0.55 + R * drag.rotY * 0.25,
        state.centre.y() + R * kLight.y * 0.55 - R * drag.rotX * 0.25 };
    state.highlightOpacity = level * 0.15 + 0.55;
}

void MercuryOrbRenderer::paint(QPainter& painter, const DrawState& state) const
{
    auto R = state.orbRadius;
    painter.setPen(Qt::NoPen);
    if (state.haloRadius > 0) {
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        QRadialGradient halo(state.centre, state.haloRadius);
        // The fade starts at 0.6 of the ball's radius. In silence with glow 1 the halo reaches
        // 1.05 R, so the start is about 0.57; the clamp keeps it within the 0 to 1 that a gradient
        // stop accepts.
        auto start = std::clamp(0.6 * R / state.haloRadius, 0.0, 1.0);
        halo.setColorAt(start, state.halo);
        halo.setColorAt(1, Qt::transparent);
        painter.setBrush(halo);
        painter.drawEllipse(state.centre, state.haloRadius, state.haloRadius);
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const auto& dot : state.dots) {
        painter.setBrush(dot.colour);
        painter.drawEllipse(dot.centre, dot.radius, dot.radius);
    }
    if (R > 0) {
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        // The gradient reaches 0.36 R, but the ellipse ends at 0.28 R across and 0.18 R down, so
        // the spot is wider than tall and is cut off before it has faded out fully.
        QRadialGradient spot(state.highlight, 0.36 * R);
        spot.setColorAt(0, QColor::fromRgbF(1, 1, 1, static_cast<float>(std::clamp(state.highlightOpacity, 0.0, 1.0))));
        spot.setColorAt(1, Qt::transparent);
        painter.setBrush(spot);
        painter.drawEllipse(QRectF(state.highlight.x() - 0.28 * R, state.highlight.y() - 0.18 * R, 0.56 * R, 0.36 * R));
    }
}

QVariantMap MercuryOrbRenderer::figures(const DrawState& state) const
{
    double brightness = 0;
    for (const auto& dot : state.dots)
        brightness += dot.colour.valueF();
    // Before the first advance there are no dots, and the mean is given as 0 to avoid dividing 0
    // by 0.
    return { { QStringLiteral("dotCount"), static_cast<int>(state.dots.size()) }, { QStringLiteral("smoothLevel"), state.smoothLevel },
        { QStringLiteral("autoRotY"), state.autoRotY },
        { QStringLiteral("meanBrightness"), state.dots.empty() ? 0.0 : brightness / static_cast<double>(state.dots.size()) },
        { QStringLiteral("highlightOpacity"), state.highlightOpacity }, { QStringLiteral("prevTime"), state.prevTime } };
}

} // namespace kiv::orbs
