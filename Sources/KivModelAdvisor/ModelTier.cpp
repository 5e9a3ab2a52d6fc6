/*
 * Maps model ids and raw numbers to tiers, and tiers back to display names and ids.
 */
#include "KivModelAdvisor/ModelTier.h"

#include "KivText/Text.h"

#include <string>

namespace kiv::modeladvisor {

std::optional<ModelTier> modelTierFromRawValue(int rawValue)
{
    // Only tiers listed in `kAllModelTiers` can be found, so a new tier must be added there as
    // well as to the enum.
    for (ModelTier tier : kAllModelTiers) {
        if (static_cast<int>(tier) == rawValue)
            return tier;
    }
    return std::nullopt;
}

std::optional<ModelTier> modelTierFromModelID(std::string_view modelID)
{
    const std::string id = text::lowercased(modelID);
    // Family names are tested before "claude-code", so an id holding both, such as
    // "claude-code-opus", is Opus.
    if (id.find("opus") != std::string::npos)
        return ModelTier::opus;
    if (id.find("sonnet") != std::string::npos)
        return ModelTier::sonnet;
    if (id.find("haiku") != std::string::npos)
        return ModelTier::haiku;
    if (id == "zuraziru" || id.find("claude-code") != std::string::npos || id == "cc-bridge")
        return ModelTier::zuraziru;
    return std::nullopt;
}

std::string_view label(ModelTier tier)
{
    switch (tier) {
    case ModelTier::haiku:
        return "Haiku";
    case ModelTier::sonnet:
        return "Sonnet";
    case ModelTier::opus:
        return "Opus";
    case ModelTier::zuraziru:
        return "Zuraziru";
    }
    return "";
}

// Each id returned here maps back to the same tier through `modelTierFromModelID`; a changed id
// has to keep that property.
std::string_view canonicalModelID(ModelTier tier)
{
    switch (tier) {
    case ModelTier::haiku:
        return "claude-haiku-4-5";
    case ModelTier::sonnet:
        return "claude-sonnet-4-6";
    case ModelTier::opus:
        return "claude-opus-4-8";
    case ModelTier::zuraziru:
        return "zuraziru";
    }
    return "";
}

} // namespace kiv::modeladvisor
