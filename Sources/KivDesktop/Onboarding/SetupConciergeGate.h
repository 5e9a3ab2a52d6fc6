#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace kiv::onboarding {

class OllamaEndpoints;

// Whether a first launch needs the setup concierge: it is skipped only when
// the local Ollama server already runs and holds a chat model.
class SetupConciergeGate {
public:
    static constexpr std::chrono::milliseconds kWaitLimit { 2000 };

    struct Options {
        // The local server's base URL, for example "http://127.0.0.1:11434".
        std::string baseURL;
        // The largest model list read; a longer one counts as no model.
        std::size_t maxTagsBytes;
        std::chrono::milliseconds waitLimit { kWaitLimit };
    };

    // Blocks for at most the wait limit while the probe runs on a thread of
    // its own; no answer by then means the concierge shows.
    static bool shouldShowConcierge(const Options& options);

    // Liveness answered 200, then a model list with a name that is not an
    // embedding model.
    static bool probeOllamaAndModels(const OllamaEndpoints& endpoints);
};

} // namespace kiv::onboarding
