#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace kiv::modeladvisor {

// Tiers order by their raw values: haiku < sonnet < opus < zuraziru.
enum class ModelTier : int {
    haiku = 0,
    sonnet = 1,
    opus = 2,
    zuraziru = 3,
};

inline constexpr std::array<ModelTier, 4> kAllModelTiers {
    ModelTier::haiku, ModelTier::sonnet, ModelTier::opus, ModelTier::zuraziru
};

// Nothing for a raw value outside 0...3.
std::optional<ModelTier> modelTierFromRawValue(int rawValue);

// Matches case-insensitively, first rule wins: "opus", "sonnet", "haiku"
// anywhere in the id; exactly "zuraziru"; "claude-code" anywhere; exactly
// "cc-bridge". Nothing for any other id.
std::optional<ModelTier> modelTierFromModelID(std::string_view modelID);

std::string_view label(ModelTier tier);
std::string_view canonicalModelID(ModelTier tier);

} // namespace kiv::modeladvisor
