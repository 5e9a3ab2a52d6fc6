/*
 * Renders one bar of the step pattern to stereo floats, and draws new random patterns. renderBar
 * sizes the bar from the tempo, lets renderVoice add each hit onto what is already there, and runs
 * applyMaster once over the sum. A voice's sound is its waveform from sample times its envelope,
 * both computed from the time since the hit began, so hits keep no state between them. The bar's
 * two channels must have equal length, since renderVoice checks its index against the left one
 * alone.
 */
#include "KivMusicGen/Studio/StudioRender.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kiv::musicgen {

namespace {

constexpr double kRate = kStudioSampleRate;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr float kMasterCeiling = 0.78f;

double saw(double x)
{
    // Rises from -1 to just under 1 in each whole unit of x. This holds for x from 0 up, because
    // trunc rounds negative values the other way.
    return 2 * (x - std::trunc(x)) - 1;
}

// The same value for the same frame position, so every hit of a kind
// carries the same noise.
double noise(double x)
{
    double y = std::sin(12.9898 * x) * 43758.5453;
    return 2 * (y - std::floor(y)) - 1;
}

double envelope(StudioSound kind, double p, double t)
{
    switch (kind) {
    case StudioSound::kick:
        return std::exp(-8.2 * p);
    case StudioSound::sub:
        // The first factor is a short fade-in against a click: 18 * p reaches 1 at p = 1/18, which
        // is 0.04 s into the sub's 0.72 s.
        return std::min(18 * p, 1.0) * std::exp(-1.5 * p);
    case StudioSound::chord:
        return std::min(30 * p, 1.0) * std::exp(-5 * p);
    case StudioSound::hat:
        return std::exp(-38 * p);
    case StudioSound::clap:
        // The sine's sign switches the gain between 1 and 0.62 about 414 times a second (2600 /
        // 2π), which roughens the decay.
        return std::exp(-18 * p) * (std::sin(2600 * t) > 0 ? 1.0 : 0.62);
    case StudioSound::perc:
        return std::exp(-16 * p);
    }
    return 0;
}

// The swept voices multiply their frequency by t directly: the phase is
// not accumulated, which gives the kick its falling chirp.
double sample(StudioSound kind, double t, const StudioMix& mix)
{
    // Time back as a frame position, which noise takes. The different offsets added to it below
    // start each noisy voice at another place in the sequence.
    double m = t * kRate;
    switch (kind) {
    case StudioSound::kick:
        return std::sin(kTwoPi * (48 + 102 * std::exp(-22 * t)) * t) + 0.22 * std::sin(kTwoPi * 91 * t);
    case StudioSound::sub:
        return std::tanh((mix.subWeight * std::sin(kTwoPi * 43.65 * t) + 0.35 * std::sin(kTwoPi * 87.3 * t)) * (mix.drive + 1.4));
    case StudioSound::chord:
        return (0.12 + 0.18 * mix.cutoff) * (saw(164.81 * t) + saw(196.0 * t) + saw(246.94 * t));
    case StudioSound::hat:
        return 0.72 * noise(m + 17);
    case StudioSound::clap:
        return 0.64 * noise(m + 43) + 0.12 * std::sin(kTwoPi * 185 * t);
    case StudioSound::perc:
        return 0.6 * std::sin(kTwoPi * (330 + 80 * std::exp(-16 * t)) * t) + 0.2 * noise(m + 7);
    }
    return 0;
}

struct Anchors {
    std::vector<int> steps;
    double density;
};

Anchors anchors(StudioSound kind)
{
    switch (kind) {
    case StudioSound::kick:
        return { { 0, 4, 8, 12 }, 0.28 };
    case StudioSound::sub:
        return { {}, 0.34 };
    case StudioSound::chord:
        return { {}, 0.26 };
    case StudioSound::hat:
        return { {}, 0.56 };
    case StudioSound::clap:
        return { { 4, 12 }, 0.18 };
    case StudioSound::perc:
        return { {}, 0.31 };
    }
    return { {}, 0 };
}

} // namespace

std::size_t barFrames(double bpm)
{
    double bar = 60 / bpm * 4;
    // The fraction of a frame is dropped: at 124 bpm a bar is 85354.84 frames long and gets 85354.
    return static_cast<std::size_t>(kRate * bar);
}

std::size_t stepStartFrame(int step, const StudioMix& mix)
{
    double stepLength = 60 / mix.bpm * 4 * 0.0625;
    // At the default mix a step is 5334.68 frames long, so step 1 starts at 5814 with swing
    // instead of 5334. Even steps stay on the grid.
    double offset = step % 2 == 1 ? mix.swing * stepLength : 0;
    double start = std::trunc((step * stepLength + offset) * kRate);
    // Converting a negative double to an unsigned type is undefined, so a start below zero becomes
    // frame 0.
    return start > 0 ? static_cast<std::size_t>(start) : 0;
}

void renderVoice(const StudioTrack& track, const StudioMix& mix, StudioBar& bar, std::size_t start)
{
    double length = voiceLength(track.kind);
    auto count = static_cast<std::size_t>(kRate * length);
    auto q = static_cast<float>(track.pan);
    // Pan only turns the far side down: 0 leaves both gains at 1, and 0.22 gives 0.78 left and 1
    // right.
    float leftGain = std::min(1 - q, 1.0f);
    float rightGain = std::min(q + 1, 1.0f);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t k = start + i;
        // Late hits end here. At 124 bpm a sub on step 14 has about 0.24 s of its 0.72 s left in
        // the bar.
        if (k >= bar.left.size())
            return;
        double t = static_cast<double>(i) / kRate;
        double p = std::clamp(t / length, 0.0, 1.0);
        auto gain = static_cast<float>(track.level * envelope(track.kind, p, t));
        float s = static_cast<float>(sample(track.kind, t, mix)) * gain;
        bar.left[k] += leftGain * s;
        bar.right[k] += rightGain * s;
    }
}

void applyMaster(StudioBar& bar, double drive)
{
    // The added 1 keeps the signal audible at drive 0. With drive 0.56 a sample of 1.0 becomes
    // tanh(1.56) * 0.78, about 0.71.
    float g = static_cast<float>(drive) + 1;
    for (auto* channel : { &bar.left, &bar.right })
        for (float& x : *channel)
            x = std::tanh(x * g) * kMasterCeiling;
}

StudioBar renderBar(const std::vector<StudioTrack>& tracks, const StudioMix& mix)
{
    auto frames = barFrames(mix.bpm);
    StudioBar bar { std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f) };
    for (const auto& track : tracks) {
        if (track.muted)
            continue;
        for (std::size_t j = 0; j < track.steps.size(); ++j)
            if (track.steps[j])
                renderVoice(track, mix, bar, stepStartFrame(static_cast<int>(j), mix));
    }
    // Must follow the last hit: tanh is not linear, so shaping hits one by one would give another
    // sound and let their sum pass the ceiling.
    applyMaster(bar, mix.drive);
    return bar;
}

std::vector<bool> randomizedSteps(StudioSound kind, const std::function<double()>& uniform)
{
    auto [anchorSteps, density] = anchors(kind);
    std::vector<bool> steps(kStudioStepCount, false);
    for (int i = 0; i < kStudioStepCount; ++i) {
        bool anchored = std::find(anchorSteps.begin(), anchorSteps.end(), i) != anchorSteps.end();
        // An anchored step takes no draw, so a kick calls uniform 12 times and a sub 16. With a
        // seeded source this order decides the pattern.
        steps[static_cast<std::size_t>(i)] = anchored || uniform() < density;
    }
    return steps;
}

} // namespace kiv::musicgen
