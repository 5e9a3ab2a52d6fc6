#pragma once

#include <QString>

#include <cstdint>

namespace kiv::desktop {

// An agent's particle temperament: its colour, how its particles swim,
// spring back, burst and how big they are. Fields the letter avatar does
// not read (brightness, isMetallic, springNonlinear, dampingZ,
// explosionDirectional, glowRadiusMul, hueRotateSpeed, rogueFraction) are
// carried for the other particle views.
struct AgentParticleStyle {
    double hue;
    double saturation;
    double brightness;
    bool isMetallic;
    bool isRainbow;
    float swimSpeedMul;
    float springK;
    float springNonlinear;
    float dampingXY;
    float dampingZ;
    float explosionMul;
    float explosionDirectional;
    float breatheAmp;
    float sizeMin;
    float sizeSpread;
    float glowRadiusMul;
    float hueSpread;
    float hueRotateSpeed;
    float rogueFraction;

    // The row of the agent's lower-cased id; the common row for any other.
    static AgentParticleStyle forAgent(const QString& agentID);

    bool operator==(const AgentParticleStyle&) const = default;
};

// How many particles, and how large, a letter drawn in a view of `size`
// points gets: more and larger from 24 up to 200 points. A size that is not
// a finite number counts as 0.
std::int64_t scaledParticleCount(double size);
double scaledSizeMul(double size);

} // namespace kiv::desktop
