#pragma once

#include "KivNet/SafeFetch.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::memory {

// What the local Ollama server has installed and whether it answers at all,
// from one GET /api/tags whose reply is reused for 30 seconds. Concurrent
// callers share the one request under way, so at most one is outstanding.
// Failures are never cached and never reported: they read as "not running".
class OllamaTagsCache {
public:
    using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::seconds ttl { 30 };
    static constexpr std::int64_t kMaxReplyBytes = 1'048'576;
    static constexpr double kIdleTimeout = 5;
    static constexpr double kAbsoluteTimeout = 10;

    struct Options {
        // The local model server, e.g. "http://127.0.0.1:11434".
        std::string baseURL;
        // Tests move time by hand; the steady clock otherwise.
        SteadyClock now {};
    };

    explicit OllamaTagsCache(Options options);

    // The raw reply body, or nothing when the server did not answer with success.
    std::optional<std::string> fetch();
    bool isAlive();
    // Some installed name starts with `name` (case-sensitive).
    bool isModelAvailable(std::string_view name);
    // As isModelAvailable, but nothing when there is no list to tell by.
    std::optional<bool> listsModel(std::string_view name);
    // Nothing when there is no reply or it has no list of model objects.
    std::optional<std::vector<std::string>> modelNames();

private:
    struct CachedReply {
        std::string data;
        std::chrono::steady_clock::time_point fetchedAt;
    };

    std::optional<std::string> request() const;
    std::chrono::steady_clock::time_point now() const;

    std::string m_baseURL;
    SteadyClock m_now;
    net::FetchSession m_session;

    std::mutex m_mutex;
    std::optional<CachedReply> m_cachedResult;
    std::optional<std::shared_future<std::optional<std::string>>> m_inFlight;
};

} // namespace kiv::memory
