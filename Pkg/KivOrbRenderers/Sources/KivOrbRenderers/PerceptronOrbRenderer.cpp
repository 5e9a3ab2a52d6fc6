/*
 * Turns a voice's level and bands into one frame of depth-shaded dots on a sphere with a small
 * glow at its centre. `advance` does the work in order: it smooths the audio, moves the spin and
 * breathing phases, then rebuilds the glow discs and dots. `paint` and `figures` only read that
 * result, so a frame has to be advanced before it is painted. The renderer keeps nothing but
 * settings; all that carries over between frames lives in `DrawState`.
 */
#include "KivOrbRenderers/PerceptronOrbRenderer.h"

#include <algorithm>
#include <cmath>

namespace kiv::orbs {

PerceptronOrbRenderer::PerceptronOrbRenderer(const OrbInputs& inputs)
    : m_saturation(inputs.customSaturation)
    , m_responsiveness(inputs.setting(QStringLiteral("responsiveness"), 0.4))
    , m_particleSizeMul(inputs.setting(QStringLiteral("particleSizeMul"), 2.0))
    , m_orbRadius(inputs.optionalSetting(QStringLiteral("orbRadius")))
{
}

void PerceptronOrbRenderer::advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const
{
    auto m = std::min(size.width(), size.height());
    QPointF centre(size.width() / 2, size.height() / 2);
    auto R = m_orbRadius.value_or(0.44 * m);
    auto dt = latitude::sphereStep(state, time);
    state.step = dt;
    // Levels up to 0.06 count as silence. The level then closes a share of the gap set by the
    // step: 0.05 s covers 40 %, and the cap at 1 makes a step of 0.125 s or more land on the
    // target instead of overshooting.
    auto gated = std::max(audio.level - 0.06f, 0.0f);
    state.smoothLevel += (gated - state.smoothLevel) * static_cast<float>(std::min(dt * 8, 1.0));
    double S = state.smoothLevel;
    auto e = std::min(2.5 * S, 1.0);
    state.energy = e;

    // Slots 0 to 3 follow bass, mid, high and presence; only 0 to 2 move the surface.
    const std::array<float, 4> bands { audio.bass, audio.mid, audio.high, audio.presence };
    for (std::size_t k = 0; k < bands.size(); ++k) {
        auto target = std::max(bands[k] - 0.06f, 0.0f);
        auto& slot = state.smoothedLevels[k];
        // Bands rise about twice as fast as they fall: a step of 0.04 s reaches a higher target
        // outright but covers only 48 % of the way down.
        slot += (target - slot) * static_cast<float>(slot < target ? std::min(dt * 25, 1.0) : std::min(dt * 12, 1.0));
    }

    state.autoRotY += dt * (0.03 + 0.05 * e);
    state.breathePhase += dt * 0.8;
    auto breathing = e > 0.03 ? 0.03 * e : 0.008 * std::sin(state.breathePhase);
    state.hueShift = drag.touchHueShift;

    state.glow.clear();
    auto unit = R * (0.1 + 0.06 * e);
    auto glowHue = wrapHue(0.02 * time + drag.touchHueShift);
    // The widest, faintest disc goes first so the smaller ones build up over it: at zero energy
    // the radii run from 2 units down to 0.4 while the opacity climbs from 0.012 to 0.06.
    for (int i = 5; i >= 1; --i)
        state.glow.push_back({ centre, unit * i / 2.5, hsv(glowHue, 0.5 * m_saturation, 0.9, (0.2 + 0.5 * e) * (6 - i) / 5 * 0.3) });

    const auto& slots = state.smoothedLevels;
    std::array<double, 4> surface { latitude::gatedBand((slots[0] + slots[1] + slots[2]) / 3.0), 0, 0, 0 };
    latitude::layOut(state.layout, { centre, R, 1 + breathing, state.autoRotY + drag.rotY, 0.03 * std::sin(0.08 * foldedTime(time, kWaveCycle)) + drag.rotX, time,
                                       m_responsiveness / 0.4, surface, m_particleSizeMul });
    auto saturation = (0.65 + 0.25 * e) * m_saturation;
    state.dots.clear();
    state.dots.reserve(state.layout.size());
    for (const auto& dot : state.layout) {
        // An undisplaced dot has opacity 0.12 at z = -1 and 0.90 at z = 1; a bulge adds to both
        // brightness and opacity.
        auto q = (dot.z + 1) / 2, delta = 6 * dot.disp;
        auto hue = wrapHue(dot.band / 40.0 + 0.02 * time + drag.touchHueShift);
        auto value = std::clamp(0.8 + 0.2 * q + 0.2 * delta, 0.4, 1.0);
        auto alpha = std::clamp(0.12 + 0.78 * q + 0.3 * delta, 0.06, 1.0);
        auto diameter = std::max(dot.size * (1 + 0.15 * delta), 0.8);
        state.dots.push_back({ { dot.sx, dot.sy }, diameter / 2, hsv(hue, saturation, value, alpha) });
    }
    state.prevTime = time;
}

void PerceptronOrbRenderer::paint(QPainter& painter, const DrawState& state) const
{
    latitude::paintDiscs(painter, state.glow);
    latitude::paintDiscs(painter, state.dots);
}

QVariantMap PerceptronOrbRenderer::figures(const DrawState& state) const
{
    return { { QStringLiteral("dotCount"), static_cast<int>(state.dots.size()) }, { QStringLiteral("smoothLevel"), state.smoothLevel },
        { QStringLiteral("energy"), state.energy }, { QStringLiteral("hueShift"), state.hueShift },
        { QStringLiteral("autoRotY"), state.autoRotY }, { QStringLiteral("step"), state.step }, { QStringLiteral("prevTime"), state.prevTime } };
}

} // namespace kiv::orbs
