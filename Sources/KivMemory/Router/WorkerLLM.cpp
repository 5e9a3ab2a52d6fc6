#include "KivMemory/Router/WorkerLLM.h"

#include "KivBase/Json.h"
#include "KivBase/ServerOutage.h"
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
    : m_baseURL(options.ollamaBaseURL)
    , m_generateURL(options.ollamaBaseURL + "/api/generate")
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
        return viaBridge(prompt, format, workerLabel, LocalMiss { "the local model server does not answer", ArmyLogLevel::debug });
    auto answer = ollamaGenerate(*ollamaModel, prompt, format);
    if (answer)
        return std::move(*answer);
    return viaBridge(prompt, format, workerLabel, std::move(answer.error()));
}

std::expected<std::string, WorkerLLM::LocalMiss> WorkerLLM::ollamaGenerate(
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
    if (!reply && reply.error().kind == http::HttpErrorKind::connect) {
        base::ServerOutage::write(base::ServerOutage::away(m_baseURL, "the memory's background work", "nothing answers"));
        return std::unexpected(LocalMiss { "the local model server does not answer", ArmyLogLevel::debug });
    }
    if (!reply)
        return std::unexpected(LocalMiss { fmt::format("the local model {} could not be reached: {}", model, reply.error().message) });
    if (auto back = base::ServerOutage::answered(m_baseURL, "the memory's background work"))
        base::ServerOutage::write(*back);
    auto parsed = json::parse(reply->body);
    if (reply->status != 200) {
        auto said = parsed ? json::stringIfPresent(*parsed, "error") : std::nullopt;
        return std::unexpected(LocalMiss {
            fmt::format("the local model {} answered HTTP {}{}", model, reply->status, said ? ": " + text::boundedForLog(*said, kLoggedErrorBytes) : "") });
    }
    auto text = parsed ? json::stringIfPresent(*parsed, "response") : std::nullopt;
    if (!text)
        return std::unexpected(LocalMiss { fmt::format("the local model {} answered without a response text", model) });
    return std::move(*text);
}

std::optional<std::string> WorkerLLM::viaBridge(
    std::string_view prompt, const std::optional<std::string>& format, std::string_view label, std::optional<LocalMiss> localFailure) const
{
    // The line keeps its fixed start, which the activity views match, and
    // says what the local server did, so no one reads it as "offline" while
    // the server answered.
    std::string skipped = "distillation skipped: no LLM backend available";
    const ArmyLogLevel level = localFailure ? localFailure->level : ArmyLogLevel::warn;
    if (localFailure)
        skipped += " (" + localFailure->text + ")";
    bool withheld = m_localOnlyMode && m_localOnlyMode();
    if (withheld || !m_bridge || !m_bridge->isAvailable()) {
        m_log.write(level, label, skipped);
        return std::nullopt;
    }
    std::string bridgePrompt(prompt);
    if (format && *format == "json")
        bridgePrompt += kJSONInstruction;
    auto answer = m_bridge->tryBridge("", bridgePrompt);
    if (!answer) {
        m_log.write(level, label, skipped);
        return std::nullopt;
    }
    m_log.info(label, "answered through the model bridge: the local model server gave no usable answer");
    return answer;
}

} // namespace kiv::memory
