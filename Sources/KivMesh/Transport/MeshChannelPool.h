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

    // Runs `attempt` unless one for the peer is under way, then joins that
    // one. On success a different channel held for the peer goes to
    // `onEvictPrior` before the new one is stored; on failure the old one
    // stays.
    MeshExpected<Pointer> connect(const std::string& peerNodeID, const Attempt& attempt, const Evict& onEvictPrior)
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
        Pointer prior;
        {
            std::lock_guard lock(m_mutex);
            m_inFlight.erase(key);
            if (outcome) {
                if (auto held = m_channels.find(key); held != m_channels.end() && held->second != *outcome)
                    prior = held->second;
            }
        }
        promise.set_value(outcome);
        if (!outcome)
            return outcome;
        if (prior && onEvictPrior)
            onEvictPrior(prior);
        std::lock_guard lock(m_mutex);
        m_channels[key] = *outcome;
        return outcome;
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
    mutable std::mutex m_mutex;
    std::map<std::string, Pointer> m_channels;
    std::map<std::string, std::shared_future<MeshExpected<Pointer>>> m_inFlight;
};

} // namespace kiv::mesh
