#pragma once

#include "KivOrbRenderers/BandTable.h"
#include "KivOrbRenderers/OrbAnimation.h"

#include <optional>
#include <vector>

namespace kiv::orbs {

// The iris of an eye: a black pupil in a glowing collarette, 120 waving
// fibres radiating from it, twelve bent struts between neighbours and the
// pupil's soft shadow. The voice widens pupil and iris, each onset sends a
// bright ring outward along the fibres, and silence makes it breathe. No
// style names it; it is built by name. Its fibres are made each time the
// view appears; until then it draws nothing.
class IrisOrbRenderer {
public:
    static constexpr OrbTimeline kTimeline { 1.0 / 15, kStops };
    static constexpr OrbDrag kDrag = OrbDrag::none;
    static constexpr int kFiberCount = 120;
    static constexpr int kSegmentsPerFiber = 8;
    static constexpr int kStrutCount = 12;

    struct Fiber {
        double angle, angleJitter, length, width, hueShift, brightSpot, noisePhase, curlStrength, brightness;
        int layer;
    };
    struct Segment {
        QPointF from, to;
        QColor colour;
        double alpha, width, glowWidth, glowOpacity, brightness;
    };
    struct DrawState {
        std::optional<std::vector<Fiber>> fibers;
        float smoothLevel { 0.05f };
        float peakLevel { 0.05f };
        double pulseWave { 1.0 };
        double pulseIntensity { 0 };
        double hueRotation { 0 };
        double prevTime { 0 };
        double smoothExpansion { 0.94 };
        BandTable smoothedLevels = [] {
            BandTable table;
            table.fill(0.01f);
            return table;
        }();
        // What the last frame laid out.
        double step { 0 };
        QPointF centre;
        double pupilRadius { 0 };
        double irisRadius { 0 };
        double collaretteOpacity { 0.7 };
        double lowestHue { 1 };
        double highestHue { 0 };
        int fiberCount { 0 };
        std::vector<Segment> segments;
        std::vector<Segment> struts;
    };

    explicit IrisOrbRenderer(const OrbInputs& inputs);

    static std::vector<Fiber> makeFibers();
    DrawState makeState() const { return {}; }
    void appear(DrawState& state) const { state.fibers = makeFibers(); }
    void advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const;
    void paint(QPainter& painter, const DrawState& state) const;
    QVariantMap figures(const DrawState& state) const;

private:
    void layOutFibers(DrawState& state, double energy, double breath, double radius, double time) const;
    void layOutStruts(DrawState& state, double radius, double time) const;

    std::optional<double> m_customHue;
};

} // namespace kiv::orbs
