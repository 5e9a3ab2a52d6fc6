#include "KivBrain/Assembly/ToolLearning.h"

#include "KivAutonomy/Research/AutoResearcher.h"
#include "KivAutonomy/Research/CapabilityWishlist.h"
#include "KivAutonomy/Research/ToolChainLearner.h"
#include "KivAutonomy/Research/ToolForge.h"
#include "KivAutonomy/ShutdownCoordinator.h"
#include "KivBase/KIVLog.h"
#include "KivLLM/OllamaGenerate.h"

namespace kiv::brain {

namespace {

using namespace autonomy::research;

constexpr std::string_view kLearnerSubsystem = "ToolChainLearner";
constexpr std::string_view kForgeSubsystem = "ToolForge";

constexpr int kMinChainLength = 2;
constexpr int kReplayThreshold = 2;
constexpr int kMaxChainsPerAgent = 200;
constexpr int kMaxTriggerKeywords = 10;

constexpr int kWishlistEntries = 500;
constexpr int kWishlistMessageChars = 200;
constexpr int kWishlistErrorChars = 300;
constexpr int kWishlistPrefixChars = 40;
constexpr double kWishlistDebounceSeconds = 2.0;

constexpr int kForgeModelTimeoutSeconds = 120;

ToolForgeConfiguration forgeConfiguration(const std::string& dataDirectory)
{
    return { .minRepetitions = 3,
        .patternWindowSeconds = 7 * 24 * 3600.0,
        .traceFetchLimit = 500,
        .sessionGapSeconds = 300,
        .minChainLength = 2,
        .maxChainLength = 5,
        .maxProposals = 50,
        .topPatternsPerCycle = 5,
        .minTraceEvents = 10,
        .persistFileName = "tool-forge-proposals.json",
        .skillsDirectory = dataDirectory + "/KIV/tool-forge" };
}

base::LogLevel forgeLevel(ForgeLogLevel level)
{
    switch (level) {
    case ForgeLogLevel::info:
        return base::LogLevel::info;
    case ForgeLogLevel::warn:
        return base::LogLevel::warn;
    case ForgeLogLevel::error:
        return base::LogLevel::error;
    }
    return base::LogLevel::info;
}

} // namespace

std::shared_ptr<ToolChainLearner> openToolChainLearner(const std::string& dataDirectory)
{
    LearnerConfiguration configuration(dataDirectory + "/tool-chains.json", kMinChainLength, kReplayThreshold, kMaxChainsPerAgent, kMaxTriggerKeywords,
        [](LearnerLogLevel level, std::string_view message) {
            base::KIVLog::write(level == LearnerLogLevel::error ? base::LogLevel::error : base::LogLevel::debug, message, kLearnerSubsystem);
        });
    return std::make_shared<ToolChainLearner>(std::move(configuration));
}

std::shared_ptr<CapabilityWishlist> openCapabilityWishlist(const std::string& dataDirectory, autonomy::ShutdownCoordinator& shutdown)
{
    auto wishlist = std::make_shared<CapabilityWishlist>(WishlistConfiguration(dataDirectory + "/capability-wishlist.json", kWishlistEntries,
        kWishlistMessageChars, kWishlistErrorChars, kWishlistPrefixChars, kWishlistDebounceSeconds));
    // A change still waiting for its debounce is written before the brain stops.
    shutdown.onShutdown("CapabilityWishlist", autonomy::ShutdownCoordinator::kCallbackTimeout,
        [weak = std::weak_ptr<CapabilityWishlist>(wishlist)](std::stop_token) {
            if (auto kept = weak.lock()) {
                if (auto failed = kept->flush())
                    base::KIVLog::error(*failed, "Research");
            }
        });
    return wishlist;
}

std::shared_ptr<ToolForge> openToolForge(const std::string& dataDirectory, const std::string& ollamaBaseURL, std::shared_ptr<ToolChainLearner> traces)
{
    ToolForgeCallbacks callbacks;
    callbacks.traceReader = [traces = std::move(traces)](time::TimePoint since, int limit) { return traces->recentCalls(since, limit); };
    callbacks.llm = [ollamaBaseURL](const std::string& prompt) -> std::optional<std::string> {
        llm::GenerateRequest request { .baseURL = ollamaBaseURL,
            .model = std::string(AutoResearcher::kModel),
            .prompt = prompt,
            .timeoutSeconds = kForgeModelTimeoutSeconds,
            .statusRule = llm::GenerateStatusRule::only200 };
        auto answer = llm::ollamaGenerate(request, net::FetchSession {});
        if (!answer)
            return std::nullopt;
        return std::move(*answer);
    };
    auto forge = std::make_shared<ToolForge>(forgeConfiguration(dataDirectory), dataDirectory, std::move(callbacks),
        [](ForgeLogLevel level, std::string_view message) { base::KIVLog::write(forgeLevel(level), message, kForgeSubsystem); });
    forge->restore();
    return forge;
}

} // namespace kiv::brain
