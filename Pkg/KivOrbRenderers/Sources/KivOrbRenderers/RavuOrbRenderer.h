#pragma once

#include "KivOrbRenderers/OrbAnimation.h"

#include <QTimer>

#include <memory>
#include <vector>

namespace kiv::orbs {

// A sphere of 425 dots in 17 rings of 25 that breathes and ripples with the
// voice in three bands: bass swells it and shifts its hue, mid and high add
// faster ripples, the energy brightens, enlarges and saturates the dots.
// It reads the level hook through a poll of its own, 15 times a second
// while on screen, and eases toward the attitude a drag leaves.
class RavuOrbRenderer {
public:
    static constexpr OrbTimeline kTimeline { 1.0 / 15, kStops };
    static constexpr OrbDrag kDrag = OrbDrag::none;
    static constexpr double kDragThreshold = 2.0;
    static constexpr int kRings = 17;
    static constexpr int kDotsPerRing = 25;
    static constexpr std::size_t kDotCount = kRings * kDotsPerRing;
    static constexpr int kPollMilliseconds = 67;
    static constexpr double kAutoRotateSpeed = 0.003;
    static constexpr double kDragRadiansPerPoint = 0.005;

    // What the poll copies from the level hook; the drawing reads only this.
    struct LiveLevels {
        std::vector<float> audioLevels;
        float micLevel { 0 };
        std::vector<float> frequencyBands;
        int polls { 0 };
    };
    struct Dot {
        QPointF centre;
        double radius;
        QColor colour;
        // The inward trail, drawn before the dot when its width is above 0.
        QPointF trailEnd;
        double trailWidth { 0 };
    };
    struct DrawState {
        float smoothBass { 0 };
        float smoothMid { 0 };
        float smoothHigh { 0 };
        double prevTime { 0 };
        double rotX { -0.3 };
        double rotY { 0 };
        double targetRotX { -0.3 };
        double targetRotY { 0 };
        double autoRotateSpeed { kAutoRotateSpeed };
        QPointF lastDragTranslation;
        std::shared_ptr<LiveLevels> live { std::make_shared<LiveLevels>() };
        // The poll while the view is on screen; it holds `live` weakly.
        std::unique_ptr<QTimer> audioTimer;
        // What the last frame laid out.
        double step { 0 };
        float peak { 0 };
        float level { 0 };
        float bassTarget { 0 };
        float midTarget { 0 };
        float highTarget { 0 };
        double energy { 0 };
        QPointF centre;
        double sphereRadius { 0 };
        double glowRadius { 0 };
        QColor glow;
        std::vector<Dot> dots;
    };

    explicit RavuOrbRenderer(const OrbInputs& inputs);

    DrawState makeState() const { return {}; }
    void appear(DrawState& state) const;
    void disappear(DrawState& state) const;
    void dragged(DrawState& state, const OrbDragEvent& drag) const;
    void advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const;
    void paint(QPainter& painter, const DrawState& state) const;
    QVariantMap figures(const DrawState& state) const;

    // Copies the hook's values into `live`: what one tick of the poll does.
    static void poll(LiveLevels& live);

private:
    void smoothBands(DrawState& state, double dt) const;
    void layOutDots(DrawState& state, QSizeF size, double time) const;

    std::vector<float> m_audioLevels;
    double m_hueOffset;
    double m_saturation;
    double m_dotSizeMul;
    double m_particleSizeMul;
    double m_explosionMul;
    double m_brightness;
    double m_trails;
    double m_metallic;
    double m_scale;
};

} // namespace kiv::orbs
