#pragma once

#include "KivBase/ServerOutage.h"
#include "KivBrain/Models/AsyncStream.h"
#include "KivBrain/Models/InlineToolCallParser.h"
#include "KivBrain/Models/OllamaPresence.h"
#include "KivBrain/Models/ImmunePublisher.h"
#include "KivBrain/WireFormats/AnthropicTypes.h"
#include "KivNet/SafeFetch.h"
#include "KivUserDefaults/UserDefaults.h"

#include "KivBase/NlohmannJson.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::brain {

class BrainLog;
class OllamaCapability;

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

// Receives the reply text of a streamed chat as it may be shown.
using OllamaReplyTextSink = std::function<void(std::string_view piece)>;

struct OllamaChatCallOptions {
    // Given the reply's text while it streams: the text a call of an offered
    // tool may still take is held back until the call is known, so the
    // pieces add up to the result's `text`.
    OllamaReplyTextSink onText {};
    // Requesting a stop ends the model call in flight.
    std::stop_token stop {};
};

struct OllamaManagerOptions {
    // Carries the list fetch, the unload, the prewarm and the chat requests.
    std::shared_ptr<const net::FetchSession> session { std::make_shared<net::FetchSession>() };
    // Where "kiv.ollama.numCtx" and "kiv.ollama.chatIdleTimeoutSec" are read.
    defaults::UserDefaults settings { defaults::UserDefaults::standard() };
    ImmunePublisher immunePublisher {};
    // Required; must outlive the manager and its streams.
    BrainLog* log { nullptr };
    // Folder of the empty-stream diagnostic frame; the data directory when empty.
    std::string diagnosticsDirectory {};
    // The tool capability record of each model. Required; must outlive the
    // manager.
    OllamaCapability* capabilities { nullptr };
    // Called when the server answers after it did not (or at the first
    // answer), so what chose a fallback while it was away can look again.
    std::function<void()> onServerUp {};
    // Called when the server lists other models than it listed before (one
    // removed or pulled), so what names the model a turn runs on can look again.
    std::function<void()> onModelsChanged {};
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

    // `options.log` and `options.capabilities` must be set.
    OllamaManager(std::string baseURL, OllamaManagerOptions options);
    OllamaManager(const OllamaManager&) = delete;
    OllamaManager& operator=(const OllamaManager&) = delete;

    const std::string& baseURL() const { return m_baseURL; }

    // What a turn answers when the server at `baseURL` does not answer, from
    // the start or since it stopped: where it was looked for and how to start it.
    static std::string unreachableMessage(std::string_view baseURL);
    // How the log names the server at `baseURL` and what waits for it.
    static base::ServerDescription serverDescription(std::string_view baseURL);

    // Whether Ollama answers at its address, as its presence finds (see OllamaPresence).
    bool isRunning() const { return m_presence->isRunning(); }
    // Since the last look, when what answers at the address is no Ollama:
    // the sentence naming what it is ("… what answers at 127.0.0.1:11434 is
    // not Ollama (a web page) …") and what to do.
    std::optional<std::string> notOllamaMessage() const { return m_presence->notOllamaMessage(); }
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
    // Whether `model` is the active one and its load is done: the server
    // holds it, so a turn on it needs no warm-up.
    bool isLoaded(std::string_view model) const;
    // Pins a new chat model, unloads the previous one and waits until the
    // new one has answered one request, or until `cancellation` ends the wait.
    void setActiveModel(std::string_view model, const std::shared_ptr<http::CancellationToken>& cancellation = {});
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

    using ToolCall = OllamaToolCall;

    // The whole reply of one non-streamed chat; durations in milliseconds.
    struct ChatResult {
        std::string text {};
        std::vector<ToolCall> toolCalls {};
        std::int64_t inputTokens { 0 };
        std::int64_t outputTokens { 0 };
        std::int64_t totalDurationMs { 0 };
        std::int64_t loadDurationMs { 0 };
        std::int64_t promptEvalDurationMs { 0 };
        std::int64_t evalDurationMs { 0 };
        // Set when the server answered with an error or its reply was cut:
        // what the person is told, in the server's words. `text` then holds
        // the part of the reply that came.
        std::optional<std::string> failure {};

        bool operator==(const ChatResult&) const = default;
    };

    using ReplyTextSink = OllamaReplyTextSink;
    using ChatCallOptions = OllamaChatCallOptions;

