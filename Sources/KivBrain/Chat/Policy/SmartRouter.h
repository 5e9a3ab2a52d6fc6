#pragma once

#include "KivBrain/Policy/ModelNames.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain::chat {

enum class RoutingTier : int {
    local = 1,
    cloud = 2,
};

struct RoutingDecision {
    RoutingTier tier { RoutingTier::local };
    std::string model;
    // The requested model exactly as it was passed in.
    std::string originalModel;
    std::string reason;

    bool operator==(const RoutingDecision&) const = default;
};

// Decides per chat message between a local and a cloud model from keyword
// rules and the installed local models. Pure functions: no state, no I/O.
class SmartRouter {
public:
    enum class QueryComplexity {
        simple,
        coding,
        reasoning,
        toolRequired,
        complex,
    };

    SmartRouter() = delete;

    // The case name, as reasons show it.
    static std::string_view complexityName(QueryComplexity complexity);

    static QueryComplexity classify(std::string_view message);

    static std::string bestLocalModel(const std::vector<std::string>& available, QueryComplexity complexity);

    // The model-name rule the agents share; see kiv::brain::isCloudModelName.
    static bool isCloudModelName(std::string_view name) { return brain::isCloudModelName(name); }

    // Who named the requested model: the turn's request, or the agent whose
    // own model it is (the request named none).
    enum class ModelSource { request, agent };

    struct RouteRequest {
        std::string_view message;
        std::string_view requestedModel;
        const std::vector<std::string>& ollamaModels;
        bool ollamaRunning { false };
        int conversationTurns { 0 };
        // An active persona demands the cloud.
        bool forceCloud { false };
        // The turn runs without a cloud key.
        bool keylessMode { false };
        ModelSource source { ModelSource::request };
    };

    static RoutingDecision route(const RouteRequest& request);
};

} // namespace kiv::brain::chat
