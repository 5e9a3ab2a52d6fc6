/*
 * Holds a fixed table of restyling presets and looks up their names, summaries and ffmpeg filter
 * chains. The enum value is the index into the table, and the name search and the name list both
 * walk kAllPresets and read names through that same table.
 */
#include "KivArtVideo/AnimationPresets.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <vector>

namespace kiv::art {

namespace {

struct PresetRow {
    std::string_view name;
    std::string_view summary;
    std::string_view filterChain;
};

// The rows must stand in the order of the AnimationPreset enum: `comic` has the value 2 and so
// reads the third row. A new preset needs an enum value, a row here and an entry in kAllPresets.
// Commas in a chain separate filters that run one after the other.
constexpr std::array<PresetRow, 5> kRows { {
    { "sketch", "Pencil-sketch look from edge detection", "edgedetect=low=0.1:high=0.4,negate" },
    { "watercolor", "Soft, posterised wash with saturated colour", "boxblur=2:1,eq=saturation=1.6,curves=preset=increase_contrast" },
    { "comic", "Hard edges + flat colour quantisation", "edgedetect=mode=colormix:high=0.4,lutyuv=y=val/64*64,eq=saturation=1.4" },
    { "oilpaint", "Painterly look from unsharp masking + warm shift",
        "unsharp=5:5:2.0:5:5:0.0,colorbalance=rm=0.1:gm=0.05:bm=-0.1,eq=saturation=1.2" },
    { "neon", "Bright edges on a dark backdrop",
        "edgedetect=mode=colormix:low=0.05:high=0.2,eq=brightness=0.1:gamma=1.6,colorbalance=rs=0.3:gs=-0.1:bs=0.4" },
} };

// There is no range check, so only declared enum values may be passed.
const PresetRow& row(AnimationPreset preset) { return kRows[static_cast<std::size_t>(preset)]; }

} // namespace

std::string_view presetName(AnimationPreset preset) { return row(preset).name; }
std::string_view presetSummary(AnimationPreset preset) { return row(preset).summary; }
std::string_view presetFilterChain(AnimationPreset preset) { return row(preset).filterChain; }

// A name with other capitals, such as "Sketch", or an empty one gives no preset.
std::optional<AnimationPreset> presetNamed(std::string_view name)
{
    for (auto preset : kAllPresets) {
        if (presetName(preset) == name)
            return preset;
    }
    return std::nullopt;
}

std::string presetNameList()
{
    std::vector<std::string_view> names;
    for (auto preset : kAllPresets)
        names.push_back(presetName(preset));
    return fmt::format("{}", fmt::join(names, ", "));
}

} // namespace kiv::art
