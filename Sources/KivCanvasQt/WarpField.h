#pragma once

#include <optional>
#include <random>
#include <vector>

// The arithmetic of the install fireworks: the run's envelope, the shock
// ring and the streaks of the warp field, each as a function of time.
namespace kiv::canvas::views {

inline constexpr double kFireworksDuration = 2.6;
inline constexpr std::size_t kWarpParticleCount = 160;

struct WarpParticle {
    double angle { 0 };
    double birthOffset { 0 };
    double speed { 0 };
    double lengthFactor { 0 };
    double lifetime { 0 };
};

// 160 particles, each drawn field by field in declaration order.
std::vector<WarpParticle> makeWarpField(std::mt19937_64& random);

// Elapsed seconds over the run, at most 1.
double fireworksProgress(double elapsed);
// The overall opacity: a fade in over 6 % of the run, out over the last 15 %.
double fireworksEnvelope(double progress);

struct ShockRing {
    double diameter { 0 };
    double lineWidth { 0 };
    double opacity { 0 };
};

// The ring while progress is under 0.6.
std::optional<ShockRing> shockRing(double progress);

struct Point {
    double x { 0 };
    double y { 0 };
};

struct Streak {
    Point tail;
    Point head;
    double alpha { 0 };
};

// One particle's streak on a canvas of the given size, unless it is not
// born yet, has lived out, or its head has left the field.
std::optional<Streak> warpStreak(const WarpParticle& particle, double elapsed, double width, double height);

} // namespace kiv::canvas::views
