#include "KivOnboarding/SetupConciergeGate.h"

#include "KivHttp/HttpClient.h"
#include "KivOnboarding/OllamaEndpoints.h"
#include "KivText/Text.h"

#include <future>
#include <memory>
#include <thread>

namespace kiv::onboarding {

namespace {

constexpr std::string_view kEmbeddingMarker = "embed";

} // namespace

bool SetupConciergeGate::probeOllamaAndModels(const OllamaEndpoints& endpoints)
{
    // The list answered is the liveness check itself, as the brain reads it.
    auto names = endpoints.tags();
    if (!names)
        return false;
    for (const auto& name : *names)
        if (text::lowercased(name).find(kEmbeddingMarker) == std::string::npos)
            return true;
    return false;
}

// The probe owns everything it touches, so a probe that outlives the wait
// (a hanging server) may finish after its caller has gone.
bool SetupConciergeGate::shouldShowConcierge(const Options& options)
{
    auto answer = std::make_shared<std::promise<bool>>();
    auto showConcierge = answer->get_future();
    std::thread([answer, baseURL = options.baseURL, maxTagsBytes = options.maxTagsBytes] {
        http::HttpClient http;
        OllamaEndpoints endpoints({ .baseURL = baseURL, .http = http, .maxTagsBytes = maxTagsBytes });
        answer->set_value(!probeOllamaAndModels(endpoints));
    }).detach();
    if (showConcierge.wait_for(options.waitLimit) != std::future_status::ready)
        return true;
    return showConcierge.get();
}

} // namespace kiv::onboarding
