/*
 * Gets embedding vectors from an Ollama server over HTTP, singly, in batches or through a cache. A
 * cached or timed call looks up the hash of the text first and reaches embedWithin only on a miss;
 * a batch sends one request and falls back to single calls when it fails. Outage state, guarded by
 * its own mutex, makes calls return nothing without a request while a retry delay runs. Replies,
 * refusals and broken connections each update that state differently, which also decides how
 * loudly they are logged. The cache has a separate mutex.
 */
#include "KivMemory/Vector/OllamaEmbedding.h"

#include "KivMemory/Vector/OllamaTagsCache.h"

#include "KivBase/Hash.h"
#include "KivText/Text.h"
#include "KivBase/KIVLog.h"
#include "KivBase/ServerOutage.h"

#include "KivBase/NlohmannJson.h"

#include <algorithm>
#include <utility>

namespace kiv::memory {

using base::KIVLog;
using base::LogLevel;
using base::ServerOutage;

namespace {

using OrderedJSON = nlohmann::ordered_json;

// The replace handler swaps invalid UTF-8 for the replacement character; the default handler would
// throw on such text.
std::string dumpRequest(const OrderedJSON& body)
{
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Every member a number; an array of them is one vector.
std::optional<EmbeddingVector> numbersOf(const json::Value& value)
{
    if (!value.is_array())
        return std::nullopt;
    EmbeddingVector vector;
    vector.reserve(value.size());
    for (const auto& number : value) {
        // One bad member rejects the vector, since skipping it would shift every later dimension.
        // An empty array passes as an empty vector.
        if (!number.is_number())
            return std::nullopt;
        vector.push_back(number.get<double>());
    }
    return vector;
}


std::string bodyPreview(std::string_view body)
{
    if (!text::isValidUtf8(body))
        return "(not UTF-8 text)";
    return text::characterPrefix(body, OllamaEmbedding::kStatusBodyPreviewChars);
}

bool isTimeout(const net::FetchError& error)
{
    // A timeout can surface in two ways, as the fetch's own kind or inside the underlying HTTP
    // error. Both must count, or a slow server would be treated as one that is away.
    if (error.kind() == net::FetchError::Kind::absoluteTimeout)
        return true;
    const auto& underlying = error.underlyingError();
    return underlying
        && (underlying->kind == http::HttpErrorKind::idleTimeout || underlying->kind == http::HttpErrorKind::absoluteTimeout);
}

} // namespace

// All or nothing: callers match vectors to texts by position, so dropping one malformed item would
// pair the rest with the wrong texts. An empty "embeddings" array gives an empty list, not
// nullopt, and vector lengths are not compared.
std::optional<std::vector<EmbeddingVector>> embeddingsOfEmbedReply(std::string_view body)
{
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const auto* embeddings = json::find(*parsed, "embeddings");
    if (!embeddings || !embeddings->is_array())
        return std::nullopt;
    std::vector<EmbeddingVector> vectors;
    for (const auto& item : *embeddings) {
        auto vector = numbersOf(item);
        if (!vector)
            return std::nullopt;
        vectors.push_back(std::move(*vector));
    }
    return vectors;
}

// The cache limit is raised to at least 1, so an entry just stored is not evicted by its own
// insertion.
OllamaEmbedding::OllamaEmbedding(Options options)
    : m_baseURL(std::move(options.baseURL))
    , m_model(std::move(options.model))
    , m_cacheLimit(std::max<size_t>(1, options.cacheLimit))
    , m_installedModels(options.installedModels)
    , m_firstRetryDelay(options.firstRetryDelay)
{
    // sentText casts this limit to size_t, where a negative value would turn into a huge one and
    // cut nothing.
    if (m_model.maxInputChars <= 0)
        m_model.maxInputChars = EmbeddingModel::defaultModel().maxInputChars;
}

EmbeddingModel OllamaEmbedding::resolveActiveModelSync(const std::string& modelConfigFile)
{
    auto model = EmbeddingModel::readFile(modelConfigFile).value_or(EmbeddingModel::defaultModel());
    if (model.maxInputChars <= 0)
        model.maxInputChars = EmbeddingModel::defaultModel().maxInputChars;
    return model;
}

std::string OllamaEmbedding::sentText(std::string_view text) const
{
    return text::characterPrefix(text, static_cast<size_t>(m_model.maxInputChars));
}

// m_retryAt stays set after its time has passed: calls go through again, but the outage is not
// over until noteReachable clears it, so another failure still lengthens the delay.
bool OllamaEmbedding::waitingOutOutage()
{
    std::lock_guard lock(m_outageMutex);
    return m_retryAt && std::chrono::steady_clock::now() < *m_retryAt;
}

bool OllamaEmbedding::modelMayBeInstalled() const
{
    // Only a definite "not listed" blocks a call. With no tags cache, or no answer from it, the
    // request is tried.
    return !m_installedModels || m_installedModels->listsModel(m_model.name).value_or(true);
}

void OllamaEmbedding::noteUnreachable(const net::FetchError& error, std::int64_t elapsedMilliseconds)
{
    {
        std::lock_guard lock(m_outageMutex);
        const bool first = !m_retryAt.has_value();
        // The delay doubles with each failure in one outage: a first delay of 1 s is followed by 2
        // s, then 4 s, up to the cap. It is counted from the moment of failure, not from the start
        // of the request.
        m_retryDelay = first ? m_firstRetryDelay : std::min(kLongestRetryDelay, m_retryDelay * 2);
        m_retryAt = std::chrono::steady_clock::now() + m_retryDelay;
        ++m_failuresInOutage;
    }
    // The server's outage is one line for the whole program, whichever part
    // meets it first; the embedding's tries in between are counted at debug.
    ServerOutage::write(ServerOutage::away(m_baseURL, "embeddings", error.nothingAnswers() ? "nothing answers" : "the connection broke"));
    // The transport's own sentence is for debugging, not the line a person reads.
    KIVLog::debug("Embedding fetch failed after " + std::to_string(elapsedMilliseconds) + "ms: " + error.description(), kLogSubsystem);
}

void OllamaEmbedding::noteReachable()
{
    {
        // Clears the whole backoff, so the next outage begins with the first delay again.
        std::lock_guard lock(m_outageMutex);
        m_failuresInOutage = 0;
        m_retryAt.reset();
        m_retryDelay = std::chrono::milliseconds(0);
    }
    if (auto back = ServerOutage::answered(m_baseURL, "embeddings"))
        ServerOutage::write(*back);
}

void OllamaEmbedding::noteRefused(int status, const std::string& what)
{
    bool repeated = false;
    {
        std::lock_guard lock(m_outageMutex);
        // Stores the new status while comparing the previous one, so only a change is logged as an
        // error: 500, 500, 404, 500 gives error, debug, error, error.
        repeated = std::exchange(m_refusedStatus, status) == status;
    }
    if (repeated) {
        KIVLog::debug(what + " (again)", kLogSubsystem);
        return;
    }
    KIVLog::error(what, kLogSubsystem);
}

void OllamaEmbedding::noteEmbedded()
{
    std::lock_guard lock(m_outageMutex);
    // Forgetting the status makes the same refusal an error line again once a success has come
    // between.
    m_refusedStatus.reset();
}

std::optional<EmbeddingVector> OllamaEmbedding::embed(std::string_view text)
{
    return embedWithin(text, { kRequestIdleTimeout, kRequestAbsoluteTimeout });
}

std::optional<EmbeddingVector> OllamaEmbedding::embedWithin(std::string_view text, Limits limits)
{
    // Both checks come before any network use, so a known outage or missing model costs the caller
    // no waiting.
    if (waitingOutOutage() || !modelMayBeInstalled())
        return std::nullopt;
    auto started = std::chrono::steady_clock::now();
    OrderedJSON body;
    body["model"] = m_model.name;
    body["input"] = sentText(text);
    // Replies with an error status must come back as replies here, because their body is read
    // below to tell Ollama's own error from a stranger's page.
    auto reply = net::safefetch::dataAllowingNonSuccess(m_baseURL + "/api/embed", "POST", dumpRequest(body),
        { { "Content-Type", "application/json" } }, std::nullopt, kSingleReplyMaxBytes, limits.idle, limits.absolute, m_session);
    if (!reply) {
        // Does not start a retry delay, since waiting cannot mend a malformed address.
        if (reply.error().kind() == net::FetchError::Kind::invalidURL) {
            KIVLog::error("Embedding failed: invalid Ollama URL", kLogSubsystem);
            return std::nullopt;
        }
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        // A slow answer is the server busy, not away: each is logged.
        if (isTimeout(reply.error())) {
            KIVLog::error("Embedding timeout: " + reply.error().description() + " (" + std::to_string(elapsed) + "ms)", kLogSubsystem);
            return std::nullopt;
        }
        // Only failures that are neither a bad URL nor a timeout get here and start or lengthen
        // the retry delay.
        noteUnreachable(reply.error(), elapsed);
        return std::nullopt;
    }
    // Read first, because taking the body moves out of the reply.
    const int status = reply->statusCode();
    auto answer = std::move(*reply).body();
    if (!answer || status != 200) {
        // If the body itself failed, the data carried by its error is inspected instead. The parse
        // below runs without exceptions, so text that is not JSON merely fails the object test.
        const auto& shown = answer ? *answer : answer.error().data;
        // Only Ollama's own answer (its error) tells that the server is back;
        // a page or another program there does not.
        if (const auto said = nlohmann::json::parse(shown, nullptr, false); said.is_object() && said.contains("error"))
            noteReachable();
        // The call still fails even when the outage has just been ended above: the server is back,
        // but this text has no vector.
        noteRefused(status, "Embedding failed: Ollama returned " + std::to_string(status) + " — " + bodyPreview(shown));
        return std::nullopt;
    }
    auto vectors = embeddingsOfEmbedReply(*answer);
    if (!vectors || vectors->empty()) {
        // Filed under status 200, so repeated malformed replies are quietened in the same way as
        // repeated error statuses.
        noteRefused(200, "Embedding failed: unexpected response — " + bodyPreview(*answer));
        return std::nullopt;
    }
    noteReachable();
    noteEmbedded();
    // One text was sent, so the first vector is its answer.
    return std::move(vectors->front());
}

std::vector<std::optional<EmbeddingVector>> OllamaEmbedding::batchEmbed(const std::vector<std::string>& texts)
{
    if (texts.empty())
        return {};
    OrderedJSON body;
    body["model"] = m_model.name;
    body["input"] = OrderedJSON::array();
    for (const auto& text : texts)
        body["input"].push_back(sentText(text));
    // One empty result per text keeps positions aligned with the input.
    if (waitingOutOutage() || !modelMayBeInstalled())
        return std::vector<std::optional<EmbeddingVector>>(texts.size());
    // The idle limit grows by 2 seconds per text, and the absolute limit is three times that: 100
    // texts get at least 200 s idle and 600 s in all.
    double idle = std::max(kBatchMinIdleTimeout, 2.0 * static_cast<double>(texts.size()));
    auto reply = net::safefetch::data(m_baseURL + "/api/embed", "POST", dumpRequest(body), { { "Content-Type", "application/json" } },
        std::nullopt, kBatchReplyMaxBytes, idle, 3 * idle, m_session);
    if (!reply) {
        // Single calls would fail on the same URL, so there is no fallback.
        if (reply.error().kind() == net::FetchError::Kind::invalidURL) {
            KIVLog::error("Embedding failed: invalid Ollama URL", kLogSubsystem);
            return std::vector<std::optional<EmbeddingVector>>(texts.size());
        }
        // A server that is away is told once, by the single calls that follow.
        const bool away = reply.error().kind() == net::FetchError::Kind::underlying && !isTimeout(reply.error());
        KIVLog::write(away ? LogLevel::debug : LogLevel::warn, "Batch embedding fetch error: " + reply.error().description() + ", falling back to individual",
            kLogSubsystem);
        return fallbackIndividualEmbed(texts);
    }
    auto vectors = embeddingsOfEmbedReply(*reply);
    if (!vectors) {
        KIVLog::warn("Batch embedding unexpected response, falling back to individual", kLogSubsystem);
        return fallbackIndividualEmbed(texts);
    }
    std::vector<std::optional<EmbeddingVector>> results;
    for (auto& vector : *vectors)
        results.emplace_back(std::move(vector));
    return results;
}

// Each text gets its own request and limits, so one failure leaves only its own slot empty. If the
// server is away, the first failure starts the retry delay and the texts after it return at once
// while it lasts.
std::vector<std::optional<EmbeddingVector>> OllamaEmbedding::fallbackIndividualEmbed(const std::vector<std::string>& texts)
{
    std::vector<std::optional<EmbeddingVector>> results;
    results.reserve(texts.size());
    for (const auto& text : texts)
        results.push_back(embed(text));
    return results;
}

std::optional<EmbeddingVector> OllamaEmbedding::cachedEmbed(std::string_view text)
{
    return cachedEmbedWithin(text, { kRequestIdleTimeout, kRequestAbsoluteTimeout });
}

std::optional<EmbeddingVector> OllamaEmbedding::cachedEmbedWithin(std::string_view text, Limits limits)
{
    // The text is cut twice, here and by the model's own limit in sentText, and the key hashes
    // what remains. With limits of 10 and 6 characters, texts that differ only from the seventh on
    // share an entry, because their requests would be identical.
    auto cut = text::characterPrefix(text, kCacheInputMaxChars);
    // Keyed by the whole text that is sent: texts that share a prefix but
    // differ later must not share a vector.
    auto key = base::sha256Hex(sentText(cut));
    {
        std::lock_guard lock(m_cacheMutex);
        if (auto found = m_embeddingCacheMap.find(key); found != m_embeddingCacheMap.end())
            return found->second;
    }
    // Runs without the cache lock, so a slow request does not hold up other lookups; two threads
    // may therefore embed the same text at once. A failure is not cached and the next call tries
    // again.
    auto vector = embedWithin(cut, limits);
    if (!vector)
        return std::nullopt;
    std::lock_guard lock(m_cacheMutex);
    // Another thread stored the key meanwhile. Queuing it a second time would break the rule that
    // the map and the order queue hold the same keys, one each.
    if (m_embeddingCacheMap.contains(key))
        return vector;
    m_embeddingCacheMap.emplace(key, *vector);
    m_embeddingCacheOrder.push_back(key);
    // Eviction goes by insertion, and a hit does not renew an entry: with a limit of 2, storing a,
    // b and c drops a even if it was just read.
    if (m_embeddingCacheOrder.size() > m_cacheLimit) {
        m_embeddingCacheMap.erase(m_embeddingCacheOrder.front());
        m_embeddingCacheOrder.pop_front();
    }
    return vector;
}

std::optional<EmbeddingVector> OllamaEmbedding::timedEmbed(std::string_view text, double timeout)
{
    // The time box bounds the request itself, so giving up also ends it.
    double boxed = std::max(0.001, timeout);
    // The time box can only shorten the usual limits. A timeout of zero or less becomes one
    // millisecond, and a cached vector is still returned because the lookup needs no request.
    return cachedEmbedWithin(text, { std::min(kRequestIdleTimeout, boxed), std::min(kRequestAbsoluteTimeout, boxed) });
}

} // namespace kiv::memory
