/*
 * Projects a rippling sphere of dots onto the canvas, driven by three smoothed audio bands. A
 * timer started by appear fills the shared live levels; advance turns those, or levels fixed at
 * construction, into band values, eases the rotation and lays out dots and glow for paint. The
 * AudioSample handed to advance is ignored. All changing data sits in the DrawState, so one frame
 * needs advance before paint, and within advance the bands must be smoothed before the dots are
 * laid out.
 */
#include "KivOrbRenderers/RavuOrbRenderer.h"

#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kiv::orbs {

namespace {

// Zeroes levels up to and including 0.05 and passes the rest unchanged: 0.06 stays 0.06 and is not
// shifted down.
float ravuGate(float value)
{
    return value > 0.05f ? value : 0.0f;
}

// Averages the half-open range from..to. An empty range gives 0 instead of a division by zero; the
// caller must keep the upper bound within the vector.
float meanOf(const std::vector<float>& levels, std::size_t from, std::size_t to)
{
    if (to <= from)
        return 0;
    return std::accumulate(levels.begin() + static_cast<std::ptrdiff_t>(from), levels.begin() + static_cast<std::ptrdiff_t>(to), 0.0f)
        / static_cast<float>(to - from);
}

// Moves part of the way to the target, with separate rates for rising and falling. Rates must stay
// within 0 to 1, or the value would overshoot.
void followBand(float& smoothed, float target, float attack, float release)
{
    smoothed += (target - smoothed) * (target > smoothed ? attack : release);
}

} // namespace

RavuOrbRenderer::RavuOrbRenderer(const OrbInputs& inputs)
    : m_audioLevels(inputs.audioLevels)
    , m_hueOffset(inputs.customHue.value_or(0.0))
    , m_saturation(inputs.customSaturation)
    , m_dotSizeMul(inputs.setting(QStringLiteral("dotSizeMul"), 1.0))
    , m_particleSizeMul(inputs.setting(QStringLiteral("particleSizeMul"), 2.0))
    , m_explosionMul(inputs.setting(QStringLiteral("explosionMul"), 0.4))
    , m_brightness(inputs.setting(QStringLiteral("avatarBrightness"), 1.0))
    , m_trails(inputs.setting(QStringLiteral("trails"), 0.0))
    , m_metallic(inputs.setting(QStringLiteral("metallic"), 0.0))
    , m_scale(inputs.setting(QStringLiteral("scale"), 1.0))
{
}

void RavuOrbRenderer::poll(LiveLevels& live)
{
    auto sample = AudioSample::current();
    // With this list empty, smoothBands finds fewer than six levels and derives all three bands
    // from micLevel, unless the inputs supplied levels of their own.
    live.audioLevels.clear();
    live.micLevel = sample.level;
    live.frequencyBands = { sample.bass, sample.mid, sample.high, sample.presence };
    ++live.polls;
}

void RavuOrbRenderer::appear(DrawState& state) const
{
    // A repeated appear keeps the running timer, so there is never a second poll for the same
    // state.
    if (state.audioTimer)
        return;
    state.audioTimer = std::make_unique<QTimer>();
    state.audioTimer->setInterval(kPollMilliseconds);
    // The tick holds the levels weakly: a state released with a tick
    // pending is never touched.
    QObject::connect(state.audioTimer.get(), &QTimer::timeout, [weak = std::weak_ptr<LiveLevels>(state.live)] {
        if (auto live = weak.lock())
            poll(*live);
    });
    state.audioTimer->start();
}

void RavuOrbRenderer::disappear(DrawState& state) const
{
    // Destroying the timer stops it and drops its connection. The last polled levels stay in the
    // state, and a later appear builds a new timer.
    state.audioTimer.reset();
}

