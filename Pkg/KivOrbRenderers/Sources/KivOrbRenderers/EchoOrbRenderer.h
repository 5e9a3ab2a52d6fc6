#pragma once

#include "KivOrbRenderers/OrbAnimation.h"

#include <vector>

namespace kiv::orbs {

// A sphere of 1,800 glowing dots whose surface ripples with the voice:
// each ripple starts at a random point and travels over the sphere as a
// ring-shaped wave packet, pushing the dots out or in as it fades. Onsets
// launch strong ripples, a trickle denser the louder the voice keeps the
// surface alive, and silence sends a faint one about every 20 s.
class EchoOrbRenderer {
public:
    static constexpr OrbTimeline kTimeline { 1.0 / 30, 1.0 / 3 };
    static constexpr OrbDrag kDrag = OrbDrag::tilted;
    static constexpr bool kSnapshotReplays = true;
    static constexpr int kSampleCount = 1800;
    static constexpr std::size_t kMaxRipples = 24;
    static constexpr double kFocalLength = 4.5;
    static constexpr double kWaveFreq = 7.0;
    static constexpr double kWaveSpeed = 1.4;
    static constexpr double kRippleDecay = 1.4;
    static constexpr double kSensitivity = 0.6;
    static constexpr double kRippleLife = 3.0;

    struct Ripple {
        double ox, oy, oz;
        double spawnTime;
        double intensity;
        double sign;
    };
    struct Dot {
        QPointF centre;
        double radius;
        double depth;
        QColor colour;
    };
    struct DrawState {
        std::vector<Ripple> ripples;
        float smoothLevel { 0 };
        double prevTime { 0 };
        double autoRotY { 0 };
        double prevEnergy { 0 };
        double spawnAccum { 0 };
        // What the last frame laid out, far to near.
        double energy { 0 };
        int launched { 0 };
        QPointF centre;
        double glowRadius { 0 };
        QColor glowColour;
        std::vector<Dot> dots;
    };

    explicit EchoOrbRenderer(const OrbInputs& inputs);

    DrawState makeState() const { return {}; }
    void appear(DrawState&) const { }
    void advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const;
    void paint(QPainter& painter, const DrawState& state) const;
    QVariantMap figures(const DrawState& state) const;

    // Launches a ripple from a uniformly random point of the sphere.
    static void spawnRipple(DrawState& state, double time, double intensity, double sign);

private:
    void launchRipples(DrawState& state, double dt, double time) const;
    void layOutDots(DrawState& state, QSizeF size, double time, const DragRotation& drag) const;

    double m_hue;
    double m_saturation;
    ParticleLook m_look;
};

} // namespace kiv::orbs
