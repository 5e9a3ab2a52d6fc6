/*
 * Answers questions about the server's models from one stored reply body. Every query goes through
 * fetch, which returns a reply younger than the ttl, joins a request already under way, or sends
 * one itself. The mutex guards the cached reply and the in-flight future, and is not held while
 * the request runs. The cache keeps raw text, so modelNames parses it again on each call.
 */
#include "KivMemory/Vector/OllamaTagsCache.h"

#include "KivBase/Json.h"

#include <algorithm>

namespace kiv::memory {

namespace {

// The "models" list when the reply is an object holding a list of objects.
const json::Value* modelList(const json::Value& reply)
{
    if (!reply.is_object())
        return nullptr;
    const auto* models = json::find(reply, "models");
    if (!models || !models->is_array())
        return nullptr;
    // One entry that is not an object rejects the whole list, while an empty array passes and
    // later yields an empty list of names.
    for (const auto& model : *models) {
        if (!model.is_object())
            return nullptr;
    }
    return models;
}

} // namespace

OllamaTagsCache::OllamaTagsCache(Options options)
    : m_baseURL(std::move(options.baseURL))
    , m_now(std::move(options.now))
{
}

std::chrono::steady_clock::time_point OllamaTagsCache::now() const
{
    return m_now ? m_now() : std::chrono::steady_clock::now();
}

std::optional<std::string> OllamaTagsCache::request() const
{
    auto body = net::safefetch::data(m_baseURL + "/api/tags", "GET", std::nullopt, {}, std::nullopt, kMaxReplyBytes, kIdleTimeout,
        kAbsoluteTimeout, m_session);
    if (!body)
        return std::nullopt;
    return std::move(*body);
}

std::optional<std::string> OllamaTagsCache::fetch()
{
    std::promise<std::optional<std::string>> promise;
    {
        std::unique_lock lock(m_mutex);
        if (m_cachedResult && now() - m_cachedResult->fetchedAt < ttl)
            return m_cachedResult->data;
        if (m_inFlight) {
            auto shared = *m_inFlight;
            // Waiting with the lock held would deadlock: the requesting thread needs the mutex
            // again before it can set the promise.
            lock.unlock();
            return shared.get();
        }
        m_inFlight = promise.get_future().share();
    }
    auto result = request();
    {
        std::lock_guard lock(m_mutex);
        // Clearing the future and storing the reply under one lock leaves no gap in which another
        // caller would send a second request. After a failure nothing is stored, so the next
        // caller tries again.
        m_inFlight.reset();
        if (result)
            m_cachedResult = CachedReply { *result, now() };
    }
    // Waiters hold their own copy of the shared future, so the result reaches them although
    // m_inFlight is already reset.
    promise.set_value(result);
    return result;
}

bool OllamaTagsCache::isAlive()
{
    return fetch().has_value();
}

bool OllamaTagsCache::isModelAvailable(std::string_view name)
{
    return listsModel(name).value_or(false);
}

std::optional<bool> OllamaTagsCache::listsModel(std::string_view name)
{
    auto names = modelNames();
    if (!names)
        return std::nullopt;
    // A prefix match lets "llama3" find "llama3:8b", but also "llama3.1:8b". An empty list gives
    // false, not nothing.
    return std::ranges::any_of(*names, [&](const std::string& listed) { return listed.starts_with(name); });
}

std::optional<std::vector<std::string>> OllamaTagsCache::modelNames()
{
    auto body = fetch();
    if (!body)
        return std::nullopt;
    auto reply = json::parse(*body);
    if (!reply)
        return std::nullopt;
    const auto* models = modelList(*reply);
    if (!models)
        return std::nullopt;
    std::vector<std::string> names;
    for (const auto& model : *models) {
        const auto* name = json::find(model, "name");
        if (name && name->is_string())
            names.push_back(name->get<std::string>());
    }
    return names;
}

} // namespace kiv::memory
