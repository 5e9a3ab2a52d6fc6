/*
 * Builds step patterns from lists of step numbers, and from them the starting kit.
 */
#include "KivMusicGen/Studio/StudioTrack.h"

namespace kiv::musicgen {

std::vector<bool> StudioTrack::pattern(std::initializer_list<int> onSteps)
{
    std::vector<bool> steps(kStudioStepCount, false);
    // Numbers outside 0 to 15 are skipped and repeats change nothing: { 4, 4, 16 } turns on step 4
    // alone.
    for (int step : onSteps)
        if (step >= 0 && step < kStudioStepCount)
            steps[static_cast<std::size_t>(step)] = true;
    return steps;
}

std::vector<StudioTrack> StudioTrack::factoryPattern()
{
    auto track = [](const char* name, StudioSound kind, StudioColor color, double level, double pan, std::initializer_list<int> on) {
        // The values follow the order of StudioTrack's fields. Level and pan are both doubles, so
        // swapping them would still compile. The random id takes part in ==, so tracks of two kits
        // differ even with the same steps.
        return StudioTrack { Uuid::random(), name, kind, color, level, pan, false, pattern(on) };
    };
    return {
        track("Kick", StudioSound::kick, StudioColor::red, 0.96, 0, { 0, 4, 8, 12 }),
        track("Sub Bass", StudioSound::sub, StudioColor::mint, 0.86, 0, { 0, 3, 6, 10, 14 }),
        track("Stabs", StudioSound::chord, StudioColor::orange, 0.44, -0.16, { 2, 6, 10, 15 }),
        track("Hats", StudioSound::hat, StudioColor::cyan, 0.33, 0.22, { 2, 4, 6, 8, 10, 12, 14 }),
        track("Clap", StudioSound::clap, StudioColor::purple, 0.48, 0, { 4, 12 }),
        track("Perc", StudioSound::perc, StudioColor::yellow, 0.35, -0.28, { 1, 7, 11, 13 }),
    };
}

} // namespace kiv::musicgen
