#pragma once

#include <array>
#include <vector>

namespace kiv::didodura::workspace {

// One drifting, breathing point of light of the dream field.
struct Mote {
    enum class Tint { accent, warm, cool, white };

    double anchorX { 0 };
    double anchorY { 0 };
    double radius { 0 };
    double alpha { 0 };
    double phase { 0 };
    double driftHz { 0 };
    double driftRange { 0 };
    double breathHz { 0 };
    Tint tint { Tint::accent };

    // `count` new motes with random values; the tints follow the index.
    static std::vector<Mote> makeField(int count);
};

// Where a mote is and how it shows at `t` seconds in a field of `width` by `height`.
struct MoteFrame {
    double x { 0 };
    double y { 0 };
    double radius { 0 };
    double opacity { 0 };
};
MoteFrame moteAt(const Mote& mote, double width, double height, double t);

// The module orb's pose at `t` seconds.
struct OrbFrame {
    double breath { 0 };
    double glow { 0 };
    double coreScale { 0 };
    // Degrees, clockwise on screen from +x.
    std::array<double, 3> arcStarts {};
    double arcOpacity { 0 };
};
OrbFrame orbAt(double t);

inline constexpr int kDreamFieldMotes = 64;
inline constexpr double kArcSweepDegrees = 38;

} // namespace kiv::didodura::workspace
