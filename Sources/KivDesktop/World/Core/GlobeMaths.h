#pragma once

#include "KivWorldCore/MeshNode.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

// The globe's geometry without a renderer: where a place lies on a sphere,
// the raised arcs between nodes, the geodesic lattice, the sun's sub-point,
// and what tells a marker rebuild from a redraw.
namespace kiv::world {

struct Vec3 {
    double x { 0 };
    double y { 0 };
    double z { 0 };
    friend bool operator==(const Vec3&, const Vec3&) = default;
};

namespace radius {
inline constexpr double earth = 1.998;
inline constexpr double lattice = 2.004;
inline constexpr double marker = 2.008;
inline constexpr double arcEnd = 2.025;
inline constexpr double arcLift = 0.05;
} // namespace radius

inline constexpr int kEarthSegments = 96;
inline constexpr int kArcPoints = 51;
inline constexpr int kLatticeSubdivisions = 2;
// Markers beyond these are counted, not drawn, so a long peer list cannot
// stall the renderer.
inline constexpr std::size_t kMostMarkers = 200;

// Right-handed, y up: longitude 0 on +z, 90° E on +x, the north pole on +y.
Vec3 pointOnSphere(double latitudeDegrees, double longitudeDegrees, double r);

// The 51 points of the arc from a to b: a great circle (a straight blend
// when the two are nearly the same or opposite) raised 5 % at its middle.
std::vector<Vec3> arcPoints(const Position& from, const Position& to);

struct Lattice {
    std::vector<Vec3> vertices {};
    // Each undirected edge once, smaller index first.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges {};
};
// The icosahedron split `subdivisions` times, with midpoints averaged and
// only the end result moved out to `r`.
Lattice geodesicLattice(int subdivisions, double r);

struct SunPoint {
    double latitudeDegrees { 0 };
    double longitudeDegrees { 0 };
};
// Day of the year, 1 on 1 January.
int dayOfYear(int year, int month, int day);
// The point with the sun at its zenith, by the simple formula: declination
// from the day of the year, longitude from the UTC hour; no equation of time.
SunPoint sunSubPoint(std::chrono::system_clock::time_point moment);

// Each node's id and online state: what a marker rebuild depends on.
std::string nodeSignature(const std::vector<MeshNode>& nodes);
// "node_<id>" to the node's tooltip; a later node of one id replaces an
// earlier one.
std::map<std::string, std::string> buildTooltips(const std::vector<MeshNode>& nodes);
std::string tooltip(const MeshNode& node);

// Hues in 0...1.
double markerHue(const std::string& id);
double arcHue(std::size_t index, std::size_t total);

} // namespace kiv::world