    // One streamed chat that may offer tools (in the function-definition form
    // of openAIToolDef). Never fails: every failure is logged and gives the
    // empty result.
    ChatResult chatWithTools(const std::string& model, const std::vector<nlohmann::json>& messages,
        const std::optional<std::string>& systemPrompt, const std::vector<nlohmann::json>& tools,
        std::optional<std::int64_t> maxTokens, const ChatCallOptions& call = {}) const;

    // A tool definition in the local server's function-definition form.
    static nlohmann::json openAIToolDef(const AnthropicTool& tool);

    struct ChatTimeouts {
        double idleSeconds { 0 };
        double absoluteSeconds { 0 };

        bool operator==(const ChatTimeouts&) const = default;
    };
    // The time-outs of a non-streamed chat, from "kiv.ollama.chatIdleTimeoutSec".
    static ChatTimeouts toolChatTimeouts(const defaults::UserDefaults& settings);

    // The text without its <think> reasoning blocks, trimmed.
    static std::string stripThinkBlocks(std::string_view text);

private:
    BrainLog& log() const;
    void unloadModel(const std::string& model);
    void prewarm(const std::string& model, const std::shared_ptr<http::CancellationToken>& cancellation);
    std::string url(std::string_view path) const { return m_baseURL + std::string(path); }

    OllamaCapability& capabilities() const;
    // The body of a streamed /api/chat request without tools.
    nlohmann::json chatRequestBody(const std::string& model, const std::vector<nlohmann::json>& messages,
        const std::string& keepAlive, std::optional<std::int64_t> maxTokens) const;

    // One streamed /api/chat exchange. `reply` is the streamed frames merged
    // into the shape of one whole answer: the message's content, thinking and
    // tool calls gathered, the counts of the final frame.
    struct StreamedChat {
        std::optional<std::string> transportError {};
        // What a line that is no frame of a chat reply says, in Kiv's words.
        std::optional<std::string> strayLine {};
        int status { 0 };
        // The head of the body as received, for the logs.
        std::string errorBody {};
        nlohmann::json reply {};
        // An error the server sent inside the stream.
        std::optional<std::string> streamError {};
        bool sawFinalFrame { false };
        // What answered in Ollama's place, in the sentence the person reads.
        std::optional<std::string> notOllama {};
        // After the connection broke mid-reply: whether the server still answers.
        bool serverStillAnswers { false };
    };
    // Why the exchange failed, in the server's words; nothing when it ended
    // with its final frame, or when no server answered at all.
    static std::optional<std::string> failureOf(const StreamedChat& exchange, std::string_view model);
    // The failed exchange's reply so far, for the person and the model.
    static ChatResult failedReply(const StreamedChat& exchange, std::string_view model);
    // Nothing when the body cannot be serialised. `onContent` sees each piece
    // of the message's content as it arrives.
    std::optional<StreamedChat> postStreamedChat(const nlohmann::json& body, ChatTimeouts timeouts, std::stop_token stop,
        const ReplyTextSink& onContent) const;
    // A transport failure of a chat request: an error, unless the caller
    // asked for the stop (a newer message replaced the turn), which is
    // ordinary and logged as such.
    void logTransportFailure(std::string_view where, const StreamedChat& exchange, const std::stop_token& stop) const;
    // Tools described in the system prompt, calls read back from the reply text.
    ChatResult shimmedToolChat(const std::string& model, std::vector<nlohmann::json> messages,
        const std::vector<nlohmann::json>& tools, const std::string& keepAlive, const ChatCallOptions& call) const;
    // A plain chat without tools.
    ChatResult textOnlyFallback(const std::string& model, const std::vector<nlohmann::json>& messages,
        const std::string& keepAlive, const ChatTimeouts& timeouts, const ChatCallOptions& call) const;
    static std::string toolCatalogPrompt(const std::vector<nlohmann::json>& tools);
    static std::vector<std::string> offeredToolNames(const std::vector<nlohmann::json>& tools);
    static std::int64_t replyInteger(const nlohmann::json& reply, std::string_view key);
    // The first `characters` characters of a body, or nothing when it is not UTF-8.
    static std::string bodyHead(std::string_view body, std::size_t characters);

    const std::string m_baseURL;
    const OllamaManagerOptions m_options;

    mutable std::mutex m_mutex;
    std::vector<std::string> m_cachedModels;
    std::chrono::steady_clock::time_point m_lastModelsFetch {};
    bool m_hasFetchedModels { false };
    // Shared with the streams, which tell it what they meet.
    const std::shared_ptr<OllamaPresence> m_presence;
    std::optional<std::string> m_activeModel;
    std::optional<std::string> m_warmingModel;
    std::uint64_t m_generation { 0 };
};

} // namespace kiv::brain
