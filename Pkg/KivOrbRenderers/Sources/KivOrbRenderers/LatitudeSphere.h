#pragma once

#include "KivOrbRenderers/OrbFrame.h"

#include <array>
#include <vector>

namespace kiv::orbs {

// The dot sphere of the Perkivn and Perceptron orbs: 32 latitude rows of
// up to 56 dots (1,104 in all) whose surface travels with four waves fed
// by band levels, turned, tilted, breathing and seen from 4.5 radii.
namespace latitude {

inline constexpr int kRows = 32;
inline constexpr int kEquatorDots = 56;
inline constexpr double kFocalLength = 4.5;
inline constexpr double kDisplacementBound = 0.15;

struct SphereDot {
    double sx, sy;
    // Depth after turning and breathing, the drawing order's key.
    double z;
    // Base diameter in points.
    double size;
    int band;
    double disp;
    // Depth of the turned rest-sphere normal.
    double nz;
};

// What one frame of the sphere is laid out from.
struct SphereFrame {
    QPointF centre;
    double radius;
    double breathing;
    double turn;
    double tilt;
    double time;
    double gain;
    // The four band levels moving the surface, each already gated.
    std::array<double, 4> bands;
    // Base diameter per unit of perspective; never below 1.2 points.
    double diameterPerPerspective;
};

// The state both orbs carry: the smoothed level, the 40-slot spectrum, the
// turn and the breathing phase.
struct SphereState {
    float smoothLevel { 0 };
    double prevTime { 0 };
    std::array<float, 40> smoothedLevels {};
    double autoRotY { 0 };
    double breathePhase { 0 };
};

// A filled circle as the orbs draw them: dots and halo rings alike.
struct Disc {
    QPointF centre;
    double radius;
    QColor colour;
};
void paintDiscs(QPainter& painter, const std::vector<Disc>& discs);

// Rows 0 to 31, their dots in order, then stably sorted by depth, nearest
// last; dots behind the camera's plane are skipped.
void layOut(std::vector<SphereDot>& dots, const SphereFrame& frame);

// A band level of 0.02 or less moves nothing.
inline double gatedBand(double level)
{
    return level > 0.02 ? level : 0.0;
}

// The step of a sphere frame: 0.033 s first, then the gap within 0…0.1 s.
inline double sphereStep(const SphereState& state, double time)
{
    return state.prevTime == 0 ? 0.033 : frameStep(time, state.prevTime, 0.1);
}

} // namespace latitude

} // namespace kiv::orbs
