#pragma once

#include "KivBase/Uuid.h"
#include "KivMusicGen/Studio/StudioSound.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace kiv::musicgen {

inline constexpr int kStudioStepCount = 16;

// The display colours of the tracks, the platform's named system colours.
enum class StudioColor { red, mint, orange, cyan, purple, yellow };

// One row of the pattern.
struct StudioTrack {
    Uuid id;
    std::string name;
    StudioSound kind;
    StudioColor color;
    // The voice's gain, 0 to 1.
    double level;
    // -1 (left) to +1 (right).
    double pan;
    bool muted;
    // One per sixteenth note.
    std::vector<bool> steps;

    friend bool operator==(const StudioTrack&, const StudioTrack&) = default;

    // 16 steps, on exactly at `onSteps`.
    static std::vector<bool> pattern(std::initializer_list<int> onSteps);
    // The six-track house kit, each track with a fresh id.
    static std::vector<StudioTrack> factoryPattern();
};

} // namespace kiv::musicgen
