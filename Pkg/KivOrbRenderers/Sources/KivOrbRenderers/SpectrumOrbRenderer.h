#pragma once

#include "KivOrbRenderers/OrbAnimation.h"

#include <array>
#include <vector>

namespace kiv::orbs {

// A stack of fourteen rings of 32 radial spokes in perspective, a turning,
// scrolling spectrogram: the bottom ring shows the current band heights and
// the history rises one ring whenever more than 0.08 s have passed. The
// bands follow the smoothed level, each on its own sine, over an idle ripple.
class SpectrumOrbRenderer {
public:
    static constexpr OrbTimeline kTimeline { 1.0 / 30, 1.0 / 3 };
    static constexpr OrbDrag kDrag = OrbDrag::free;
    static constexpr std::size_t kRows = 14;
    static constexpr std::size_t kBands = 32;
    static constexpr double kShiftInterval = 0.08;

    struct Spoke {
        QPointF a, b;
        double hue, alpha, depth, width, height;
    };
    struct DrawState {
        std::array<std::array<double, kBands>, kRows> grid {};
        float smoothLevel { 0 };
        double prevTime { 0 };
        double autoRotY { 0 };
        double lastShift { 0 };
        std::array<double, kBands> smoothBands {};
        // What the last frame laid out.
        double energy { 0 };
        double turnStep { 0 };
        int shifts { 0 };
        QPointF centre;
        double haloRadius { 0 };
        QColor halo;
        std::vector<Spoke> spokes;
    };

    explicit SpectrumOrbRenderer(const OrbInputs& inputs);

    DrawState makeState() const { return {}; }
    void appear(DrawState&) const { }
    void advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const;
    void paint(QPainter& painter, const DrawState& state) const;
    QVariantMap figures(const DrawState& state) const;

private:
    void layOutSpokes(DrawState& state, double radius, double time, const DragRotation& drag) const;

    std::vector<float> m_audioLevels;
    double m_hue;
    double m_saturation;
    ParticleLook m_look;
};

} // namespace kiv::orbs
