/*
 * Asks completion providers in turn and returns the reply text. An optional local-first pass comes
 * first, then the provider of the named model, then a fixed fallback chain. An empty reply from
 * the local server or the bridge moves on to the next step, while the result of a cloud call is
 * final even when empty. Each provider method builds a JSON body, fetches under size and time
 * limits and reads the text at one fixed path; the cloud ones also record token usage.
 */
#include "KivLLM/LLMCaller.h"

#include "KivText/Text.h"
#include "KivUsage/PaidCallRecorder.h"
#include "KivUsage/UsageStore.h"

#include "KivBase/NlohmannJson.h"

#include <algorithm>
#include <array>
#include <variant>

namespace kiv::llm {

namespace {

// Listing can run twice in one call(), before the local-first attempt and again in the fallback
// chain, so its limits are short and independent of the request's timeout.
constexpr double kListIdleSeconds = 5;
constexpr double kListDeadlineSeconds = 10;
// Added to the request's timeout to form the overall deadline: a timeout of 60 gives an idle limit
// of 60 seconds and a deadline of 65.
constexpr int kDeadlineSlackSeconds = 5;
constexpr std::string_view kDefaultModelName = "default";
constexpr std::string_view kAnthropicVersion = "2023-06-01";

// An absent, empty or "default" name makes call() skip the provider choice and go straight to the
// fallback chain.
bool isNamedModel(const std::optional<std::string>& model)
{
    return model && !model->empty() && *model != kDefaultModelName;
}

std::string dumped(const nlohmann::json& value)
{
    // With the default error handler dump() throws on invalid UTF-8; here bad bytes in a prompt
    // become replacement characters and the request still goes out.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The text at a path of object keys and array indices, or empty.
std::string textAt(const nlohmann::json& root, std::initializer_list<std::variant<std::string_view, std::size_t>> path)
{
    // A missing key, a short array or a node of the wrong type ends the walk with the empty text.
    // The path "content", 0, "text" over {"content":[{"text":"Hi"}]} gives "Hi"; over
    // {"content":[]} it stops at the index, since size 0 <= 0.
    const nlohmann::json* node = &root;
    for (const auto& step : path) {
        if (const auto* key = std::get_if<std::string_view>(&step)) {
            if (!node->is_object())
                return {};
            auto found = node->find(*key);
            if (found == node->end())
                return {};
            node = &*found;
            continue;
        }
        auto index = std::get<std::size_t>(step);
        if (!node->is_array() || node->size() <= index)
            return {};
        node = &(*node)[index];
    }
    return node->is_string() ? node->get<std::string>() : std::string();
}

nlohmann::json parsedOrNull(std::string_view body)
{
    // The last argument turns exceptions off: malformed input gives a discarded value, which is
    // neither object, array nor string, so textAt() answers with the empty text.
    return nlohmann::json::parse(body, nullptr, false);
}

} // namespace

const std::vector<std::string>& LLMCaller::defaultPreferredModels()
{
    static const std::vector<std::string> models { "gemma4:e4b", "gemma4:26b", "qwen3.5", "qwen2.5:14b", "qwen2.5:7b", "llama3.3:70b",
        "llama3.1:8b", "mistral:7b", "llama3.2:3b" };
    return models;
}

LLMCaller::LLMCaller(Services services)
    : m_services(std::move(services))
{
}

LLMCaller::CloudProvider LLMCaller::cloudProviderOf(const std::string& model) const
{
    auto lowered = text::lowercased(model);
    // This check comes before the name matching, so a name containing "gpt" is still treated as
    // local unless isCloudModelName accepts it.
    if (!m_services.isCloudModelName || !m_services.isCloudModelName(lowered))
        return CloudProvider::none;
    if (text::containsAny(lowered, { "claude", "anthropic" }))
        return CloudProvider::anthropic;
    if (text::containsAny(lowered, { "gpt", "o1", "o3", "o4" }))
        return CloudProvider::openAI;
    // A cloud name of neither family is handled like a local one, so call() sends it to the Ollama
    // server.
    return CloudProvider::none;
}

std::string LLMCaller::call(const Request& request) const
{
    // This pass ignores request.model. When pickModel() finds nothing, no completion is sent to
    // the local server and the bridge is asked at once.
    if (request.preferLocal) {
        if (auto picked = pickModel(request.ollamaBaseURL, defaultPreferredModels())) {
            auto reply = callOllama(request.system, request.user, *picked, request.timeoutSeconds, request.ollamaBaseURL);
            if (!reply.empty())
                return reply;
        }
        auto bridged = tryBridge(request);
        if (!bridged.empty())
            return bridged;
    }
    if (isNamedModel(request.model)) {
        const auto& model = *request.model;
        switch (cloudProviderOf(model)) {
        case CloudProvider::anthropic:
            if (request.keys.hasAnthropic())
                return callAnthropic(request.system, request.user, *request.keys.anthropic, model, request.maxTokens,
                    request.timeoutSeconds, request.source);
            // Without a key for its provider the named model is not called there; control drops to
            // the fallback chain, which may still use the other provider's key.
            break;
        case CloudProvider::openAI:
            if (request.keys.hasOpenAI())
                return callOpenAI(request.system, request.user, *request.keys.openai, model, request.timeoutSeconds, request.source);
            break;
        case CloudProvider::none: {
            auto reply = callOllama(request.system, request.user, model, request.timeoutSeconds, request.ollamaBaseURL);
            if (!reply.empty())
                return reply;
            break;
        }
        }
    }
    return fallbackChain(request);
}

std::string LLMCaller::fallbackChain(const Request& request) const
{
    auto picked = pickModel(request.ollamaBaseURL, defaultPreferredModels());
    // A model in the request wins over the picked one. With neither, for instance when the list
    // cannot be fetched or holds only embedding models, "qwen2.5:7b" is tried.
    std::string localModel = request.model ? *request.model : picked.value_or(std::string(finalLocalFallbackModel));
    auto reply = callOllama(request.system, request.user, localModel, request.timeoutSeconds, request.ollamaBaseURL);
    if (!reply.empty())
        return reply;
    auto bridged = tryBridge(request);
    if (!bridged.empty())
        return bridged;
    // No model is passed to either cloud call here, so each uses its own default, whatever the
    // request names.
    if (request.keys.hasAnthropic())
        return callAnthropic(request.system, request.user, *request.keys.anthropic, std::nullopt, request.maxTokens, request.timeoutSeconds,
            request.source);
    if (request.keys.hasOpenAI())
        return callOpenAI(request.system, request.user, *request.keys.openai, std::nullopt, request.timeoutSeconds, request.source);
    return {};
}

std::string LLMCaller::tryBridge(const Request& request) const
{
    if (!m_services.bridge)
        return {};
    // The request's timeout is not handed on, so this step lasts as long as the handler takes.
    // Nothing becomes the empty text, the sign for "no answer" that callers test.
    return m_services.bridge->tryBridge(request.system, request.user).value_or(std::string());
}

std::vector<std::string> LLMCaller::listOllamaModels(std::string_view baseURL) const
{
    auto fetched = net::safefetch::json(std::string(baseURL) + "/api/tags", "GET", std::nullopt, {}, std::nullopt, maxModelListSize,
        kListIdleSeconds, kListDeadlineSeconds, m_services.session);
    // An unreachable server and one without models look the same to callers: an empty list.
    if (!fetched || !fetched->is_object())
        return {};
    auto models = fetched->find("models");
    if (models == fetched->end() || !models->is_array())
        return {};
    std::vector<std::string> names;
    for (const auto& model : *models) {
        // An entry that is not an object discards the whole list, while an object without a string
        // name is merely skipped.
        if (!model.is_object())
            return {};
        auto name = model.find("name");
        if (name != model.end() && name->is_string())
            names.push_back(name->get<std::string>());
    }
    return names;
}

std::optional<std::string> LLMCaller::pickModel(std::string_view ollamaBaseURL, const std::vector<std::string>& preferred) const
{
    auto installed = listOllamaModels(ollamaBaseURL);
    // Runs parallel to the installed names, so one index serves both lists: matching uses the
    // lowered name, the result keeps the server's spelling.
    std::vector<std::string> lowered;
    lowered.reserve(installed.size());
    for (const auto& name : installed)
        lowered.push_back(text::lowercased(name));
    // The order of the preferred list decides, not the server's: with "mistral:7b" listed before
    // "qwen2.5:7b", the latter is still picked from the default list. The whole name must match,
    // tag included.
    for (const auto& wanted : preferred) {
        if (std::ranges::find(lowered, text::lowercased(wanted)) != lowered.end())
            return wanted;
    }
    // Embedding models do not write text, so names that suggest one are passed over:
    // "nomic-embed-text" followed by "phi3:mini" gives "phi3:mini".
    for (std::size_t index = 0; index < installed.size(); ++index) {
        if (!text::containsAny(lowered[index], { "embed", "nomic" }))
            return installed[index];
    }
    return std::nullopt;
}

std::string LLMCaller::callOllama(
    const std::string& system, const std::string& user, const std::string& model, int timeoutSeconds, std::string_view baseURL) const
{
    // Only the user prompt is cut to the character limit; the system prompt goes out whole. With
    // streaming off the server answers with a single JSON document, which the fetch below can
    // parse in one go.
    nlohmann::json body { { "model", model }, { "system", system }, { "prompt", text::characterPrefix(user, localPromptCharacters) },
        { "stream", false } };
    auto fetched = net::safefetch::json(std::string(baseURL) + "/api/generate", "POST", dumped(body),
        { { "Content-Type", "application/json" } }, std::nullopt, maxResponseSize, timeoutSeconds, timeoutSeconds + kDeadlineSlackSeconds,
        m_services.session);
    if (!fetched)
        return {};
    return textAt(*fetched, { std::string_view("response") });
}

std::string LLMCaller::callAnthropic(const std::string& system, const std::string& user, const std::string& apiKey,
    const std::optional<std::string>& model, int maxTokens, int timeoutSeconds, std::string_view source) const
{
    std::string chosen = model.value_or(std::string(defaultAnthropicModel));
    nlohmann::json body { { "model", chosen }, { "max_tokens", maxTokens }, { "system", system },
        { "messages", nlohmann::json::array({ { { "role", "user" }, { "content", text::characterPrefix(user, cloudPromptCharacters) } } }) } };
    net::HeaderMap headers { { "x-api-key", apiKey }, { "anthropic-version", std::string(kAnthropicVersion) },
        { "Content-Type", "application/json" } };
    // Fetched as raw text because the body is read twice, once for the token counts and once for
    // the reply.
    auto fetched = net::safefetch::data(m_services.anthropicBaseURL + "/v1/messages", "POST", dumped(body), headers, std::nullopt,
        maxResponseSize, timeoutSeconds, timeoutSeconds + kDeadlineSlackSeconds, m_services.session);
    if (!fetched)
        return {};
    auto counts = usage::PaidCallRecorder::parseAnthropicUsage(*fetched);
    // Recorded before the text is extracted, so an answered call is counted even when it yields no
    // usable text. The model noted is the one actually sent, default included.
    record(source, chosen, counts.input, counts.output);
    return textAt(parsedOrNull(*fetched), { std::string_view("content"), std::size_t { 0 }, std::string_view("text") });
}

std::string LLMCaller::callOpenAI(const std::string& system, const std::string& user, const std::string& apiKey,
    const std::optional<std::string>& model, int timeoutSeconds, std::string_view source) const
{
    std::string chosen = model.value_or(std::string(defaultOpenAIModel));
    // Here the system prompt travels as the first message, where the Anthropic body has a separate
    // field for it.
    nlohmann::json body { { "model", chosen },
        { "messages",
            nlohmann::json::array({ { { "role", "system" }, { "content", system } },
                { { "role", "user" }, { "content", text::characterPrefix(user, cloudPromptCharacters) } } }) } };
    auto fetched = net::safefetch::data(m_services.openAIBaseURL + "/v1/chat/completions", "POST", dumped(body),
        { { "Content-Type", "application/json" } }, apiKey, maxResponseSize, timeoutSeconds, timeoutSeconds + kDeadlineSlackSeconds,
        m_services.session);
    if (!fetched)
        return {};
    auto counts = usage::PaidCallRecorder::parseOpenAIUsage(*fetched);
    record(source, chosen, counts.input, counts.output);
    // Only the first choice is read; a body without one gives the empty text, after its usage has
    // been recorded.
    return textAt(parsedOrNull(*fetched),
        { std::string_view("choices"), std::size_t { 0 }, std::string_view("message"), std::string_view("content") });
}

void LLMCaller::record(std::string_view source, std::string_view model, std::int64_t input, std::int64_t output) const
{
    // The two sinks are independent: either may be null, and the other still gets its counts.
    if (m_services.usage)
        usage::PaidCallRecorder::record(*m_services.usage, source, model, input, output, std::nullopt, std::nullopt);
    if (m_services.tokens)
        usage::PaidCallRecorder::countTokens(*m_services.tokens, {}, model, input, output);
}

} // namespace kiv::llm
