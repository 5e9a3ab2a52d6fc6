#pragma once

#include "KivMusicGen/Studio/StudioTrack.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace kiv::musicgen {

inline constexpr int kStudioSampleRate = 44100;

// The sound parameters a render reads, as the studio holds them when it
// renders.
struct StudioMix {
    double bpm { 124.0 };
    // Delay of the odd steps as a fraction of one step.
    double swing { 0.09 };
    double drive { 0.56 };
    double subWeight { 0.86 };
    double cutoff { 0.42 };
};

// One bar of stereo audio at 44,100 Hz.
struct StudioBar {
    std::vector<float> left;
    std::vector<float> right;

    std::size_t frames() const { return left.size(); }
};

// Frames in one bar of four beats at `bpm`.
std::size_t barFrames(double bpm);
// The frame at which step `step` of the bar starts, swing included.
std::size_t stepStartFrame(int step, const StudioMix& mix);

// Adds one hit of the track's voice from frame `start`; the hit is cut at
// the end of the bar and nothing wraps round.
void renderVoice(const StudioTrack& track, const StudioMix& mix, StudioBar& bar, std::size_t start);
// The only limiting: every sample through tanh with the drive's gain, at 0.78.
void applyMaster(StudioBar& bar, double drive);
// Every on-step of every unmuted track, then the master stage.
StudioBar renderBar(const std::vector<StudioTrack>& tracks, const StudioMix& mix);

// New steps for a track of `kind`: its anchor steps on, each other step on
// when a draw of `uniform` (0 to 1) falls below the kind's density.
std::vector<bool> randomizedSteps(StudioSound kind, const std::function<double()>& uniform);

} // namespace kiv::musicgen