// Changes only the target angles; advance eases the visible rotation toward them. The translation
// counts from the start of the drag, so just the difference from the last event is applied: moving
// from 10 to 14 points adds 4 * 0.005 = 0.02 radians.
void RavuOrbRenderer::dragged(DrawState& state, const OrbDragEvent& drag) const
{
    if (drag.ended) {
        state.autoRotateSpeed = kAutoRotateSpeed;
        // The next drag counts from zero again, so a leftover translation would make its first
        // event jump.
        state.lastDragTranslation = {};
        return;
    }
    state.autoRotateSpeed = 0;
    state.targetRotY += (drag.translation.x() - state.lastDragTranslation.x()) * kDragRadiansPerPoint;
    state.targetRotX -= (drag.translation.y() - state.lastDragTranslation.y()) * kDragRadiansPerPoint;
    state.lastDragTranslation = drag.translation;
}

void RavuOrbRenderer::smoothBands(DrawState& state, double dt) const
{
    // Levels given at construction take precedence over polled ones. The microphone level still
    // enters state.level below.
    const auto& levels = m_audioLevels.empty() ? state.live->audioLevels : m_audioLevels;
    state.peak = levels.empty() ? 0.0f : *std::max_element(levels.begin(), levels.end());
    state.level = std::max(ravuGate(state.peak), ravuGate(state.live->micLevel));
    auto n = levels.size();
    if (n < 6) {
        state.bassTarget = 0.8f * state.level;
        state.midTarget = 0.5f * state.level;
        state.highTarget = 0.3f * state.level;
    } else {
        // Splits the list at about 15% and 50%, with at least one entry for bass and one for mid.
        // Ten levels give b1 = 1 and b2 = 5, so the bands hold 1, 4 and 5 entries. These means are
        // not gated, unlike the shares above.
        auto b1 = std::max<std::size_t>(static_cast<std::size_t>(static_cast<double>(n) * 0.15), 1);
        auto b2 = std::max<std::size_t>(b1 + 1, static_cast<std::size_t>(static_cast<double>(n) * 0.5));
        state.bassTarget = meanOf(levels, 0, b1);
        state.midTarget = meanOf(levels, b1, b2);
        state.highTarget = meanOf(levels, b2, n);
    }
    // Scaling by dt keeps the response similar across frame rates, and the cap at 1 prevents
    // overshoot. A step of 0.033 s closes about 46% of the gap when rising and 20% when falling.
    auto attack = static_cast<float>(std::min(dt * 14, 1.0));
    auto release = static_cast<float>(std::min(dt * 6, 1.0));
    followBand(state.smoothBass, state.bassTarget, attack, release);
    followBand(state.smoothMid, state.midTarget, attack, release);
    followBand(state.smoothHigh, state.highTarget, attack, release);
    state.energy = (static_cast<double>(state.smoothBass) + state.smoothMid + state.smoothHigh) / 3;
}

void RavuOrbRenderer::advance(DrawState& state, const AudioSample&, QSizeF size, double time, const DragRotation&) const
{
    // The first frame has no earlier time to measure from, so it takes a nominal 0.033 s.
    auto dt = state.prevTime <= 0 ? 0.033 : frameStep(time, state.prevTime, 0.05);
    state.step = dt;
    smoothBands(state, dt);
    // Both the automatic turn and the 8% easing are applied per call and not scaled by dt, so
    // their speed follows the frame rate.
    state.targetRotY += state.autoRotateSpeed;
    state.rotX += (state.targetRotX - state.rotX) * 0.08;
    state.rotY += (state.targetRotY - state.rotY) * 0.08;
    layOutDots(state, size, time);
    state.prevTime = time;
}

