#pragma once

// Renderers stepped by hand: a level held for some frames 1/15 s apart on a
// 200-point canvas.

#include "OrbHost.h"

#include "KivOrbRenderers/OrbAnimation.h"
#include "KivTheme/AudioLevelProviding.h"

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

// The level hook answering one value in every band while it is installed.
class HeldLevel final : public kiv::theme::AudioLevelProviding {
public:
    explicit HeldLevel(float value)
        : m_value(value)
    {
    }
    float level() const override { return m_value; }
    float bass() const override { return m_value; }
    float mid() const override { return m_value; }
    float high() const override { return m_value; }
    float presence() const override { return m_value; }
    std::vector<float> bins() const override { return {}; }
    void addVisibleView() override { }
    void removeVisibleView() override { }

private:
    float m_value;
};

struct InstalledLevel {
    explicit InstalledLevel(float value) { kiv::theme::AvatarAudio::setProvider(std::make_shared<HeldLevel>(value)); }
    ~InstalledLevel() { kiv::theme::AvatarAudio::setProvider(nullptr); }
};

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
