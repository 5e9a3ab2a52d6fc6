/*
 * Builds the HTTP requests for a local Ollama server and turns its answers into plain results. The
 * short requests send once and judge the status, while a pull streams newline-separated JSON
 * through a splitter, decodes it line by line and passes progress to the caller. No state is kept
 * between calls beyond the options, and the calls block until the request is over. Transport
 * errors and refusals come back as failed results or false.
 */
#include "KivOnboarding/OllamaEndpoints.h"

#include "KivBase/Json.h"
#include "KivHttp/NdjsonSplitter.h"

#include <fmt/format.h>
#include <limits>

namespace kiv::onboarding {

namespace {

constexpr std::string_view kSuccess = "success";

} // namespace

OllamaEndpoints::OllamaEndpoints(Options options)
    : m_options(std::move(options))
{
}

bool OllamaEndpoints::isRunning() const
{
    // The same short limit covers connecting, silence and the whole exchange, so a server that
    // accepts the connection but hangs counts as not running after 1.5 s. The body is capped as in
    // tags().
    http::RequestOptions limits { .connectTimeout = kLivenessTimeout, .idleTimeout = kLivenessTimeout, .absoluteTimeout = kLivenessTimeout,
        .maxBodyBytes = m_options.maxTagsBytes };
    auto answer = m_options.http.sendReadingRefusals({ .method = "GET", .url = url("/api/tags") }, limits);
    return answer && answer->status == 200;
}

Expected<std::vector<std::string>> OllamaEndpoints::tags() const
{
    http::RequestOptions limits { .maxBodyBytes = m_options.maxTagsBytes };
    auto answer = m_options.http.sendReadingRefusals({ .method = "GET", .url = url("/api/tags") }, limits);
    if (!answer)
        return fail("Couldn't list the local models: " + answer.error().message);
    if (answer->status != 200)
        return fail(fmt::format("Couldn't list the local models: Ollama answered {}", answer->status));
    // From here on nothing fails: a body that is not the expected JSON gives an empty list, and a
    // model entry without a string name is skipped while the others are kept.
    std::vector<std::string> names;
    auto parsed = json::parse(answer->body, { .maxBytes = m_options.maxTagsBytes });
    if (!parsed || !parsed->is_object())
        return names;
    auto models = parsed->find("models");
    if (models == parsed->end() || !models->is_array())
        return names;
    for (const auto& model : *models) {
        if (!model.is_object())
            continue;
        auto name = model.find("name");
        if (name != model.end() && name->is_string())
            names.push_back(name->get<std::string>());
    }
    return names;
}

bool OllamaEndpoints::isValidModelName(std::string_view model)
{
    if (model.empty() || model.size() > kMaxModelNameLength)
        return false;
    // Bytes of 0x80 and above are rejected whether char is signed or not: as negative values they
    // fall below the blank, as positive ones above '~'.
    for (char character : model)
        if (character <= ' ' || character > '~')
            return false;
    return true;
}

std::optional<OllamaPullProgress> OllamaEndpoints::progressIn(std::string_view line)
{
    auto parsed = json::parse(line, { .maxBytes = kMaxPullLineBytes });
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    OllamaPullProgress progress;
    if (auto error = parsed->find("error"); error != parsed->end() && error->is_string())
        progress.error = error->get<std::string>();
    if (auto status = parsed->find("status"); status != parsed->end() && status->is_string())
        progress.status = status->get<std::string>();
    auto total = parsed->find("total");
    auto completed = parsed->find("completed");
    // A positive total is required before dividing, so a total of 0 leaves the fraction at 0. With
    // completed 512 and total 2048 the fraction is 0.25. The result is not clamped to 1.
    if (total != parsed->end() && total->is_number() && total->get<double>() > 0 && completed != parsed->end() && completed->is_number())
        progress.fraction = completed->get<double>() / total->get<double>();
    return progress;
}

Expected<void> OllamaEndpoints::pull(std::string_view model, const std::function<void(const OllamaPullProgress&)>& onProgress) const
{
    // The name is checked before the request is built, so an invalid one never reaches the server.
    if (!isValidModelName(model))
        return fail(std::string(kInvalidModelName));
    http::HttpRequest request { .method = "POST", .url = url("/api/pull"),
        .body = json::dump(json::Value { { "name", std::string(model) }, { "stream", true } }) };
    request.headers.add("Content-Type", "application/json");
    // A pull may run for hours; only silence ends it.
    http::RequestOptions limits { .idleTimeout = kPullIdleLimit, .absoluteTimeout = std::chrono::hours(24 * 7),
        .maxBodyBytes = std::numeric_limits<std::size_t>::max() };
    http::NdjsonSplitter splitter;
    bool succeeded = false;
    std::optional<std::string> tooLong;
    std::optional<std::string> refused;
    const auto lineTooLong = fmt::format("The local model server sent a progress line of over {} KiB; the pull was stopped.", kMaxPullLineBytes / 1024);
    // Returns false to stop the stream. The reason is left in tooLong, refused or succeeded, which
    // the code after the stream reads.
    auto handle = [&](std::string_view line) {
        // Needed besides the check on unfinished bytes: with 60 KiB waiting, a chunk that brings
        // 10 KiB and the newline leaves nothing unfinished, yet completes a line of 70 KiB.
        if (line.size() > kMaxPullLineBytes) {
            tooLong = lineTooLong;
            return false;
        }
        auto progress = progressIn(line);
        if (!progress)
            return true;
        if (progress->error) {
            refused = "Couldn't pull " + std::string(model) + ": " + *progress->error;
            return false;
        }
        onProgress(*progress);
        succeeded = progress->status == kSuccess;
        return !succeeded;
    };
    // The bytes of the line still waiting for its end may not grow without bound.
    std::size_t unfinishedLine = 0;
    auto answer = m_options.http.streamReadingRefusals(request, limits, [&](std::string_view chunk) {
        auto lastEnd = chunk.rfind('\n');
        // Counts the bytes after the last newline. A chunk "ab\ncd" leaves 2, and a following "ef"
        // without a newline makes it 4. The check comes before the splitter is fed, so an endless
        // line is stopped before more of it is buffered.
        unfinishedLine = lastEnd == std::string_view::npos ? unfinishedLine + chunk.size() : chunk.size() - lastEnd - 1;
        if (unfinishedLine > kMaxPullLineBytes) {
            tooLong = lineTooLong;
            return false;
        }
        for (const auto& line : splitter.feed(chunk))
            if (!handle(line))
                return false;
        return true;
    });
    // The reasons noted by the callbacks are tested before the client's own result, so they win
    // over whatever the client reports for a stream that was cut short.
    if (tooLong)
        return fail(*tooLong);
    if (refused)
        return fail(*refused);
    if (!answer)
        return fail("Couldn't pull " + std::string(model) + ": " + answer.error().message);
    // The last line may arrive without a newline and still sit in the splitter. Handling it can
    // set either reason, hence the same two checks again below.
    if (!succeeded)
        if (auto last = splitter.finish())
            handle(*last);
    if (tooLong)
        return fail(*tooLong);
    if (refused)
        return fail(*refused);
    return {};
}

bool OllamaEndpoints::remove(std::string_view model) const
{
    http::HttpRequest request { .method = "DELETE", .url = url("/api/delete"), .body = json::dump(json::Value { { "name", std::string(model) } }) };
    request.headers.add("Content-Type", "application/json");
    http::RequestOptions limits { .idleTimeout = kDeleteTimeout, .absoluteTimeout = kDeleteTimeout };
    // A transport failure and a status other than 200 both read as false; the caller gets no
    // reason.
    auto answer = m_options.http.sendReadingRefusals(request, limits);
    return answer && answer->status == 200;
}

} // namespace kiv::onboarding
