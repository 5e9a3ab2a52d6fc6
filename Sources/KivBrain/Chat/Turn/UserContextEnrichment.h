#pragma once

#include "KivBrain/Chat/Turn/UserContext.h"
#include "KivMemory/Vector/MemoryRecords.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kiv::memory {
class MemoryIndex;
class RoDIzuduzUverur;
class StreamStore;
}

namespace kiv::brain::chat {

// Phrase tests on the user's message (substrings of the lower-cased text).
bool looksLikeRecallIntent(std::string_view text);
bool isStatsQuery(std::string_view text);
bool isIntrospectionQuery(std::string_view text);
// Every local model counts as small unless its name says 70b or 405b.
bool isSmallLocalModel(std::string_view model);

// The identity memories among the loaded ones that vello may read: pinned
// first, then by importance, then newest; only pinned ones or those of
// importance 0.6 and above; at most `limit`.
std::vector<memory::IndexEntry> identityFactEntries(std::vector<memory::IndexEntry> loaded, std::size_t limit);

// Runs the operation against a timer: its result when it ends first, else
// the fallback. The operation is asked to stop through its token, and the
// call returns once it has ended, so nothing outlives the services it uses.
template <typename T>
T recallWithTimeout(std::chrono::milliseconds limit, T fallback, std::function<T(std::stop_token)> operation)
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<T> value;
    } shared;
    std::jthread worker([&](std::stop_token stop) {
        auto value = operation(stop);
        std::lock_guard lock(shared.mutex);
        shared.value = std::move(value);
        shared.done.notify_all();
    });
    {
        std::unique_lock lock(shared.mutex);
        if (shared.done.wait_for(lock, limit, [&] { return shared.value.has_value(); }))
            return std::move(*shared.value);
    }
    worker.request_stop();
    return fallback;
}

// What the enrichment reads. An absent store, or an empty slot, adds no block.
struct UserContextSources {
    memory::MemoryIndex* index { nullptr };
    memory::StreamStore* stream { nullptr };
    memory::RoDIzuduzUverur* engine { nullptr };
    // The "kiv.brain.userDigestEnabled" setting, read on every turn.
    std::function<bool()> digestEnabled;
    std::string fullUserName;
    std::string shortUserName;
    // The week's statistics as Markdown; nothing when the window is empty.
    std::function<std::optional<std::string>()> weeklyStats;
    struct Portrait {
        std::string synthesis;
        std::vector<std::string> uncertainties;
    };
    std::function<std::optional<Portrait>()> portrait;
    std::chrono::milliseconds recallLimit { 1200 };
};

// What memory knows of the user, in front of the persona's prompt, and the
// memory context retrieved for the turn. Never fails.
UserContext buildUserContext(const UserContextRequest& request, const UserContextSources& sources);

UserContextEnricher userContextEnricher(UserContextSources sources);

} // namespace kiv::brain::chat