// A canvas without area has no sphere: its depth and perspective would
// divide zero by zero, so it lays out nothing.
void RavuOrbRenderer::layOutDots(DrawState& state, QSizeF size, double time) const
{
    state.dots.clear();
    auto m = std::min(size.width(), size.height());
    state.centre = { size.width() / 2, size.height() / 2 };
    auto R = 0.44 * m * m_scale;
    state.sphereRadius = std::max(R, 0.0);
    // Cleared before the early return, so that paint skips the glow when nothing is laid out.
    state.glowRadius = 0;
    // Written as negated comparisons so that NaN is rejected along with zero and negative sizes.
    if (!(m > 0) || !(R > 0))
        return;
    double sB = state.smoothBass, sM = state.smoothMid, sH = state.smoothHigh, E = state.energy;
    // X is the ripple strength relative to the default explosion setting: 0.4 gives 1, and 0
    // removes both swelling and ripples.
    auto A = 1.67 * m, B = 0.83 * m, u = m / 360 * m_scale, T = foldedTime(time, kWaveCycle) / 2, X = m_explosionMul / 0.4;
    auto f0 = 1 + 0.6 * sB * X, H0 = 280 + 120 * sB;
    auto trail = 0.04 * m * m_trails;
    auto S = m_saturation * (60 * E + 40) / 100;
    auto q = 4 * m_metallic + 2;
    auto cX = std::cos(state.rotX), sX = std::sin(state.rotX), cY = std::cos(state.rotY), sY = std::sin(state.rotY);
    auto cx = state.centre.x(), cy = state.centre.y();
    state.dots.reserve(kDotCount);
    for (int i = 0; i < kRings; ++i) {
        // Seventeen rings span sixteen intervals, so the first and last lie on the poles, where r
        // is practically 0.
        auto phi = i * kPi / 16;
        auto r = R * std::sin(phi), y0 = R * std::cos(phi);
        auto s1 = std::sin(1.2 * T + 3 * phi), s2 = std::sin(2 * T + 4 * phi), s3 = 0.3 * sB * std::sin(T + 2 * phi);
        auto hue = wrapHue(m_hueOffset + (10 * time + H0 + 30 * phi) / 360);
        for (int j = 0; j < kDotsPerRing; ++j) {
            // The 25th dot is a full turn from the first and lands on it. The ripples use whole
            // multiples of theta, so they close at this seam; a fractional multiple would tear the
            // surface.
            auto theta = j * 2 * kPi / 24;
            auto c1 = s1 * std::cos(0.8 * T + 2 * theta);
            auto d1 = std::sin(0.6 * T + 5 * phi + 3 * theta);
            auto c2 = std::cos(T + 3 * theta);
            auto c3 = std::cos(3 * theta - 1.5 * T);
            auto d4 = std::sin(3 * T + 5 * phi + 4 * theta);
            // f scales the dot's distance from the centre: the bass swell f0 plus ripples weighted
            // by overall energy and by each band. In silence only the small c1 and d1 terms move
            // the surface.
            auto f = f0 + X * (0.06 * c1 + 0.03 * d1) + X * (0.45 * E * s2 * c2) + X * (s3 + 0.2 * sM * c3 + 0.15 * sH * d4);
            auto cT = std::cos(theta), sT = std::sin(theta);
            auto x = r * cT * f, y = y0 * f, z = r * sT * f;
            // Turns about the horizontal axis first, then about the vertical one. The metallic
            // normals below repeat this order and must change with it.
            auto y1 = cX * y - sX * z, z1 = sX * y + cX * z;
            auto x2 = cY * x + sY * z1, z2 = cY * z1 - sY * x;
            // Perspective shrinks as z2 grows; at z2 = 0 the factor is 1.67 / 2.5, about 0.67,
            // whatever the canvas size.
            auto p = A / (A + B + z2);
            QPointF point(cx + x2 * p, cy + y1 * p);
            // Runs from 0 to 1 across the undisturbed sphere. Ripples can push a dot beyond that
            // range, hence the limits on alpha and value.
            auto depth = (R + z2) / (2 * R);
            auto alpha = std::clamp(m_brightness * (0.4 * E + 0.5 * depth + 0.05), 0.0, 1.0);
            auto value = std::min(m_brightness * (20 * E + 30 * depth + 50) / 100, 1.0);
            auto radius = std::max(m_dotSizeMul * u * (1 + 3 * E + 2 * p), 0.5 * u);
            auto saturation = S;
            if (m_metallic > 0) {
                auto nx = std::sin(phi) * cT, ny = std::cos(phi), nz = std::sin(phi) * sT;
                auto ny1 = cX * ny - sX * nz, nz1 = sX * ny + cX * nz;
                auto nx2 = cY * nx + sY * nz1, nz2 = cY * nz1 - sY * nx;
                // Strength of a highlight from a fixed light direction, using the normal of the
                // unrippled sphere. The floor at 0 matters because pow of a negative base with a
                // fractional exponent is NaN.
                auto g = std::pow(std::max(0.45 * nx2 - 0.55 * ny1 + 0.7 * nz2, 0.0), q);
                value = std::min(value + 0.9 * m_metallic * g, 1.0);
                saturation = S * (1 - 0.85 * m_metallic * g);
            }
            Dot dot { point, radius, hsv(hue, saturation, value, alpha), point, 0 };
            if (trail > 0.5) {
                auto vx = point.x() - cx, vy = point.y() - cy, D = std::hypot(vx, vy);
                // Skips dots practically at the centre, where the inward direction is undefined
                // and D could be 0. Their trailWidth stays 0, so paint draws no line.
                if (D > 1) {
                    dot.trailEnd = { point.x() - trail * vx / D, point.y() - trail * vy / D };
                    dot.trailWidth = std::max(0.6 * radius, 0.5);
                }
            }
            state.dots.push_back(dot);
        }
    }
    state.glowRadius = (1.2 * R + 0.05 * m * E) * 0.5 * m_particleSizeMul;
    state.glow = hsv(wrapHue(H0 / 360 + m_hueOffset), 0.6 * m_saturation, std::min(0.5 * m_brightness, 1.0),
        std::min((0.08 * E + 0.02) * m_brightness, 1.0));
}

