#pragma once

#include "KivMemory/Army/ArmyLog.h"
#include "KivNet/SafeFetch.h"

#include <cstdint>
#include <functional>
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

// The memory workers' one completion call: a non-streaming POST /api/generate
// to the local Ollama server, and, when the caller allows it, the language
// model bridge when the server gives no usable answer. Never fails: the
// completion text or nothing. Holds no state; any number of calls may run at
// once.
class WorkerModelQuery {
public:
    static constexpr std::int64_t kMaxReplyBytes = 5'242'880;
    static constexpr double kIdleTimeout = 30;
    static constexpr double kAbsoluteTimeout = 40;
    static constexpr std::string_view kKeepAlive = "30m";
    static constexpr double kTemperature = 0.1;
    static constexpr int kMaxPredictedTokens = 512;
    static constexpr int kContextTokens = 8192;
    static constexpr std::string_view kLogSubsystem = "WorkerLLM";
    static constexpr std::string_view kNoBackendLine = "[ZuVUraz] distillation skipped: no LLM backend available";
    static constexpr std::string_view kRoutedLine = "[ZuVUraz] routed via Zuraziru (Ollama unavailable)";
    static constexpr std::string_view kLocalOnlyLine = "[ZuVUraz] bridge fallback withheld: local-only mode is on";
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
    };

    explicit WorkerModelQuery(Options options);

    // `format` is sent as the server's "format" (workers wanting JSON pass
    // "json"); on the bridge path exactly "json" adds a JSON instruction.
    std::optional<std::string> queryOllama(std::string_view model, std::string_view prompt,
        const std::optional<std::string>& format, BridgeFallback fallback) const;

private:
    std::optional<std::string> askLocalServer(std::string_view model, std::string_view prompt,
        const std::optional<std::string>& format) const;
    std::optional<std::string> askBridge(std::string_view prompt, const std::optional<std::string>& format) const;

    std::string m_generateURL;
    llm::LLMBridgeRegistry* m_bridge;
    std::function<bool()> m_localOnlyMode;
    ArmyLog m_log;
    net::FetchSession m_session;
};

} // namespace kiv::memory
