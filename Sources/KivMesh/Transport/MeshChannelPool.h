#pragma once

#include "KivMesh/Transport/MeshTransportError.h"
#include "KivText/Text.h"

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace kiv::mesh {

// At most one live channel per peer (node ids in any case name one peer),
// and one connection attempt per peer at a time: callers that come while
// one runs wait for it and share its outcome. The pool neither opens nor
// closes channels; the caller's operations do.
template <typename Channel>
class MeshChannelPool {
public:
    using Pointer = std::shared_ptr<Channel>;
    using Attempt = std::function<MeshExpected<Pointer>()>;
    using Evict = std::function<void(const Pointer&)>;
    // Whether `candidate` takes the place of the channel held for its peer;
    // without one, it always does.
    using Replaces = std::function<bool(const Pointer& candidate, const Pointer& held)>;

    // Runs `attempt` unless one for the peer is under way, then joins that
    // one. A channel it produces is offered as `offer` does, and those who
    // joined get the channel kept; on failure the old one stays.
    MeshExpected<Pointer> connect(const std::string& peerNodeID, const Attempt& attempt, const Evict& onEvict, const Replaces& replaces = {})
    {
        const auto key = text::asciiLowercased(peerNodeID);
        std::promise<MeshExpected<Pointer>> promise;
        {
            std::unique_lock lock(m_mutex);
            if (auto running = m_inFlight.find(key); running != m_inFlight.end()) {
                auto outcome = running->second;
                lock.unlock();
                return outcome.get();
            }
            m_inFlight.emplace(key, promise.get_future().share());
        }
        auto outcome = attempt();
        if (!outcome) {
            {
                std::lock_guard lock(m_mutex);
                m_inFlight.erase(key);
            }
            promise.set_value(outcome);
            return outcome;
        }
        auto [kept, loser] = keep(key, *outcome, replaces, true);
        promise.set_value(kept);
        if (loser && onEvict)
            onEvict(loser);
        return kept;
    }

    // A channel that came without a dial of ours (the peer's): it is stored
    // unless `replaces` keeps the one held, and the one not kept goes to
    // `onEvict`. Returns the channel kept.
    Pointer offer(const std::string& peerNodeID, const Pointer& candidate, const Evict& onEvict, const Replaces& replaces = {})
    {
        auto [kept, loser] = keep(text::asciiLowercased(peerNodeID), candidate, replaces, false);
        if (loser && onEvict)
            onEvict(loser);
        return kept;
    }

    void drop(const std::string& peerNodeID)
    {
        std::lock_guard lock(m_mutex);
        m_channels.erase(text::asciiLowercased(peerNodeID));
    }

    // Forgets `channel` if it is still the peer's current one, so a channel
    // that ended cannot drop its successor.
    void dropIfCurrent(const std::string& peerNodeID, const Pointer& channel)
    {
        std::lock_guard lock(m_mutex);
        auto held = m_channels.find(text::asciiLowercased(peerNodeID));
        if (held != m_channels.end() && held->second == channel)
            m_channels.erase(held);
    }

    void drainAll(const std::function<void(const Pointer&)>& onClose)
    {
        std::map<std::string, Pointer> taken;
        {
            std::lock_guard lock(m_mutex);
            taken.swap(m_channels);
        }
        for (const auto& [key, channel] : taken) {
            if (onClose)
                onClose(channel);
        }
    }

    Pointer current(const std::string& peerNodeID) const
    {
        std::lock_guard lock(m_mutex);
        auto held = m_channels.find(text::asciiLowercased(peerNodeID));
        return held == m_channels.end() ? nullptr : held->second;
    }

    // Whether a connection attempt to the peer is under way.
    bool connecting(const std::string& peerNodeID) const
    {
        std::lock_guard lock(m_mutex);
        return m_inFlight.contains(text::asciiLowercased(peerNodeID));
    }

    std::size_t count() const
    {
        std::lock_guard lock(m_mutex);
        return m_channels.size();
    }

    std::set<std::string> nodeIDs() const
    {
        std::lock_guard lock(m_mutex);
        std::set<std::string> ids;
        for (const auto& [key, channel] : m_channels)
            ids.insert(key);
        return ids;
    }

private:
    // The channel kept for the peer and the one that lost its place, if any.
    std::pair<Pointer, Pointer> keep(const std::string& key, const Pointer& candidate, const Replaces& replaces, bool endsAttempt)
    {
        std::lock_guard lock(m_mutex);
        if (endsAttempt)
            m_inFlight.erase(key);
        auto held = m_channels.find(key);
        if (held == m_channels.end()) {
            m_channels.emplace(key, candidate);
            return { candidate, nullptr };
        }
        if (held->second == candidate)
            return { candidate, nullptr };
        if (replaces && !replaces(candidate, held->second))
            return { held->second, candidate };
        return { candidate, std::exchange(held->second, candidate) };
    }

    mutable std::mutex m_mutex;
    std::map<std::string, Pointer> m_channels;
    std::map<std::string, std::shared_future<MeshExpected<Pointer>>> m_inFlight;
};

} // namespace kiv::mesh
