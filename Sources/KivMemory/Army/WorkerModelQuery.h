#pragma once

#include "KivBase/Json.h"
#include "KivMemory/Army/ArmyLog.h"
#include "KivMemory/Army/WorkerModelChoice.h"
#include "KivNet/SafeFetch.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::llm {
class LLMBridgeRegistry;
}

namespace kiv::memory {

// Whether a worker prompt may leave the local model server for the language
// model bridge, whose handler may reach a cloud service.
enum class BridgeFallback {
    notAllowed,
    allowed,
};

// What one request to the local model server may cost.
struct ModelCallLimits {
    std::int64_t maxReplyBytes;
    double idleTimeout;
    double absoluteTimeout;
};

// Who is asking, as the fallback's lines name it: `tag` goes in square
// brackets in front of the "WorkerLLM" lines. When `requestFailurePrefix`
// is set, a failed request is warned about under `subsystem` with that
// prefix and the fetch error's description.
struct ModelCaller {
    std::string tag;
    std::string subsystem {};
    std::string requestFailurePrefix {};
};

// A non-streamed POST /api/generate.
struct GenerateRequest {
    std::string model;
    std::string prompt;
    // Sent as the server's "format"; on the bridge path exactly "json" adds
    // a JSON instruction to the prompt.
    std::optional<std::string> format {};
    // "temperature", "num_predict", "num_ctx", as the caller wants them.
    json::Value options = json::Value::object();
    std::optional<std::string> keepAlive {};
    ModelCallLimits limits;
};

// A non-streamed POST /api/chat.
struct ChatRequest {
    std::string model;
    // Objects with "role" and "content".
    json::Value messages = json::Value::array();
    json::Value options = json::Value::object();
    ModelCallLimits limits;
    // The bridge's user text when the server gives no answer.
    std::string bridgePrompt;
};

// The memory workers' and the consolidation's way to the local Ollama
// server: one non-streamed generate or chat request and, when the caller
// allows it, the language model bridge when the server gives no usable
// answer. Each call runs on the model its pass names when the server has
// it, else on the one the model choice takes in its place. Never fails: the
// model's text or nothing. Any number of calls may run at once.
class WorkerModelQuery {
public:
    static constexpr std::int64_t kMaxReplyBytes = 5'242'880;
    static constexpr double kIdleTimeout = 30;
    static constexpr double kAbsoluteTimeout = 40;
    static constexpr std::string_view kKeepAlive = "30m";
    static constexpr double kTemperature = 0.1;
    static constexpr int kMaxPredictedTokens = 512;
    static constexpr int kContextTokens = 8192;
    static constexpr std::string_view kArmyTag = "ZuVUraz";
    static constexpr std::string_view kLogSubsystem = "WorkerLLM";
    static constexpr std::string_view kJSONInstruction
        = "\n\nReturn ONLY valid JSON. No prose, no markdown fences, no explanation. JSON only.";

    struct Options {
        // The local model server, e.g. "http://127.0.0.1:11434".
        std::string ollamaBaseURL;
        // No bridge reads as a bridge without a handler.
        llm::LLMBridgeRegistry* bridge { nullptr };
        // While it answers true no prompt goes to the bridge.
        std::function<bool()> localOnlyMode {};
        ArmyLogSink log {};
        // Raised when the program stops: the request in flight ends, and no
        // later one is sent.
        std::shared_ptr<http::CancellationToken> shutdown {};
        // The installed model names; none leaves every pass on the model it names.
        WorkerModelChoice::ModelNames installedModels {};
        std::function<bool(std::string_view)> isEmbeddingModel {};
    };

    explicit WorkerModelQuery(Options options);

    // The librarian army's own call: its options and limits, its tag.
    std::optional<std::string> queryOllama(std::string_view model, std::string_view prompt,
        const std::optional<std::string>& format, BridgeFallback fallback) const;

    // The reply's "response".
    std::optional<std::string> generate(const GenerateRequest& request, const ModelCaller& caller, BridgeFallback fallback) const;
    // The reply's "message" "content".
    std::optional<std::string> chat(const ChatRequest& request, const ModelCaller& caller, BridgeFallback fallback) const;

    // Whether the program's record holds the local server away: a pass that
    // found no answer then leaves the telling to that one line.
    bool serverAway() const;

    // The one chooser of the model a pass runs on, for the passes that ask
    // the server by other means too.
    const WorkerModelChoice& modelChoice() const { return m_choice; }

    static std::string noBackendLine();
    static std::string routedLine();

private:
    enum class LocalOutcome {
        answered,
        invalidURL,
        noAnswer,
        // Nothing listens where the server should be: the outage the
        // program tells once, not each pass that meets it.
        serverAway,
        // The server answered, but with no text to use.
        answeredEmpty,
        // The quit ended the call: no fault of the server's, nothing to route around.
        endedByQuit,
        // The server lists no chat model: the model choice has said which to pull.
        noChatModel,
    };
    struct LocalReply {
        LocalOutcome outcome;
        std::string text {};
    };

    LocalReply askLocalServer(const std::string& url, const std::string& body, const ModelCallLimits& limits,
        const ModelCaller& caller, std::optional<std::string> (*answerOf)(std::string_view)) const;
    // `skipLine` is what the log says when the bridge gives nothing either.
    // What a skipped call writes, at the level its cause deserves.
    struct SkipLine {
        ArmyLogLevel level;
        std::string text;
    };
    std::optional<std::string> askBridge(std::string prompt, std::string_view tag, const SkipLine& skipLine) const;
    std::optional<std::string> afterLocal(LocalReply local, std::string bridgePrompt, const ModelCaller& caller, BridgeFallback fallback) const;

    std::string m_baseURL;
    llm::LLMBridgeRegistry* m_bridge;
    std::function<bool()> m_localOnlyMode;
    std::shared_ptr<http::CancellationToken> m_shutdown;
    ArmyLog m_log;
    WorkerModelChoice m_choice;
    net::FetchSession m_session;
};

} // namespace kiv::memory
