#include "KivMemory/Army/WorkerModelQuery.h"

#include "KivBase/Json.h"
#include "KivLLM/LLMBridgeRegistry.h"

namespace kiv::memory {

namespace {

std::string generateBody(std::string_view model, std::string_view prompt, const std::optional<std::string>& format)
{
    json::Value body {
        { "model", model },
        { "prompt", prompt },
        { "stream", false },
        { "keep_alive", WorkerModelQuery::kKeepAlive },
        { "options",
            { { "temperature", WorkerModelQuery::kTemperature }, { "num_predict", WorkerModelQuery::kMaxPredictedTokens },
                { "num_ctx", WorkerModelQuery::kContextTokens } } },
    };
    if (format)
        body["format"] = *format;
    return json::dump(body);
}

std::optional<std::string> completionOf(std::string_view reply)
{
    auto parsed = json::parse(reply);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    auto response = json::string(*parsed, "response");
    if (!response || response->empty())
        return std::nullopt;
    return std::move(*response);
}

} // namespace

WorkerModelQuery::WorkerModelQuery(Options options)
    : m_generateURL(std::move(options.ollamaBaseURL) + "/api/generate")
    , m_bridge(options.bridge)
    , m_localOnlyMode(std::move(options.localOnlyMode))
    , m_log(std::move(options.log))
{
}

std::optional<std::string> WorkerModelQuery::queryOllama(std::string_view model, std::string_view prompt,
    const std::optional<std::string>& format, BridgeFallback fallback) const
{
    if (auto local = askLocalServer(model, prompt, format))
        return local;
    if (fallback == BridgeFallback::notAllowed)
        return std::nullopt;
    return askBridge(prompt, format);
}

std::optional<std::string> WorkerModelQuery::askLocalServer(std::string_view model, std::string_view prompt,
    const std::optional<std::string>& format) const
{
    auto reply = net::SafeFetch::data(m_generateURL, "POST", generateBody(model, prompt, format),
        { { "Content-Type", "application/json" } }, std::nullopt, kMaxReplyBytes, kIdleTimeout, kAbsoluteTimeout, m_session);
    if (!reply)
        return std::nullopt;
    return completionOf(*reply);
}

std::optional<std::string> WorkerModelQuery::askBridge(std::string_view prompt, const std::optional<std::string>& format) const
{
    if (!m_bridge || !m_bridge->isAvailable()) {
        m_log.warn(kLogSubsystem, kNoBackendLine);
        return std::nullopt;
    }
    // The bridge's handler may reach a cloud service: worker prompts hold the
    // user's memories and stay on this machine in local-only mode.
    if (m_localOnlyMode && m_localOnlyMode()) {
        m_log.info(kLogSubsystem, kLocalOnlyLine);
        return std::nullopt;
    }
    std::string bridgePrompt(prompt);
    if (format == "json")
        bridgePrompt += kJSONInstruction;
    auto answer = m_bridge->tryBridge("", bridgePrompt);
    if (!answer) {
        m_log.warn(kLogSubsystem, kNoBackendLine);
        return std::nullopt;
    }
    m_log.info(kLogSubsystem, kRoutedLine);
    return answer;
}

} // namespace kiv::memory
