#pragma once

#include "KivBase/Error.h"
#include "KivHttp/HttpClient.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::onboarding {

// One progress line of a pull: the server's status text and the fraction
// of the current part done, 0 when the line names no total.
struct OllamaPullProgress {
    std::string status;
    double fraction { 0 };
    // The server's reason when the line reports a failed pull instead.
    std::optional<std::string> error {};
};

// The four requests the setup code makes of the local Ollama server, at the
// address the brain is configured with, without authentication.
class OllamaEndpoints {
public:
    static constexpr std::chrono::milliseconds kLivenessTimeout { 1500 };
    static constexpr std::chrono::seconds kPullIdleLimit { 600 };
    static constexpr std::chrono::seconds kDeleteTimeout { 60 };
    static constexpr std::size_t kMaxPullLineBytes = 64 * 1024;
    static constexpr std::size_t kMaxModelNameLength = 200;
    static constexpr std::string_view kInvalidModelName = "Invalid model name.";

    struct Options {
        // For example "http://127.0.0.1:11434", without a final slash.
        std::string baseURL;
        const http::HttpClient& http;
        std::size_t maxTagsBytes;
    };

    explicit OllamaEndpoints(Options options);

    // GET /api/tags answered 200 within the liveness time: the request the
    // brain's own check of the server makes, so both agree on whether it runs.
    bool isRunning() const;
    // The names of /api/tags in the server's order; an error when the server
    // cannot be asked, answers other than 200 or over the size cap. An answer that
    // does not decode lists nothing.
    Expected<std::vector<std::string>> tags() const;
    // Streams /api/pull for `model`, handing each progress line to
    // `onProgress`, until the "success" line or the end of the stream. An
    // invalid name fails before any request; an error line inside the
    // stream (Ollama answers a failed pull with 200 and one) fails with the
    // server's reason.
    Expected<void> pull(std::string_view model, const std::function<void(const OllamaPullProgress&)>& onProgress) const;
    // DELETE /api/delete answered 200.
    bool remove(std::string_view model) const;

    // 1 to 200 printable ASCII characters without blanks.
    static bool isValidModelName(std::string_view model);
    // Nothing for a line that is not a JSON object.
    static std::optional<OllamaPullProgress> progressIn(std::string_view line);

private:
    std::string url(std::string_view path) const { return m_options.baseURL + std::string(path); }

    Options m_options;
};

} // namespace kiv::onboarding
