#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivBrain/Routes/GatewayServices.h"
#include "KivBrain/Routes/BrainRoutes.h"
#include "KivText/PercentEncoding.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

// The caller ids allowed to see the "claudeCode" feature.
const std::vector<std::string>& claudeCodeCallerAllowList();

struct FeatureInputs {
    bool foremanInstalled { false };
    bool codingAgentBinaryResolves { false };
    bool vantiroAvailable { false };
    bool musicEngineInstalled { false };
    bool musicAPIKeyAvailable { false };
    std::optional<std::string> ffmpegBinary {};
    int harnessHealthyWorkers { 0 };
    bool ccLiveAvailable { false };
    std::optional<std::string> callerAgentID {}; // already percent-decoded
};

// The feature flags, in their fixed order, each present only when it holds.
std::vector<std::string> featureFlags(const FeatureInputs& inputs);

// The complete 200 answer of GET /v1/health.
ResponseBytes healthResponse(const std::vector<std::string>& features, const std::vector<LocalModelInfo>& availableLocalModels,
    bool walkieTalkieVisible, std::string_view latestZuZCursor);

// The program's version text, trimmed; "0.0.1" when there is none.
std::string currentBundleVersion();

// What the health route reads, besides its own sources: the ffmpeg route's
// resolver (asked when the sources give no binary), the desktop's walkie-talkie
// state and whether a foreman is installed.
struct HealthRouteServices {
    const HealthSources& sources;
    const OptionalTextResolver& ffmpegBinaryResolver;
    const DesktopModeBridge* desktopMode { nullptr };
    bool foremanInstalled { false };
};

// Gathers the health inputs from the services and answers.
ResponseBytes healthRouteResponse(const RouteRequest& request, const HealthRouteServices& services);

using text::percentDecode;
using text::percentDecodedOrRaw;

} // namespace kiv::brain