void RavuOrbRenderer::paint(QPainter& painter, const DrawState& state) const
{
    for (const auto& dot : state.dots) {
        if (dot.trailWidth > 0) {
            auto faded = dot.colour;
            faded.setAlphaF(dot.colour.alphaF() / 2);
            painter.setPen(QPen(faded, dot.trailWidth));
            painter.drawLine(dot.centre, dot.trailEnd);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot.colour);
        painter.drawEllipse(dot.centre, dot.radius, dot.radius);
    }
    if (state.glowRadius > 0) {
        // The colour is solid out to 0.8 of the sphere radius and fades to nothing at the glow
        // radius. Being painted last, it tints the dots beneath.
        QRadialGradient glow(state.centre, state.glowRadius, state.centre, 0.8 * state.sphereRadius);
        glow.setColorAt(0, state.glow);
        glow.setColorAt(1, Qt::transparent);
        painter.setPen(Qt::NoPen);
        painter.setBrush(glow);
        painter.drawEllipse(state.centre, state.glowRadius, state.glowRadius);
    }
}

QVariantMap RavuOrbRenderer::figures(const DrawState& state) const
{
    // Dereferences state.live, which a default-built state always sets; a moved-from state no
    // longer has it.
    return { { QStringLiteral("dotCount"), static_cast<int>(state.dots.size()) }, { QStringLiteral("step"), state.step },
        { QStringLiteral("peak"), state.peak }, { QStringLiteral("level"), state.level },
        { QStringLiteral("smoothBass"), state.smoothBass }, { QStringLiteral("smoothMid"), state.smoothMid },
        { QStringLiteral("smoothHigh"), state.smoothHigh }, { QStringLiteral("energy"), state.energy },
        { QStringLiteral("rotX"), state.rotX }, { QStringLiteral("rotY"), state.rotY },
        { QStringLiteral("targetRotX"), state.targetRotX }, { QStringLiteral("targetRotY"), state.targetRotY },
        { QStringLiteral("autoRotateSpeed"), state.autoRotateSpeed }, { QStringLiteral("liveMicLevel"), state.live->micLevel },
        { QStringLiteral("polls"), state.live->polls }, { QStringLiteral("polling"), state.audioTimer != nullptr },
        { QStringLiteral("prevTime"), state.prevTime } };
}

} // namespace kiv::orbs
