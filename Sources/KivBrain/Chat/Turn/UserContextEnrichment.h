#pragma once

#include "KivBrain/Chat/Turn/UserContext.h"
#include "KivMemory/Vector/MemoryRecords.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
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

// The recalls whose caller stopped waiting for them: each runs on to its
// end on its own thread, and `joinAll` (called before the stores the recalls
// read are closed) waits for those still running.
class LateRecalls {
public:
    LateRecalls() = default;
    ~LateRecalls() { joinAll(); }
    LateRecalls(const LateRecalls&) = delete;
    LateRecalls& operator=(const LateRecalls&) = delete;

    // Takes the thread of a recall that is still running; `ended` turns true
    // when it has finished. Threads that ended before are joined here.
    void adopt(std::jthread thread, std::shared_ptr<std::atomic<bool>> ended);
    void joinAll();
    std::size_t running() const;

private:
    struct Late {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    mutable std::mutex m_mutex;
    std::vector<Late> m_late;
};

// Runs the operation against a timer: its result when it ends first, else
// the fallback once the limit has passed. A late operation is asked to stop
// through its token and handed to `late`, which keeps it until it ends, so
// the turn never waits beyond the limit and nothing outlives the services
// the operation uses; without `late` the call waits for the operation to end
// and still answers the fallback. The operation owns what it reads (no
// references to the caller's locals).
template <typename T>
T recallWithTimeout(std::chrono::milliseconds limit, T fallback, std::function<T(std::stop_token)> operation, LateRecalls* late = nullptr)
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<T> value;
    };
    auto shared = std::make_shared<Shared>();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::jthread worker([shared, ended, operation = std::move(operation)](std::stop_token stop) {
        auto value = operation(stop);
        {
            std::lock_guard lock(shared->mutex);
            shared->value = std::move(value);
        }
        shared->done.notify_all();
        ended->store(true);
    });
    {
        std::unique_lock lock(shared->mutex);
        if (shared->done.wait_for(lock, limit, [&] { return shared->value.has_value(); })) {
            auto value = std::move(*shared->value);
            lock.unlock();
            return value;
        }
    }
    worker.request_stop();
    if (late)
        late->adopt(std::move(worker), std::move(ended));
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
    // Keeps the recalls that were late until they end; the memory assembly
    // owns it and waits for them before it closes the stores.
    std::shared_ptr<LateRecalls> lateRecalls;
};

// What memory knows of the user, in front of the persona's prompt, and the
// memory context retrieved for the turn. Never fails.
UserContext buildUserContext(const UserContextRequest& request, const UserContextSources& sources);

UserContextEnricher userContextEnricher(UserContextSources sources);

} // namespace kiv::brain::chat
