/*
 * Drives a dot sphere from a table of shimmering band slots and colours each dot by depth, bulge
 * and surface direction. `advance` smooths the level first, because the spectrum and the energy
 * depend on it, then derives the energy that the halo, the breathing and the dot colours share.
 * The halo step also decides whether the whole frame is blended additively, a flag that `paint`
 * picks up later. All changing values live in `DrawState`, so the renderer's own settings stay
 * fixed after construction.
 */
#include "KivOrbRenderers/PerkivnOrbRenderer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace kiv::orbs {

PerkivnOrbRenderer::PerkivnOrbRenderer(const OrbInputs& inputs)
    : m_customHue(inputs.customHue)
    , m_saturation(inputs.customSaturation)
    , m_look(ParticleLook::read(inputs, 1.0))
    , m_metallic(inputs.setting(QStringLiteral("metallic"), 0.0))
    , m_iridescence(inputs.setting(QStringLiteral("iridescence"), 0.0))
{
}

// Quiet, the spectrum fades by 0.85 a frame; otherwise each slot follows
// its band with a shimmer of its own, per frame whatever the step.
void PerkivnOrbRenderer::updateSpectrum(DrawState& state, const AudioSample& audio, double time) const
{
    auto& slots = state.smoothedLevels;
    // The level tested here is the one `advance` has just smoothed, so this has to run after that
    // step. Ten quiet frames leave about a fifth of a slot's value.
    if (state.smoothLevel < 0.005f) {
        for (auto& slot : slots)
            slot *= 0.85f;
        return;
    }
    const std::array<float, 4> bands { audio.bass, audio.mid, audio.high, audio.presence };
    auto wave = foldedTime(time, kWaveCycle);
    for (int k = 0; k < static_cast<int>(slots.size()); ++k) {
        auto shimmer = static_cast<float>(std::sin(0.31 * k + wave * (1.5 + 0.08 * k)));
        // Ten slots in a row share a band, and the `min` keeps the index inside the four bands.
        // The shimmer scales the band between 0.3 and 1, so a band of 0.5 gives targets from 0.11
        // to 0.46.
        auto target = std::max(bands[static_cast<std::size_t>(std::min(k / 10, 3))] * (0.65f + 0.35f * shimmer) - 0.04f, 0.0f);
        auto& slot = slots[static_cast<std::size_t>(k)];
        slot += (target - slot) * (slot < target ? 0.9f : 0.15f);
    }
}

void PerkivnOrbRenderer::layOutHalo(DrawState& state, QPointF centre, double R, double time) const
{
    state.halo.clear();
    // Set before the early return because `paint` uses it for the dots as well: with no glow there
    // is neither a halo nor additive blending.
    state.additive = m_look.glow > 0.01;
    if (!state.additive)
        return;
    auto e = state.energy;
    auto unit = R * (0.25 + 0.15 * e) * m_look.glow;
    auto strength = std::min(0.6 * m_look.glow, 1.0) * (0.3 + 0.6 * e);
    // A custom hue holds the halo at one colour, while the dots in `colourOf` keep drifting from
    // that hue by 0.02 of a turn a second.
    auto hue = m_customHue ? wrapHue(*m_customHue) : wrapHue(0.02 * time);
    for (int i = 5; i >= 1; --i)
        state.halo.push_back({ centre, unit * i / 2.5, hsv(hue, 0.5 * m_saturation, 0.9, strength * (6 - i) / 5 * 0.5) });
}

QColor PerkivnOrbRenderer::colourOf(const latitude::SphereDot& dot, double energy, double time) const
{
    auto q = (dot.z + 1) / 2, delta = 6 * dot.disp;
    auto hue = wrapHue(m_customHue.value_or(0.0) + 0.02 * time + m_look.colorSpread * dot.band / 40);
    auto saturation = (0.65 + 0.25 * energy) * m_saturation;
    auto value = std::clamp(0.8 + 0.2 * q + 0.2 * delta, 0.4, 1.0);
    // 0 where the surface faces along positive z, rising to 1 at the edge and staying there for
    // dots turned away.
    auto rim = 1 - std::max(dot.nz, 0.0);
    if (m_iridescence > 0.001) {
        hue = wrapHue(hue + 0.35 * rim * m_iridescence);
        saturation = std::min(saturation + 0.3 * rim * m_iridescence, 1.0);
        value = std::min(value + 0.15 * rim * m_iridescence, 1.0);
    }
    if (m_metallic > 0.001) {
        // The base is held at 0 or more because a negative one with a fractional exponent would
        // give NaN. More metal sharpens the highlight: the exponent is 6 at 0.5 and 8 at 1.
        auto highlight = std::pow(std::max(0.2 * q + 0.8 * dot.nz, 0.0), 4 * m_metallic + 4);
        value = std::min(value * (1 + 0.2 * m_metallic) + 0.6 * m_metallic * highlight + 0.2 * m_metallic * rim * rim * rim, 1.0);
    }
    return hsv(hue, saturation, value, std::clamp(0.12 + 0.78 * q + 0.3 * delta, 0.06, 1.0));
}

