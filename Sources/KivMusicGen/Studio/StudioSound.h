#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kiv::musicgen {

// The groovebox's six voices; the raw value is also the name shown.
enum class StudioSound { kick, sub, chord, hat, clap, perc };

inline constexpr std::array<StudioSound, 6> kAllStudioSounds { StudioSound::kick, StudioSound::sub, StudioSound::chord,
    StudioSound::hat, StudioSound::clap, StudioSound::perc };

std::string_view rawValue(StudioSound sound);
// Exact, case-sensitive match of a raw value.
std::optional<StudioSound> studioSound(std::string_view raw);
// How long one hit of the voice rings, in seconds.
double voiceLength(StudioSound sound);

} // namespace kiv::musicgen
