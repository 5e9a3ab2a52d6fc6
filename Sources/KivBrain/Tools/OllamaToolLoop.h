#pragma once

#include "KivBrain/Tools/ToolDispatcher.h"
#include "KivBrain/Tools/ToolLoop.h"
#include "KivBrain/WireFormats/AnthropicTypes.h"

#include "KivBase/NlohmannJson.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

class BrainLog;
class OllamaManager;

// How many local model calls of each kind are in flight across every running
// local tool loop; a kind with nothing in flight has no entry. The loops
// write a snapshot into their logs, so a slow reply can be told apart from
// one that waited behind other turns.
class OllamaTraffic {
public:
    static constexpr std::string_view chatKind = "chat";

    using Counts = std::map<std::string, std::int64_t, std::less<>>;

    OllamaTraffic() = default;
    OllamaTraffic(const OllamaTraffic&) = delete;
    OllamaTraffic& operator=(const OllamaTraffic&) = delete;

    Counts counts() const;
    void enter(std::string_view kind);
    void leave(std::string_view kind);

    // "idle" for no entries, else "kind=count" entries sorted and joined with commas.
    static std::string text(const Counts& counts);

private:
    mutable std::mutex m_mutex;
    Counts m_counts;
};

// Lets a model served by the local Ollama server call the offered tools:
// model calls and tool runs alternate until the model answers without a
// tool call, the hop limit is used up or the stop token is triggered. Every
// step is reported through the handlers; a run never fails.
struct OllamaToolLoop {
    OllamaManager& manager;
    const ToolDispatcher& dispatcher;
    int maxHops { 0 }; // the most model calls of one run; 0 or more
    BrainLog& log;
    OllamaTraffic& traffic;

    static constexpr std::string_view emptyResponseError
        = "local model returned empty response (see brain log for HTTP/parse details)";

    // `messages` are in the local chat API's shape, without the system prompt.
    BrainToolLoopUsage run(const std::string& model, const std::optional<std::string>& systemPrompt,
        std::vector<nlohmann::json> messages, const std::vector<AnthropicTool>& tools,
        const BrainToolLoopHandlers& handlers, std::optional<std::int64_t> maxTokens, std::stop_token stop = {}) const;

    // False for embedding and vision-only model families, which take no tools.
    static bool modelSupportsTools(std::string_view model);
};

} // namespace kiv::brain
