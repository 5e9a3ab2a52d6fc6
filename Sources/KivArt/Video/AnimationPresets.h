#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::art {

// The fixed ffmpeg filter chains a clip can be restyled with, each frame on
// its own.
enum class AnimationPreset { sketch, watercolor, comic, oilpaint, neon };

inline constexpr std::array<AnimationPreset, 5> kAllPresets {
    AnimationPreset::sketch, AnimationPreset::watercolor, AnimationPreset::comic, AnimationPreset::oilpaint, AnimationPreset::neon
};

std::string_view presetName(AnimationPreset preset);
std::string_view presetSummary(AnimationPreset preset);
std::string_view presetFilterChain(AnimationPreset preset);
// Exact, case-sensitive match of a name.
std::optional<AnimationPreset> presetNamed(std::string_view name);
// "sketch, watercolor, comic, oilpaint, neon".
std::string presetNameList();

} // namespace kiv::art
