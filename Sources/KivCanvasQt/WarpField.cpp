/*
 * Computes a fireworks run as functions of time, plus one function that draws the random
 * particles. Elapsed seconds become a progress that drives the overall fade and the ring, while
 * streaks take the elapsed seconds themselves, since each particle has its own birth and lifetime.
 * Nothing is kept between calls, so equal input gives an equal picture.
 */
#include "KivCanvasQt/WarpField.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kiv::canvas::views {

namespace {

constexpr double kFadeIn = 0.06;
constexpr double kFadeOutStart = 0.85;
constexpr double kFadeOut = 0.15;
constexpr double kRingEnd = 0.6;
constexpr double kFieldReach = 0.7;
constexpr double kStreakFadeIn = 0.12;
constexpr double kStreakFadeOutStart = 0.65;
constexpr double kStreakFadeOut = 0.35;
constexpr double kMinimumTrail = 20;

// Both ends included, as the field's table asks.
double closedUniform(std::mt19937_64& random, double low, double high)
{
    // The distribution leaves out its upper bound, so the bound is moved to the next double above
    // high.
    return std::uniform_real_distribution<double>(low, std::nextafter(high, std::numeric_limits<double>::max()))(random);
}

// Here t is the share of the particle's own life: 0.06 gives 0.5 on the way in, and 0.825 gives
// 0.5 on the way out.
double streakAlpha(double t)
{
    if (t < kStreakFadeIn)
        return t / kStreakFadeIn;
    if (t > kStreakFadeOutStart)
        return std::max(0.0, 1 - (t - kStreakFadeOutStart) / kStreakFadeOut);
    return 1;
}

} // namespace

std::vector<WarpParticle> makeWarpField(std::mt19937_64& random)
{
    std::vector<WarpParticle> field(kWarpParticleCount);
    for (auto& particle : field) {
        particle.angle = std::uniform_real_distribution<double>(0, 2 * std::numbers::pi)(random);
        particle.birthOffset = closedUniform(random, 0, 1.6);
        particle.speed = closedUniform(random, 380, 1500);
        particle.lengthFactor = closedUniform(random, 0.8, 1.6);
        particle.lifetime = closedUniform(random, 0.65, 1.05);
    }
    return field;
}

double fireworksProgress(double elapsed)
{
    return std::min(elapsed / kFireworksDuration, 1.0);
}

double fireworksEnvelope(double progress)
{
    if (progress < kFadeIn)
        return progress / kFadeIn;
    if (progress > kFadeOutStart)
        return std::max(0.0, 1 - (progress - kFadeOutStart) / kFadeOut);
    return 1;
}

std::optional<ShockRing> shockRing(double progress)
{
    if (progress >= kRingEnd)
        return std::nullopt;
    double t = std::min(progress / kRingEnd, 1.0);
    // A cubic ease-out: fast at first, then slowing. At progress 0.3, t is 0.5 and eased 0.875,
    // giving diameter 1042.5, line width 4.75 and opacity about 0.119.
    double eased = 1 - std::pow(1 - t, 3);
    return ShockRing { eased * 1100 + 80, (1 - eased) * 6 + 4, 0.95 * (1 - eased) };
}

std::optional<Streak> warpStreak(const WarpParticle& particle, double elapsed, double width, double height)
{
    double age = elapsed - particle.birthOffset;
    if (age < 0 || age > particle.lifetime)
        return std::nullopt;
    double t = age / particle.lifetime;
    // The first factor grows from 0.6 to 1.2 over the life, so the streak speeds up. With speed
    // 1000 and lifetime 1, age 0.5 gives 0.9 * 500 = 450.
    double distance = (t * 0.6 + 0.6) * (age * particle.speed);
    if (distance > std::max(width, height) * kFieldReach)
        return std::nullopt;
    // The slowest, shortest particle of makeWarpField has a trail of 54.72, so the minimum matters
    // only for particles made in another way.
    double trail = std::max(particle.speed * 0.18 * particle.lengthFactor, kMinimumTrail);
    Point centre { width * 0.5, height * 0.5 };
    double dx = std::cos(particle.angle);
    double dy = std::sin(particle.angle);
    // Until the head has gone further than the trail is long, the tail stays at the centre and
    // does not cross to the far side.
    double tailDistance = std::max(distance - trail, 0.0);
    return Streak { { centre.x + dx * tailDistance, centre.y + dy * tailDistance }, { centre.x + dx * distance, centre.y + dy * distance },
        streakAlpha(t) };
}

} // namespace kiv::canvas::views
