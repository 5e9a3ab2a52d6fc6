#pragma once

#include "KivOrbRenderers/OrbFrame.h"

#include <array>

namespace kiv::orbs {

// The 40-entry band table of the ring and eye orbs: entries 0 to 3 follow
// bass, mid, high and presence; entries 4 to 39 spread the same four bands
// in runs of nine (4…12 bass, 13…21 mid, 22…30 high, 31…39 presence), so
// every part of the table moves with the voice. Each entry rises at
// `attack` and falls at `release` (fractions of the gap per second, times
// dt); a rate of 1 or more jumps to the value.
using BandTable = std::array<float, 40>;

inline int bandOfEntry(int entry)
{
    return entry < 4 ? entry : std::min((entry - 4) / 9, 3);
}

inline void smoothBandTable(BandTable& table, const AudioSample& audio, double dt, double attack, double release)
{
    const std::array<float, 4> bands { audio.bass, audio.mid, audio.high, audio.presence };
    for (int entry = 0; entry < static_cast<int>(table.size()); ++entry) {
        auto value = bands[static_cast<std::size_t>(bandOfEntry(entry))];
        auto& slot = table[static_cast<std::size_t>(entry)];
        auto rate = dt * (value > slot ? attack : release);
        slot = rate >= 1 ? value : slot + static_cast<float>(rate) * (value - slot);
    }
}

} // namespace kiv::orbs
