#pragma once

#include "KivBase/Error.h"
#include "KivBase/NlohmannJson.h"
#include "KivHttp/CancellationToken.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::memorylab {

// The lab's way to the local model server: a liveness probe and one
// non-streamed chat completion. Neither fails: a problem is `false` or an
// empty reply, and the caller decides what an empty reply means.
class LocalOllamaClient {
public:
    static constexpr std::chrono::milliseconds kProbeTimeout { 2'000 };
    static constexpr std::chrono::milliseconds kChatTimeout { 180'000 };
    // The whole request may take this much longer than the idle limit.
    static constexpr std::chrono::milliseconds kOverallGrace { 10'000 };
    static constexpr std::size_t kMaxReplyBytes = 1024 * 1024;
    static constexpr std::string_view kKeepAlive = "30m";

    struct Options {
        // Scheme, host and port, without a trailing slash.
        std::string baseURL;
        // No bytes for this long ends a chat call; the call as a whole may
        // take kOverallGrace more.
        std::chrono::milliseconds timeout { kChatTimeout };
        std::chrono::milliseconds probeTimeout { kProbeTimeout };
    };

    // Only a server on this machine is asked: a base URL that is not http(s)
    // to a loopback host is refused.
    static Expected<LocalOllamaClient> open(Options options);

    const std::string& baseURL() const { return m_options.baseURL; }

    // GET /api/tags answered with status 200.
    bool isRunning(const std::shared_ptr<http::CancellationToken>& cancellation = {}) const;

    // POST /api/chat with `stream` false and `keep_alive` "30m": the system
    // message first when there is one, then the user's, and `options` passed
    // through. The reply's message.content exactly as received; "" on any
    // failure, a reply over 1 MiB, or a cancelled call.
    std::string chatComplete(std::string_view model, const std::optional<std::string>& system, std::string_view user,
        const nlohmann::json& options, const std::shared_ptr<http::CancellationToken>& cancellation = {}) const;

private:
    explicit LocalOllamaClient(Options options)
        : m_options(std::move(options))
    {
    }

    Options m_options;
};

// Whether a URL is plain or secure HTTP to this machine (localhost, 127/8 or ::1).
bool isLoopbackHTTPURL(std::string_view url);

} // namespace kiv::memorylab
