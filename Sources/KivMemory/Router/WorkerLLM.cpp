#include "KivMemory/Router/WorkerLLM.h"

#include "KivBase/Json.h"
#include "KivLLM/LLMBridgeRegistry.h"
#include "KivMemory/Vector/OllamaTagsCache.h"

#include <fmt/format.h>

namespace kiv::memory {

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
        return viaBridge(prompt, format, workerLabel);
    if (probe == ProbeOllama::yes && m_tags && !m_tags->isAlive())
        return viaBridge(prompt, format, workerLabel);
    if (auto answer = ollamaGenerate(*ollamaModel, prompt, format))
        return answer;
    return viaBridge(prompt, format, workerLabel);
}

std::optional<std::string> WorkerLLM::ollamaGenerate(std::string_view model, std::string_view prompt, const std::optional<std::string>& format) const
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
    auto reply = m_client.send(request, options);
    if (!reply || reply->status != 200)
        return std::nullopt;
    auto parsed = json::parse(reply->body);
    return parsed ? json::stringIfPresent(*parsed, "response") : std::nullopt;
}

std::optional<std::string> WorkerLLM::viaBridge(std::string_view prompt, const std::optional<std::string>& format, std::string_view label) const
{
    const std::string skipped = fmt::format("[{}] distillation skipped: no LLM backend available", label);
    bool withheld = m_localOnlyMode && m_localOnlyMode();
    if (withheld || !m_bridge || !m_bridge->isAvailable()) {
        m_log.warn(kLogSubsystem, skipped);
        return std::nullopt;
    }
    std::string bridgePrompt(prompt);
    if (format && *format == "json")
        bridgePrompt += kJSONInstruction;
    auto answer = m_bridge->tryBridge("", bridgePrompt);
    if (!answer) {
        m_log.warn(kLogSubsystem, skipped);
        return std::nullopt;
    }
    m_log.info(kLogSubsystem, fmt::format("[{}] routed via Zuraziru (Ollama unavailable)", label));
    return answer;
}

} // namespace kiv::memory
