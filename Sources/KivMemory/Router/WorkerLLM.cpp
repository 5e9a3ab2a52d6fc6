#include "KivMemory/Router/WorkerLLM.h"

#include "KivBase/Json.h"
#include "KivLLM/LLMBridgeRegistry.h"
#include "KivText/LogText.h"
#include "KivMemory/Vector/OllamaTagsCache.h"

#include <fmt/format.h>

namespace kiv::memory {

namespace {

// The server's own error text goes into a log line; an error body can be
// as long as any reply.
constexpr std::size_t kLoggedErrorBytes = 300;

} // namespace

WorkerLLM::WorkerLLM(Options options)
    : m_generateURL(options.ollamaBaseURL + "/api/generate")
    , m_bridge(options.bridge)
    , m_tags(options.tags)
    , m_localOnlyMode(std::move(options.localOnlyMode))
    , m_log(std::move(options.log))
{
}

std::optional<std::string> WorkerLLM::generate(std::string_view prompt, const std::optional<std::string>& ollamaModel,
    const std::optional<std::string>& format, ProbeOllama probe, std::string_view workerLabel) const
{
    if (!ollamaModel)
        return viaBridge(prompt, format, workerLabel, std::nullopt);
    if (probe == ProbeOllama::yes && m_tags && !m_tags->isAlive())
        return viaBridge(prompt, format, workerLabel, "the local model server does not answer");
    auto answer = ollamaGenerate(*ollamaModel, prompt, format);
    if (answer)
        return std::move(*answer);
    return viaBridge(prompt, format, workerLabel, std::move(answer.error()));
}

std::expected<std::string, std::string> WorkerLLM::ollamaGenerate(
    std::string_view model, std::string_view prompt, const std::optional<std::string>& format) const
{
    json::Value body = { { "model", model }, { "prompt", prompt }, { "stream", false }, { "keep_alive", kKeepAlive },
        { "options", { { "temperature", kTemperature }, { "num_predict", kMaxPredictedTokens }, { "num_ctx", kContextTokens } } } };
    if (format)
        body["format"] = *format;
    http::HttpRequest request { "POST", m_generateURL, {}, json::dump(body) };
    request.headers.set("Content-Type", "application/json");
    http::RequestOptions options;
    options.idleTimeout = kRequestTimeout;
    options.absoluteTimeout = kRequestTimeout;
    options.maxBodyBytes = kMaxReplyBytes;
    auto reply = m_client.sendReadingRefusals(request, options);
    if (!reply)
        return std::unexpected(fmt::format("the local model {} could not be reached: {}", model, reply.error().message));
    auto parsed = json::parse(reply->body);
    if (reply->status != 200) {
        auto said = parsed ? json::stringIfPresent(*parsed, "error") : std::nullopt;
        return std::unexpected(
            fmt::format("the local model {} answered HTTP {}{}", model, reply->status, said ? ": " + text::boundedForLog(*said, kLoggedErrorBytes) : ""));
    }
    auto text = parsed ? json::stringIfPresent(*parsed, "response") : std::nullopt;
    if (!text)
        return std::unexpected(fmt::format("the local model {} answered without a response text", model));
    return std::move(*text);
}

std::optional<std::string> WorkerLLM::viaBridge(
    std::string_view prompt, const std::optional<std::string>& format, std::string_view label, std::optional<std::string> localFailure) const
{
    // The line keeps its fixed start, which the activity views match, and
    // says what the local server did, so no one reads it as "offline" while
    // the server answered.
    std::string skipped = "distillation skipped: no LLM backend available";
    if (localFailure)
        skipped += " (" + *localFailure + ")";
    bool withheld = m_localOnlyMode && m_localOnlyMode();
    if (withheld || !m_bridge || !m_bridge->isAvailable()) {
        m_log.warn(label, skipped);
        return std::nullopt;
    }
    std::string bridgePrompt(prompt);
    if (format && *format == "json")
        bridgePrompt += kJSONInstruction;
    auto answer = m_bridge->tryBridge("", bridgePrompt);
    if (!answer) {
        m_log.warn(label, skipped);
        return std::nullopt;
    }
    m_log.info(label, "routed via Zuraziru (Ollama unavailable)");
    return answer;
}

} // namespace kiv::memory
