/*
 * Maps a kind of work to the first installed model of a fixed preference list. resolve looks in
 * the cache, then fetches the installed names with no lock held, walks the role's list and stores
 * the match. m_cacheLock guards the cache alone, and a cached choice stands until invalidate
 * clears it.
 */
#include "KivMemory/Army/WorkerModelResolver.h"

#include <algorithm>
#include <span>

namespace kiv::memory {

namespace {

// Order is the preference in all these lists: resolve stops at the first match, so moving an entry
// changes which model is used.
constexpr std::string_view kExtraction[] = { "mistral-small:24b", "qwen2.5:7b", "qwen2.5:32b", "gpt-oss:20b", "qwen2.5:14b",
    "qwen2.5:3b", "gemma4:e4b", "gemma4:26b", "llama3.3:70b", "deepseek-r1:70b" };
constexpr std::string_view kRetrieval[]
    = { "qwen2.5:7b", "gemma4:e4b", "qwen2.5:14b", "gpt-oss:20b", "qwen2.5:32b", "gemma4:26b", "llama3.3:70b" };
constexpr std::string_view kRepair[]
    = { "qwen2.5:7b", "qwen2.5:14b", "gemma4:e4b", "gpt-oss:20b", "qwen2.5:32b", "gemma4:26b", "llama3.3:70b" };
constexpr std::string_view kReflection[] = { "qwen2.5:32b", "gemma4:26b", "deepseek-r1:70b", "gpt-oss:20b", "qwen2.5:7b", "gemma4:e4b" };
constexpr std::string_view kChat[] = { "gemma4:26b", "gemma4:31b", "qwen3.6:27b", "qwen2.5:32b", "qwen2.5:7b", "gemma4:e4b" };
// An entry without a tag, such as "qwen3-coder-next", matches that model under whatever tag is
// installed, because names are compared by prefix.
constexpr std::string_view kCode[] = { "qwen3-coder-next", "qwen2.5-coder:32b", "qwen2.5-coder:14b", "gemma4:31b", "qwen3.6:27b",
    "qwen2.5:32b", "gemma4:26b" };
constexpr std::string_view kVoice[] = { "gemma4:e4b", "qwen2.5:7b", "qwen2.5:3b", "gemma4:e2b", "gemma4:26b" };

// The span views constant arrays, so it stays valid and costs no copy. A new role needs a case
// here and in rawValue; without one it has no candidates.
std::span<const std::string_view> candidatesFor(WorkerRole role)
{
    switch (role) {
    case WorkerRole::extraction:
        return kExtraction;
    case WorkerRole::retrieval:
        return kRetrieval;
    case WorkerRole::repair:
        return kRepair;
    case WorkerRole::reflection:
        return kReflection;
    case WorkerRole::chat:
        return kChat;
    case WorkerRole::code:
        return kCode;
    case WorkerRole::voice:
        return kVoice;
    }
    return {};
}

} // namespace

std::string_view rawValue(WorkerRole role)
{
    switch (role) {
    case WorkerRole::extraction:
        return "extraction";
    case WorkerRole::retrieval:
        return "retrieval";
    case WorkerRole::repair:
        return "repair";
    case WorkerRole::reflection:
        return "reflection";
    case WorkerRole::chat:
        return "chat";
    case WorkerRole::code:
        return "code";
    case WorkerRole::voice:
        return "voice";
    }
    return "";
}

WorkerModelResolver::WorkerModelResolver(ModelNames modelNames)
    : m_modelNames(std::move(modelNames))
{
}

std::vector<std::string> WorkerModelResolver::priorityList(WorkerRole role)
{
    auto candidates = candidatesFor(role);
    return { candidates.begin(), candidates.end() };
}

std::optional<std::string> WorkerModelResolver::resolve(WorkerRole role)
{
    {
        std::lock_guard lock(m_cacheLock);
        // A cached answer is returned without looking at the installed models again, so a model
        // removed since then is still named until invalidate.
        if (auto cached = m_cache.find(role); cached != m_cache.end())
            return cached->second;
    }
    // Listing the models may wait on the server: never under the lock.
    auto installed = m_modelNames ? m_modelNames() : std::nullopt;
    // Returning before anything is cached lets the next call ask again, for example once the
    // server is up.
    if (!installed || installed->empty())
        return std::nullopt;
    for (std::string_view candidate : candidatesFor(role)) {
        // With "qwen2.5:3b" and "gemma4:26b" installed, voice passes over "gemma4:e4b" and
        // "qwen2.5:7b" and settles on "qwen2.5:3b".
        bool isInstalled = std::ranges::any_of(*installed, [&](const std::string& name) { return name.starts_with(candidate); });
        if (!isInstalled)
            continue;
        // The lock is taken anew for the store. Two threads may both have listed the models; the
        // later one then overwrites the entry.
        std::lock_guard lock(m_cacheLock);
        m_cache[role] = std::string(candidate);
        return std::string(candidate);
    }
    return std::nullopt;
}

void WorkerModelResolver::invalidate()
{
    std::lock_guard lock(m_cacheLock);
    m_cache.clear();
}

} // namespace kiv::memory
