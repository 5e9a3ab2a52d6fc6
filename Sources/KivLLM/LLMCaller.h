#pragma once

#include "KivLLM/LLMBridgeRegistry.h"
#include "KivNet/SafeFetch.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::usage {
class TokenTracker;
class UsageStore;
}

namespace kiv::llm {

// One non-streaming completion from whichever provider answers first: the
// local Ollama server, the bridge's handler, the cloud Messages API, then an
// OpenAI-style chat-completions API. Never fails: the empty text means that
// nothing answered. Holds no state between calls, so calls may overlap.
class LLMCaller {
public:
    static constexpr std::string_view defaultOllamaBaseURL = "http://127.0.0.1:11434";
    static const std::vector<std::string>& defaultPreferredModels();
    static constexpr std::int64_t maxResponseSize = 10'485'760;
    static constexpr std::int64_t maxModelListSize = 1'048'576;
    static constexpr std::string_view finalLocalFallbackModel = "qwen2.5:7b";
    static constexpr std::string_view defaultAnthropicModel = "claude-sonnet-4-6";
    static constexpr std::string_view defaultOpenAIModel = "gpt-4o-mini";
    static constexpr std::size_t localPromptCharacters = 16'000;
    static constexpr std::size_t cloudPromptCharacters = 32'000;

    // A key that is present but empty counts as no key.
    struct APIKeys {
        std::optional<std::string> anthropic;
        std::optional<std::string> openai;
        bool hasAnthropic() const { return anthropic && !anthropic->empty(); }
        bool hasOpenAI() const { return openai && !openai->empty(); }
    };

    struct Request {
        std::string system;
        std::string user;
        std::optional<std::string> model;
        APIKeys keys;
        int maxTokens { 1024 };
        int timeoutSeconds { 60 };
        std::string ollamaBaseURL { defaultOllamaBaseURL };
        std::string source;
        bool preferLocal { false };
    };

    struct Services {
        // Scheme and host of each cloud API; the fixed paths are appended.
        std::string anthropicBaseURL { "https://api.anthropic.com" };
        std::string openAIBaseURL { "https://api.openai.com" };
        net::FetchSession session;
        // The completion handler tried after the local server; none: skipped.
        const LLMBridgeRegistry* bridge { nullptr };
        // Where answered cloud calls are priced and written; none: not recorded.
        usage::UsageStore* usage { nullptr };
        // Where their tokens are counted; none: not counted.
        usage::TokenTracker* tokens { nullptr };
        // Decides whether a named model is a cloud one; without it every name is local.
        std::function<bool(std::string_view name)> isCloudModelName;
    };

    explicit LLMCaller(Services services);

    std::string call(const Request& request) const;

    std::optional<std::string> pickModel(std::string_view ollamaBaseURL, const std::vector<std::string>& preferred) const;
    std::vector<std::string> listOllamaModels(std::string_view baseURL) const;
    std::string callOllama(const std::string& system, const std::string& user, const std::string& model, int timeoutSeconds,
        std::string_view baseURL) const;
    std::string callAnthropic(const std::string& system, const std::string& user, const std::string& apiKey,
        const std::optional<std::string>& model, int maxTokens, int timeoutSeconds, std::string_view source) const;
    std::string callOpenAI(const std::string& system, const std::string& user, const std::string& apiKey,
        const std::optional<std::string>& model, int timeoutSeconds, std::string_view source) const;

private:
    enum class CloudProvider { anthropic, openAI, none };
    CloudProvider cloudProviderOf(const std::string& model) const;
    std::string tryBridge(const Request& request) const;
    std::string fallbackChain(const Request& request) const;
    void record(std::string_view source, std::string_view model, std::int64_t input, std::int64_t output) const;

    Services m_services;
};

} // namespace kiv::llm
