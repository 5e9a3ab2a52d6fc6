#pragma once

#include "KivBrain/Models/AsyncStream.h"
#include "KivBrain/Models/ImmunePublisher.h"
#include "KivNet/SafeFetch.h"
#include "KivUserDefaults/UserDefaults.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

class BrainLog;

// The server's token counts and timings of one streamed reply; durations in
// milliseconds.
struct StreamStats {
    std::int64_t promptEvalCount { 0 };
    std::int64_t promptEvalDurationMs { 0 };
    std::int64_t evalCount { 0 };
    std::int64_t evalDurationMs { 0 };
    std::int64_t totalDurationMs { 0 };

    bool operator==(const StreamStats&) const = default;
};

using StreamStatsCallback = std::function<void(const StreamStats&)>;

struct OllamaManagerOptions {
    // Carries the list fetch, the unload, the prewarm and the chat requests.
    std::shared_ptr<const net::FetchSession> session { std::make_shared<net::FetchSession>() };
    // Where "kiv.ollama.numCtx" and "kiv.ollama.chatIdleTimeoutSec" are read.
    defaults::UserDefaults settings { defaults::UserDefaults::standard() };
    ImmunePublisher immunePublisher {};
    // The process-wide brain log when null; must outlive the manager and its streams.
    BrainLog* log { nullptr };
    // Folder of the empty-stream diagnostic frame; the data directory when empty.
    std::string diagnosticsDirectory {};
};

// The brain's client of the local Ollama server: liveness, the cached model
// list, the pinned chat model with its prewarm, and the streaming chat.
// Calls may come from any thread; the state is guarded by one mutex that is
// never held across a request.
class OllamaManager {
public:
    static constexpr std::string_view kDefaultBaseURL = "http://127.0.0.1:11434";
    static constexpr std::chrono::seconds kModelsTTL { 30 };
    static constexpr std::string_view kActiveKeepAlive = "168h";
    static constexpr std::string_view kUnloadKeepAlive = "0";
    static constexpr std::int64_t kDefaultNumCtx = 16384;
    static constexpr std::int64_t kMinNumCtx = 2048;
    static constexpr std::int64_t kMaxNumCtx = 32768;

    explicit OllamaManager(std::string baseURL = std::string(kDefaultBaseURL), OllamaManagerOptions options = {});
    OllamaManager(const OllamaManager&) = delete;
    OllamaManager& operator=(const OllamaManager&) = delete;

    const std::string& baseURL() const { return m_baseURL; }

    // True only when GET /api/tags answers 200 within 2 seconds. Logs changes.
    bool isRunning();
    // The installed models, asked of the server; empty on any failure.
    std::vector<std::string> fetchModels();
    // The installed models, from a cache that is fresh for 30 seconds.
    std::vector<std::string> models();
    // {"id", "name", "tier"} per chat model; empty when the server is down.
    std::vector<nlohmann::json> availableModelsPayload();

    static bool isEmbeddingModel(std::string_view model);
    static std::string displayName(std::string_view model);
    // "fast", "standard" or "flagship".
    static std::string tierHint(std::string_view model);
    // Model families that stream their reasoning separately.
    static bool supportsThinking(std::string_view model);

    std::optional<std::string> activeModel() const;
    bool isWarming(std::string_view model) const;
    // Pins a new chat model, unloads the previous one and waits until the
    // new one has answered one request.
    void setActiveModel(std::string_view model);
    // "168h" for the active model, else "0".
    std::string keepAliveFor(std::string_view model) const;

    // The "options" object of every chat request.
    static nlohmann::json chatOptions(std::optional<std::int64_t> maxTokens, const defaults::UserDefaults& settings);
    nlohmann::json chatOptions(std::optional<std::int64_t> maxTokens) const { return chatOptions(maxTokens, m_options.settings); }

    // Streams the reply text of one chat without tools. Never fails: every
    // failure ends the stream early and is logged. `onStats` is called at most
    // once, before the end, when the server sent its final frame.
    AsyncStream<std::string> streamChat(std::string model, const std::vector<nlohmann::json>& messages,
        const std::optional<std::string>& systemPrompt, std::optional<std::int64_t> maxTokens, StreamStatsCallback onStats = {});

private:
    BrainLog& log() const;
    void logLivenessIfChanged(bool running);
    void unloadModel(const std::string& model);
    void prewarm(const std::string& model);
    std::string url(std::string_view path) const { return m_baseURL + std::string(path); }

    const std::string m_baseURL;
    const OllamaManagerOptions m_options;

    mutable std::mutex m_mutex;
    std::vector<std::string> m_cachedModels;
    std::chrono::steady_clock::time_point m_lastModelsFetch {};
    bool m_hasFetchedModels { false };
    std::optional<bool> m_lastLoggedRunning;
    std::optional<std::string> m_activeModel;
    std::optional<std::string> m_warmingModel;
    std::uint64_t m_generation { 0 };
};

} // namespace kiv::brain
