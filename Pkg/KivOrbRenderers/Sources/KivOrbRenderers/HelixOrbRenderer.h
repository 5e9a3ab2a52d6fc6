#pragma once

#include "KivOrbRenderers/OrbAnimation.h"

#include <optional>
#include <vector>

namespace kiv::orbs {

// A double helix seen along its axis: two strands of glowing particles wind
// three and a half turns around a tube receding into the screen, laced with
// faint lines between neighbours in depth. The voice swells the tube,
// lengthens it and brightens it. Its particles are made anew each time the
// view appears; until then it draws nothing.
class HelixOrbRenderer {
public:
    static constexpr OrbTimeline kTimeline { 1.0 / 15, kStops };
    static constexpr OrbDrag kDrag = OrbDrag::none;
    static constexpr int kParticleCount = 200;
    static constexpr double kTurnRate = 0.12;
    static constexpr double kStepCap = 0.1;
    static constexpr int kLinkReach = 7;

    struct Particle {
        double baseAngle;
        int strand;
        double t;
        double drift;
        double phase;
        double size;
    };
    struct Projected {
        double x, y, z;
        int strand;
        double alpha, size, hue;
    };
    struct Link {
        QPointF from, to;
        QColor colour;
    };
    struct DrawState {
        std::optional<std::vector<Particle>> particles;
        float smoothLevel { 0.05f };
        double rotation { 0 };
        double prevTime { 0 };
        // What the last frame laid out.
        double energy { 0 };
        double lastTurn { 0 };
        double lineWidth { 0.7 };
        std::vector<Projected> projected;
        std::vector<Link> links;
    };

    explicit HelixOrbRenderer(const OrbInputs& inputs);

    std::vector<Particle> makeParticles() const;
    DrawState makeState() const { return {}; }
    void appear(DrawState& state) const { state.particles = makeParticles(); }
    void advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const;
    void paint(QPainter& painter, const DrawState& state) const;
    QVariantMap figures(const DrawState& state) const;

private:
    void layOutLinks(DrawState& state, double radius, double time) const;

    std::optional<double> m_customHue;
    double m_customSaturation;
};

} // namespace kiv::orbs
