#pragma once

#include "KivMemory/Army/ArmyLog.h"
#include "KivHttp/HttpClient.h"

#include <chrono>
#include <expected>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::llm {
class LLMBridgeRegistry;
}

namespace kiv::memory {

class OllamaTagsCache;

enum class ProbeOllama {
    no,
    yes,
};

// One-shot text generation for background workers that need a single
// completion: a named model on the local Ollama server first, then the
// language-model bridge. Unlike the army's own call it answers up to 2048
// tokens, takes an empty local answer as an answer, can ask the tags cache
// whether the server is up before trying it, and names its caller in its log
// lines. Never fails: the text or nothing. Stateless; calls may overlap.
class WorkerLLM {
public:
    static constexpr std::string_view kLogSubsystem = "WorkerLLM";
    static constexpr std::string_view kKeepAlive = "30m";
    static constexpr double kTemperature = 0.1;
    static constexpr int kMaxPredictedTokens = 2048;
    static constexpr int kContextTokens = 8192;
    static constexpr std::chrono::seconds kRequestTimeout { 60 };
    static constexpr std::size_t kMaxReplyBytes = 5'242'880;
    static constexpr std::string_view kJSONInstruction
        = "\n\nReturn ONLY valid JSON. No prose, no markdown fences, no explanation. JSON only.";

    struct Options {
        // The local model server, e.g. "http://127.0.0.1:11434".
        std::string ollamaBaseURL;
        // No bridge reads as a bridge without a handler.
        llm::LLMBridgeRegistry* bridge { nullptr };
        // Answers the liveness probe; without one the server counts as up.
        OllamaTagsCache* tags { nullptr };
        // While it answers true no prompt goes to the bridge.
        std::function<bool()> localOnlyMode {};
        ArmyLogSink log {};
    };

    explicit WorkerLLM(Options options);

    std::optional<std::string> generate(std::string_view prompt, const std::optional<std::string>& ollamaModel,
        const std::optional<std::string>& format, ProbeOllama probe, std::string_view workerLabel) const;

private:
    // Why the local server gave no text, and how loud the skip it causes is:
    // a server nothing answers for is the program's one outage line, so
    // each pass that meets it says so at debug only.
    struct LocalMiss {
        std::string text;
        ArmyLogLevel level { ArmyLogLevel::warn };
    };
    // The model's text, or why the local server gave none.
    std::expected<std::string, LocalMiss> ollamaGenerate(
        std::string_view model, std::string_view prompt, const std::optional<std::string>& format) const;
    std::optional<std::string> viaBridge(std::string_view prompt, const std::optional<std::string>& format, std::string_view label,
        std::optional<LocalMiss> localFailure) const;

    std::string m_baseURL;
    std::string m_generateURL;
    llm::LLMBridgeRegistry* m_bridge;
    OllamaTagsCache* m_tags;
    std::function<bool()> m_localOnlyMode;
    ArmyLog m_log;
    http::HttpClient m_client;
};

} // namespace kiv::memory
