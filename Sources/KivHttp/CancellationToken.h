#pragma once

#include "KivBase/Subscription.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace kiv::http {

// A flag one thread raises to stop work another thread is doing. Shared by
// the caller that may cancel and the request that watches it.
class CancellationToken : public std::enable_shared_from_this<CancellationToken> {
public:
    static std::shared_ptr<CancellationToken> create() { return std::shared_ptr<CancellationToken>(new CancellationToken); }

    // Raises the flag and runs every registered listener once. Later calls do nothing.
    void cancel();
    bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }

    // Ends its listener's registration when dropped; after that the listener
    // is guaranteed not to be running and never runs again.
    using Subscription = kiv::Subscription;

    // Runs `listener` on the cancelling thread when the flag is raised, or at
    // once when it already is. The listener must not call back into the token.
    Subscription onCancel(std::function<void()> listener);

private:
    CancellationToken() = default;
    void removeListener(std::uint64_t id);

    std::atomic<bool> m_cancelled { false };
    std::mutex m_mutex;
    std::map<std::uint64_t, std::function<void()>> m_listeners;
    std::uint64_t m_nextId { 1 };
};

} // namespace kiv::http
