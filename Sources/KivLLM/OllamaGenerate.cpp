/*
 * Sends one prompt to a model server over HTTP and reduces the outcome to the reply text or a
 * typed failure. The checks run in a fixed order (address, transport, status, JSON, field), so a
 * failure names the first stage that did not hold. The reporting variant wraps the plain call and
 * turns failures into an empty optional.
 */
#include "KivLLM/OllamaGenerate.h"

#include "KivBase/Json.h"

#include <fmt/format.h>

namespace kiv::llm {

namespace {

// The idle limit is the caller's time-out; the whole exchange gets a little
// more, so a slow but steady answer is not cut at the last second.
constexpr int kGenerateDeadlineSlackSeconds = 10;

bool statusAccepted(GenerateStatusRule rule, int status)
{
    // With any2xx this returns true for whatever number it gets, 404 included, so under that rule
    // a refusal rests on the missing-body test beside the call.
    return rule != GenerateStatusRule::only200 || status == 200;
}

} // namespace

std::expected<std::string, GenerateFailure> ollamaGenerate(const GenerateRequest& request, const net::FetchSession& session,
    const std::shared_ptr<http::CancellationToken>& cancellation)
{
    nlohmann::json body { { "model", request.model }, { "prompt", request.prompt }, { "stream", false } };
    if (request.format)
        body["format"] = *request.format;
    if (request.options)
        body["options"] = *request.options;
    // A timeoutSeconds of 120 gives an idle limit of 120 and a whole-exchange limit of 130.
    auto fetched = net::safefetch::dataAllowingNonSuccess(request.baseURL + "/api/generate", "POST", json::dump(body),
        { { "Content-Type", "application/json" } }, std::nullopt, kGenerateMaxBodyBytes, request.timeoutSeconds,
        request.timeoutSeconds + kGenerateDeadlineSlackSeconds, session, cancellation);
    if (!fetched && fetched.error().kind() == net::FetchError::Kind::invalidURL)
        return std::unexpected(GenerateFailure { GenerateFailure::Kind::invalidURL, fetched.error().description() });
    if (!fetched)
        return std::unexpected(GenerateFailure { GenerateFailure::Kind::transport, fetched.error().description() });
    const int status = fetched->statusCode();
    // The status is read first, because this line moves the fetched result away.
    auto reply = std::move(*fetched).body();
    if (!reply || !statusAccepted(request.statusRule, status))
        return std::unexpected(GenerateFailure { GenerateFailure::Kind::refusedStatus, fmt::format("the model server answered HTTP {}", status) });
    auto parsed = json::parse(*reply);
    if (!parsed)
        return std::unexpected(GenerateFailure { GenerateFailure::Kind::notJSON, parsed.error().message });
    // A top-level array or plain value skips the lookup and ends as missingResponse, not notJSON.
    const std::string* response = parsed->is_object() ? json::findString(*parsed, "response") : nullptr;
    if (!response)
        return std::unexpected(GenerateFailure { GenerateFailure::Kind::missingResponse, "the reply holds no string \"response\"" });
    // `response` points into `parsed`, so the text is copied out before that object is destroyed.
    return *response;
}

std::optional<std::string> ollamaGenerateReporting(const GenerateRequest& request, const net::FetchSession& session,
    const std::shared_ptr<http::CancellationToken>& cancellation, const std::function<void(const GenerateFailure&)>& report)
{
    auto answer = ollamaGenerate(request, session, cancellation);
    if (answer)
        return std::move(*answer);
    if (answer.error().kind != GenerateFailure::Kind::invalidURL)
        report(answer.error());
    return std::nullopt;
}

} // namespace kiv::llm
