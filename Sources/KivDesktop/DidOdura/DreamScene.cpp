/*
 * Computes the animation's poses as plain numbers, without drawing. Random values enter only when
 * the motes are made; after that a pose depends on its arguments alone, so frames can be skipped
 * or asked for in any order.
 */
#include "KivDidOduraWorkspace/DreamScene.h"

#include <cmath>
#include <numbers>
#include <random>

namespace kiv::didodura::workspace {

namespace {

Mote::Tint tintFor(int index)
{
    // Of 64 motes, 6 are warm, 6 white, 18 cool and 34 accent.
    switch (index % 11) {
    case 0: return Mote::Tint::warm;
    case 1: return Mote::Tint::white;
    case 2:
    case 3:
    case 4: return Mote::Tint::cool;
    default: return Mote::Tint::accent;
    }
}

} // namespace

std::vector<Mote> Mote::makeField(int count)
{
    std::vector<Mote> motes;
    if (count <= 0)
        return motes;
    std::random_device seed;
    std::mt19937_64 random(seed());
    auto draw = [&](double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); };
    motes.reserve(static_cast<std::size_t>(count));
    for (int index = 0; index < count; ++index) {
        Mote mote;
        mote.anchorX = draw(0.02, 0.98);
        mote.anchorY = draw(0.04, 0.96);
        mote.radius = draw(1.5, 4.5);
        mote.alpha = draw(0.18, 0.55);
        mote.phase = draw(0, 2 * std::numbers::pi);
        mote.driftHz = draw(0.05, 0.18);
        mote.driftRange = draw(18, 64);
        mote.breathHz = draw(0.2, 0.6);
        mote.tint = tintFor(index);
        motes.push_back(mote);
    }
    return motes;
}

MoteFrame moteAt(const Mote& mote, double width, double height, double t)
{
    // Swings between 0.7 and 1. The rates act as radians per second: a driftHz of 0.1 takes about
    // 63 seconds per sway.
    double breathing = 0.85 + 0.15 * std::sin(mote.breathHz * t + 0.7 * mote.phase);
    return {
        .x = mote.anchorX * width + mote.driftRange * std::sin(mote.driftHz * t + mote.phase),
        .y = mote.anchorY * height + 0.7 * mote.driftRange * std::cos(0.83 * mote.driftHz * t + 1.31 * mote.phase),
        .radius = mote.radius * breathing,
        .opacity = mote.alpha * breathing,
    };
}

OrbFrame orbAt(double t)
{
    OrbFrame frame;
    // One breath lasts 4 seconds: at t = 1 it is 1 and the glow 1, at t = 3 it is 0 and the glow
    // 0.6.
    frame.breath = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * t / 4);
    frame.glow = 0.6 + 0.4 * frame.breath;
    frame.coreScale = 0.97 + 0.03 * frame.breath;
    // 6 degrees a second is one turn a minute, with the arcs a third of a turn apart.
    for (std::size_t i = 0; i < frame.arcStarts.size(); ++i)
        frame.arcStarts[i] = 6 * t + 120 * static_cast<double>(i);
    frame.arcOpacity = 0.4 + 0.2 * frame.breath;
    return frame;
}

} // namespace kiv::didodura::workspace
