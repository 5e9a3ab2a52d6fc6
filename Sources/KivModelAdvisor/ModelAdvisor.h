#pragma once

#include "KivModelAdvisor/ModelTier.h"

#include <optional>
#include <string>
#include <string_view>

namespace kiv::modeladvisor {

struct ModelRecommendation {
    enum class Decision {
        stay,
        upgrade,
        downgrade,
    };

    Decision decision { Decision::stay };
    std::string currentModelID;
    std::string suggestedModelID;
    std::optional<ModelTier> currentTier;
    ModelTier suggestedTier { ModelTier::sonnet };
    std::string reason;
    // Output price of the suggested tier over that of the current one; absent
    // for stay and whenever either price is zero.
    std::optional<double> costRatio;

    bool operator==(const ModelRecommendation&) const = default;
};

// "stay", "upgrade" or "downgrade".
std::string_view decisionText(ModelRecommendation::Decision decision);
std::optional<ModelRecommendation::Decision> decisionFromText(std::string_view text);

// What the caller spent today, and on which model; the advisor reads no usage
// store itself.
struct ModelSpendSnapshot {
    double dailyUSD { 0 };
    std::string modelID;

    bool operator==(const ModelSpendSnapshot&) const = default;
};

// A keyword heuristic over fixed phrase lists and a fixed price table: no
// model call, no input or output, no state.
class ModelAdvisor {
public:
    ModelAdvisor() = delete;

    static ModelRecommendation evaluate(
        std::string_view task, std::string_view currentModelID, const std::optional<ModelSpendSnapshot>& spend);
};

} // namespace kiv::modeladvisor
