/*
 * Computes what the globe draws, without drawing it: points on a sphere, raised arcs, a lattice,
 * the sun's position, and the texts and hues of markers. The lattice and the arcs are built from
 * plain vector helpers, the lattice by splitting an icosahedron's faces level by level and scaling
 * the vertices last. Marker texts and hues rest on the node helpers and the stable hash, so equal
 * input gives equal output on each run. Nothing is kept between calls.
 */
#include "KivWorldCore/GlobeMaths.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

namespace kiv::world {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kGolden = 1.618033988749895;
// Days before each month in a common year; dayOfYear adds the leap day.
constexpr std::array<int, 12> kDaysBeforeMonth { 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334 };
constexpr double kObliquityDegrees = 23.45;

double radians(double degrees) { return degrees * kPi / 180; }

Vec3 scaled(const Vec3& v, double factor) { return { v.x * factor, v.y * factor, v.z * factor }; }
Vec3 added(const Vec3& a, const Vec3& b) { return { a.x + b.x, a.y + b.y, a.z + b.z }; }
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(const Vec3& v) { return std::sqrt(dot(v, v)); }

bool isLeap(int year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

using Face = std::array<std::uint32_t, 3>;

// Splits each triangle into four and appends the new midpoints to vertices. Existing indices stay
// valid because nothing is removed or moved.
std::vector<Face> subdivided(const std::vector<Face>& faces, std::vector<Vec3>& vertices)
{
    // Neighbouring faces share an edge, so its midpoint is looked up first; otherwise the lattice
    // would get two vertices at one place and its edges would not merge.
    std::unordered_map<std::uint64_t, std::uint32_t> midpoints;
    auto midpoint = [&](std::uint32_t a, std::uint32_t b) {
        // Independent of direction: edges 3-7 and 7-3 both give 3,000,007. Keys are unique only
        // while vertex indices stay below 1,000,000.
        auto key = static_cast<std::uint64_t>(std::max(a, b)) + static_cast<std::uint64_t>(std::min(a, b)) * 1'000'000;
        if (auto found = midpoints.find(key); found != midpoints.end())
            return found->second;
        vertices.push_back(scaled(added(vertices[a], vertices[b]), 0.5));
        auto index = static_cast<std::uint32_t>(vertices.size() - 1);
        midpoints.emplace(key, index);
        return index;
    };
    std::vector<Face> next;
    next.reserve(faces.size() * 4);
    for (const auto& [a, b, c] : faces) {
        auto ab = midpoint(a, b);
        auto bc = midpoint(b, c);
        auto ca = midpoint(c, a);
        // All four children keep the parent's winding order.
        next.push_back({ a, ab, ca });
        next.push_back({ b, bc, ab });
        next.push_back({ c, ca, bc });
        next.push_back({ ab, bc, ca });
    }
    return next;
}

} // namespace

Vec3 pointOnSphere(double latitudeDegrees, double longitudeDegrees, double r)
{
    auto phi = radians(latitudeDegrees);
    auto lambda = radians(longitudeDegrees);
    return { r * std::cos(phi) * std::sin(lambda), r * std::sin(phi), r * std::cos(phi) * std::cos(lambda) };
}

std::vector<Vec3> arcPoints(const Position& from, const Position& to)
{
    auto a = pointOnSphere(from.latitude, from.longitude, 1);
    auto b = pointOnSphere(to.latitude, to.longitude, 1);
    // Rounding can push the dot product of unit vectors just past 1, where acos gives NaN.
    auto omega = std::acos(std::clamp(dot(a, b), -1.0, 1.0));
    auto s = std::sin(omega);
    std::vector<Vec3> points;
    points.reserve(kArcPoints);
    for (int k = 0; k < kArcPoints; ++k) {
        // Runs from 0 to 1 inclusive; with 51 points, k = 25 is exactly the middle.
        double t = static_cast<double>(k) / (kArcPoints - 1);
        // The sine nears zero both for close and for opposite points, and the great-circle weights
        // divide by it.
        Vec3 point = s < 0.001 ? added(a, scaled(added(b, scaled(a, -1)), t))
                               : added(scaled(a, std::sin((1 - t) * omega) / s), scaled(b, std::sin(t * omega) / s));
        // The lift is zero at both ends and full at the middle: radius 2.025 rises to 2.12625.
        points.push_back(scaled(point, (1 + radius::arcLift * std::sin(kPi * t)) * radius::arcEnd));
    }
    return points;
}

Lattice geodesicLattice(int subdivisions, double r)
{
    // The twelve corners of an icosahedron. The faces below refer to them by index, so their order
    // must not change.
    std::vector<Vec3> vertices { { -1, kGolden, 0 }, { 1, kGolden, 0 }, { -1, -kGolden, 0 }, { 1, -kGolden, 0 }, { 0, -1, kGolden },
        { 0, 1, kGolden }, { 0, -1, -kGolden }, { 0, 1, -kGolden }, { kGolden, 0, -1 }, { kGolden, 0, 1 }, { -kGolden, 0, -1 },
        { -kGolden, 0, 1 } };
    std::vector<Face> faces { { 0, 11, 5 }, { 0, 5, 1 }, { 0, 1, 7 }, { 0, 7, 10 }, { 0, 10, 11 }, { 1, 5, 9 }, { 5, 11, 4 },
        { 11, 10, 2 }, { 10, 7, 6 }, { 7, 1, 8 }, { 3, 9, 4 }, { 3, 4, 2 }, { 3, 2, 6 }, { 3, 6, 8 }, { 3, 8, 9 }, { 4, 9, 5 },
        { 2, 4, 11 }, { 6, 2, 10 }, { 8, 6, 7 }, { 9, 8, 1 } };
    // Two levels take 20 faces to 80 and then 320, and 12 vertices to 42 and then 162.
    for (int level = 0; level < subdivisions; ++level)
        faces = subdivided(faces, vertices);
    for (auto& vertex : vertices)
        if (auto size = length(vertex); size > 0)
            vertex = scaled(vertex, r / size);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    // Two faces share each edge, so it is collected twice. Putting the smaller index first makes
    // both copies equal, and sorting makes them adjacent for unique: 960 entries become 480 at two
    // levels.
    for (const auto& face : faces)
        for (int i = 0; i < 3; ++i)
            edges.emplace_back(std::min(face[i], face[(i + 1) % 3]), std::max(face[i], face[(i + 1) % 3]));
    std::ranges::sort(edges);
    auto [first, last] = std::ranges::unique(edges);
    edges.erase(first, last);
    return { std::move(vertices), std::move(edges) };
}

int dayOfYear(int year, int month, int day)
{
    // Keeps the table lookup in range for a bad month; the day is not checked. 1 March 2024 gives
    // 1 + 59 + 1 = 61.
    auto index = std::clamp(month - 1, 0, 11);
    return day + kDaysBeforeMonth[static_cast<std::size_t>(index)] + (isLeap(year) && month > 2 ? 1 : 0);
}

SunPoint sunSubPoint(std::chrono::system_clock::time_point moment)
{
    // floor, unlike a plain cast, also picks the right day before 1970 and leaves a time of day
    // that is never negative.
    auto days = std::chrono::floor<std::chrono::days>(moment);
    std::chrono::year_month_day date { days };
    std::chrono::hh_mm_ss time { std::chrono::floor<std::chrono::seconds>(moment - days) };
    auto n = dayOfYear(static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
        static_cast<int>(static_cast<unsigned>(date.day())));
    double hours = static_cast<double>(time.hours().count()) + static_cast<double>(time.minutes().count()) / 60
        + static_cast<double>(time.seconds().count()) / 3600;
    // Day 81, 22 March in a common year, gives latitude 0. At 12:00 UTC the longitude is 0, at
    // 18:00 it is -90.
    return { .latitudeDegrees = kObliquityDegrees * std::sin(2 * kPi * (n - 81) / 365), .longitudeDegrees = -15 * (hours - 12) };
}

std::string nodeSignature(const std::vector<MeshNode>& nodes)
{
    // Looks like "a:true,b:false". Order counts, while a changed label or place leaves it the
    // same.
    std::string signature;
    for (const auto& node : nodes) {
        if (!signature.empty())
            signature += ',';
        signature += node.id + (node.isOnline ? ":true" : ":false");
    }
    return signature;
}

std::string tooltip(const MeshNode& node)
{
    std::string state = node.isLocal ? "Active" : node.isOnline ? "Online" : "Offline";
    auto place = node.isLocal ? localLocationText(node) : locationString(node);
    // Reached only by nodes other than the local one, whose text falls back to "Location unknown"
    // and is never empty.
    if (place.empty())
        place = fmt::format("{:.2f}\u00B0, {:.2f}\u00B0", node.latitude, node.longitude);
    return shownLabel(node.label) + " \u2014 " + state + "\n" + place;
}

std::map<std::string, std::string> buildTooltips(const std::vector<MeshNode>& nodes)
{
    std::map<std::string, std::string> tips;
    for (const auto& node : nodes)
        tips["node_" + node.id] = tooltip(node);
    return tips;
}

double markerHue(const std::string& id)
{
    // The remainder is at most 359, so the hue stays below 1.
    return static_cast<double>(magnitude(static_cast<std::int64_t>(stableHash(id))) % 360) / 360;
}

// Four arcs get 0, 0.25, 0.5 and 0.75. The guard also avoids dividing by zero.
double arcHue(std::size_t index, std::size_t total) { return total >= 2 ? static_cast<double>(index) / static_cast<double>(total) : 0; }

} // namespace kiv::world
