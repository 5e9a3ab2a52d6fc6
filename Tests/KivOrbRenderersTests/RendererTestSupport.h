#pragma once

// Renderers stepped by hand: a level held for some frames 1/15 s apart on a
// 200-point canvas.

#include "OrbHost.h"

#include "KivOrbRenderers/OrbAnimation.h"

#include <cmath>
#include <map>

namespace kiv::orbs::test {

inline constexpr double kStart = 788918400.0;
inline constexpr QSizeF kCanvas { 200, 200 };

inline AudioSample level(float value)
{
    return { value, value, value, value, value, {} };
}

// Draws `frames` frames 1/15 s apart at one level, returning the time of the last.
template <class R>
double run(OrbAnimationOf<R>& orb, const AudioSample& audio, int frames, double from = kStart, const DragRotation& drag = {})
{
    double time = from;
    for (int frame = 0; frame < frames; ++frame, time += 1.0 / 15)
        orb.advance(audio, kCanvas, time, drag);
    return time - 1.0 / 15;
}

inline OrbInputs tuned(std::map<QString, double> settings)
{
    OrbInputs inputs;
    inputs.settings = std::move(settings);
    return inputs;
}

inline double hueDistance(double a, double b)
{
    auto difference = std::fmod(std::fabs(a - b), 1.0);
    return std::min(difference, 1.0 - difference);
}

} // namespace kiv::orbs::test