void PerkivnOrbRenderer::advance(DrawState& state, const AudioSample& audio, QSizeF size, double time, const DragRotation& drag) const
{
    auto m = std::min(size.width(), size.height());
    QPointF centre(size.width() / 2, size.height() / 2);
    auto R = m_look.orbRadius.value_or(0.44 * m);
    auto dt = latitude::sphereStep(state, time);
    state.step = dt;
    auto gated = std::max(audio.level - 0.04f, 0.0f);
    // A rise is followed at once when the step is 1/60 s or longer, while a fall covers only 20 %
    // of the gap in 1/30 s.
    auto rate = state.smoothLevel < gated ? std::min(dt * 60, 1.0) : std::min(dt * 6, 1.0);
    state.smoothLevel += (gated - state.smoothLevel) * static_cast<float>(rate);
    double S = state.smoothLevel;
    updateSpectrum(state, audio, time);

    // The touch boost is added after the cap, so energy can reach 1.25. Touching a silent orb
    // gives 0.25, which is enough to replace the idle sine with a steady swell.
    auto e = (drag.touching ? kTouchBoost : 0.0) + std::min(3 * S, 1.0);
    state.energy = e;
    // The sphere's own spin pauses during a touch, leaving the drag rotation to turn it alone; the
    // angle is kept, so the spin resumes from where it stopped.
    if (!drag.touching)
        state.autoRotY += dt * (0.03 + 0.05 * e);
    state.breathePhase += dt * 0.8;
    state.breathing = e > 0.03 ? 0.03 * e : 0.008 * std::sin(state.breathePhase);
    layOutHalo(state, centre, R, time);

    const auto& slots = state.smoothedLevels;
    // By the grouping in `updateSpectrum`, slots 0 to 2, 6 and 9 carry bass, 15 carries mid, and
    // 20 and 28 carry high.
    std::array<double, 4> bands { latitude::gatedBand((slots[0] + slots[1] + slots[2]) / 3.0), latitude::gatedBand((slots[6] + slots[9]) / 2.0),
        latitude::gatedBand((slots[15] + slots[20]) / 2.0), latitude::gatedBand(slots[28]) };
    latitude::layOut(state.layout, { centre, R, 1 + state.breathing, state.autoRotY + drag.rotY,
                                       0.03 * std::sin(0.08 * foldedTime(time, kWaveCycle)) + drag.rotX,
                                       time, m_look.explosion / 0.4, bands, 2 * m_look.particleSize });
    state.dots.clear();
    state.dots.reserve(state.layout.size());
    for (const auto& dot : state.layout) {
        auto diameter = std::max(dot.size * (1 + 0.15 * 6 * dot.disp), 0.8);
        state.dots.push_back({ { dot.sx, dot.sy }, diameter / 2, colourOf(dot, e, time) });
    }
    state.prevTime = time;
}

void PerkivnOrbRenderer::paint(QPainter& painter, const DrawState& state) const
{
    if (state.additive)
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
    latitude::paintDiscs(painter, state.halo);
    latitude::paintDiscs(painter, state.dots);
    // The painter belongs to the caller, so additive blending must not leak into what is drawn
    // next.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

QVariantMap PerkivnOrbRenderer::figures(const DrawState& state) const
{
    return { { QStringLiteral("dotCount"), static_cast<int>(state.dots.size()) }, { QStringLiteral("smoothLevel"), state.smoothLevel },
        { QStringLiteral("energy"), state.energy }, { QStringLiteral("breathing"), state.breathing },
        { QStringLiteral("autoRotY"), state.autoRotY }, { QStringLiteral("haloCount"), static_cast<int>(state.halo.size()) },
        { QStringLiteral("step"), state.step }, { QStringLiteral("prevTime"), state.prevTime } };
}

} // namespace kiv::orbs
