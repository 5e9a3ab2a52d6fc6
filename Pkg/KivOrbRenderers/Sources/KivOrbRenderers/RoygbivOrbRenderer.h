#pragma once

#include "KivOrbRenderers/OrbAnimation.h"

#include <array>
#include <vector>

namespace kiv::orbs {

// A sphere of 3,185 dots on a latitude-longitude grid, coloured as a rainbow
// from pole to pole, rippling with the voice in four travelling waves over a
// faint glow of stacked discs; it turns slowly, and a drag turns it and
// shifts its hues. Also the orb of every style the theme does not know.
class RoygbivOrbRenderer {
public:
    static constexpr OrbTimeline kTimeline { 1.0 / 15, kStops };
    static constexpr OrbDrag kDrag = OrbDrag::tiltedWithHue;
    static constexpr int kRows = 49;
    static constexpr int kColumns = 65;
    static constexpr std::size_t kDotCount = kRows * kColumns;
    static constexpr double kFocalLength = 4.5;
    static constexpr float kIdleLevel = 0.12f;
    static constexpr double kFirstTurn = 0.00165;
    static constexpr double kTurnRate = 0.05;
    static constexpr double kHueDrift = 0.02;

    struct Dot {
        double x;
        double y;
        double radius;
        Rgb colour;
        double alpha;
    };
    struct GlowDisc {
        double radius;
        double opacity;
    };
    struct DrawState {
        double prevTime { 0 };
        float smoothedLevel { 0 };
        double autoRotY { 0 };
        // What the last frame laid out.
        QPointF centre;
        double orbRadius { 0 };
        double turnStep { 0 };
        double energy { 0 };
        double hueOffset { 0 };
        QColor glowColour;
        std::vector<GlowDisc> glow;
        std::vector<Dot> dots;
    };

    explicit RoygbivOrbRenderer(const OrbInputs& inputs);

    DrawState makeState() const;
    void appear(DrawState&) const { }
    void advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const;
    void paint(QPainter& painter, const DrawState& state) const;
    QVariantMap figures(const DrawState& state) const;

private:
    void layOutGlow(DrawState& state, double time) const;
    void layOutDots(DrawState& state, double time, const DragRotation& drag) const;

    std::optional<double> m_customHue;
    double m_customSaturation;
    ParticleLook m_look;
    double m_dotSize;
    double m_brightness;
    double m_metallic;
    double m_iridescence;
    double m_opacity;
};

} // namespace kiv::orbs
