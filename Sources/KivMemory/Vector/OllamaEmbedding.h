#pragma once

#include "KivMemory/Vector/EmbeddingModel.h"
#include "KivNet/SafeFetch.h"

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv::memory {

class OllamaTagsCache;

using EmbeddingVector = std::vector<double>;

// The vectors of a reply of POST /api/embed, in order; none when the body is
// not such a reply or any vector holds something other than numbers.
std::optional<std::vector<EmbeddingVector>> embeddingsOfEmbedReply(std::string_view body);

// Embeds texts with the local Ollama server's POST /api/embed. Single calls
// sit behind a cache of recent results; a batch falls back to one call per
// text when the batched request fails. Every failure is logged and answered
// as a missing vector.
class OllamaEmbedding {
public:
    static constexpr const char* kLogSubsystem = "ZuZ·Index";
    static constexpr size_t kCacheLimit = 500;
    static constexpr size_t kCacheInputMaxChars = 32'768;
    static constexpr size_t kStatusBodyPreviewChars = 200;
    static constexpr double kRequestIdleTimeout = 5;
    static constexpr double kRequestAbsoluteTimeout = 10;
    static constexpr std::int64_t kSingleReplyMaxBytes = 16 * 1024 * 1024;
    static constexpr std::int64_t kBatchReplyMaxBytes = 52'428'800;
    static constexpr double kBatchMinIdleTimeout = 10;
    static constexpr std::chrono::milliseconds kFirstRetryDelay { 1000 };
    static constexpr std::chrono::milliseconds kLongestRetryDelay { 60'000 };

    struct Options {
        // The local model server, e.g. "http://127.0.0.1:11434".
        std::string baseURL;
        EmbeddingModel model { EmbeddingModel::defaultModel() };
        // How many single-text results the cache keeps, oldest dropped first.
        size_t cacheLimit { kCacheLimit };
        // After the server could not be reached, calls answer at once without
        // a vector for this long, then twice as long after each failed retry.
        std::chrono::milliseconds firstRetryDelay { kFirstRetryDelay };
        // The server's model list: while it answers without the model, no
        // call is sent (each would only be refused with a 404).
        OllamaTagsCache* installedModels { nullptr };
    };

    explicit OllamaEmbedding(Options options);

    // The model of the embedding-model file, or the default when it is
    // missing or unreadable; a non-positive input limit keeps the default's.
    static EmbeddingModel resolveActiveModelSync(const std::string& modelConfigFile);

    std::optional<EmbeddingVector> embed(std::string_view text);
    std::vector<std::optional<EmbeddingVector>> batchEmbed(const std::vector<std::string>& texts);
    std::optional<EmbeddingVector> cachedEmbed(std::string_view text);
    // Gives up, without a vector, once `timeout` seconds have passed.
    std::optional<EmbeddingVector> timedEmbed(std::string_view text, double timeout);

    const std::string& embeddingModel() const { return m_model.name; }
    int64_t embeddingDim() const { return m_model.dim; }
    int64_t configuredMaxChars() const { return m_model.maxInputChars; }
    const std::string& baseURL() const { return m_baseURL; }

private:
    struct Limits {
        double idle;
        double absolute;
    };
    std::optional<EmbeddingVector> embedWithin(std::string_view text, Limits limits);
    std::optional<EmbeddingVector> cachedEmbedWithin(std::string_view text, Limits limits);
    std::vector<std::optional<EmbeddingVector>> fallbackIndividualEmbed(const std::vector<std::string>& texts);
    std::string sentText(std::string_view text) const;
    // True while an outage's retry time has not come: no request is sent.
    bool waitingOutOutage();
    // False only when the server lists its models and this one is not among them.
    bool modelMayBeInstalled() const;
    // The first failure of an outage is logged, the rest only counted; the
    // first success after it is logged as the recovery.
    void noteUnreachable(const net::FetchError& error, std::int64_t elapsedMilliseconds);
    void noteReachable();
    // A refusal (a status other than 200, or a reply without a vector) is
    // logged as an error when it differs from the last one; the same refusal
    // again, until a call gives a vector, is a debug line.
    void noteRefused(int status, const std::string& what);
    void noteEmbedded();

    std::string m_baseURL;
    EmbeddingModel m_model;
    size_t m_cacheLimit;
    net::FetchSession m_session;
    OllamaTagsCache* m_installedModels;

    const std::chrono::milliseconds m_firstRetryDelay;
    std::mutex m_outageMutex;
    std::optional<std::chrono::steady_clock::time_point> m_retryAt;
    std::chrono::milliseconds m_retryDelay { 0 };
    std::int64_t m_failuresInOutage { 0 };
    std::optional<int> m_refusedStatus;

    std::mutex m_cacheMutex;
    std::unordered_map<std::string, EmbeddingVector> m_embeddingCacheMap;
    std::deque<std::string> m_embeddingCacheOrder;
};

} // namespace kiv::memory
