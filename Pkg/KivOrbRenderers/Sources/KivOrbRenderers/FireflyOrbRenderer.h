#pragma once

#include "KivOrbRenderers/OrbAnimation.h"

#include <deque>
#include <vector>

namespace kiv::orbs {

// A swarm of 55 blinking fireflies drifting along a slowly changing flow
// field, each with a short fading tail; the voice pushes the swarm out and a
// loud one makes it flash.
class FireflyOrbRenderer {
public:
    static constexpr OrbTimeline kTimeline { 1.0 / 15, kStops };
    static constexpr OrbDrag kDrag = OrbDrag::none;
    static constexpr int kFlyCount = 55;
    static constexpr std::size_t kTrailLength = 6;

    struct Fly {
        double x, y, vx, vy, blinkPhase, blinkSpeed, hueOffset, size;
        std::vector<QPointF> trail;
    };
    struct Dot {
        QPointF centre;
        double radius;
        QColor colour;
    };
    struct Glow {
        QPointF centre;
        double radius;
        QColor colour;
        double opacity;
    };
    struct DrawState {
        std::vector<Fly> flies;
        float smoothLevel { 0.05f };
        double prevTime { 0 };
        double flashIntensity { 0 };
        // What the last frame laid out, in drawing order.
        double energy { 0 };
        std::vector<Dot> trailDots;
        std::vector<Glow> glows;
        std::vector<Dot> cores;
    };

    explicit FireflyOrbRenderer(const OrbInputs& inputs);

    static std::vector<Fly> makeFlies();
    DrawState makeState() const
    {
        DrawState state;
        state.flies = makeFlies();
        return state;
    }
    void appear(DrawState&) const { }
    void advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const;
    void paint(QPainter& painter, const DrawState& state) const;
    QVariantMap figures(const DrawState& state) const;

    double baseHue() const { return m_customHue.value_or(0.12); }

private:
    void layOut(DrawState& state, QSizeF size, double time) const;

    std::optional<double> m_customHue;
    double m_customSaturation;
};

} // namespace kiv::orbs
