#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace kiv {

// A closable queue between producers and consumers. `push` fails once the
// channel is closed or, with a capacity, full (the item is not queued: the
// caller decides whether to drop or report it). `pop` waits for an item and
// returns nothing once the channel is closed and drained, or when stopped.
template <typename T>
class Channel {
public:
    static constexpr std::size_t unbounded = 0;

    explicit Channel(std::size_t capacity = unbounded)
        : m_capacity(capacity)
    {
    }

    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    bool push(T item)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_closed || (m_capacity != unbounded && m_items.size() >= m_capacity))
                return false;
            m_items.push_back(std::move(item));
        }
        m_ready.notify_one();
        return true;
    }

    // Queues `item` after removing every waiting item that `superseded`
    // accepts, so a stream of updates keeps only its newest value while the
    // other items keep their order.
    template <typename Predicate>
    bool pushReplacing(T item, Predicate superseded)
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_closed)
                return false;
            std::erase_if(m_items, superseded);
            if (m_capacity != unbounded && m_items.size() >= m_capacity)
                return false;
            m_items.push_back(std::move(item));
        }
        m_ready.notify_one();
        return true;
    }

    // Queues `item`, first dropping the oldest waiting item when `limit`
    // already wait. Returns whether one was dropped.
    bool pushDroppingOldest(T item, std::size_t limit)
    {
        bool dropped = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_closed)
                return false;
            if (limit > 0 && m_items.size() >= limit) {
                m_items.pop_front();
                dropped = true;
            }
            m_items.push_back(std::move(item));
        }
        m_ready.notify_one();
        return dropped;
    }

    std::optional<T> pop()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return !m_items.empty() || m_closed; });
        return takeFront();
    }

    // As `pop`, but also returns nothing as soon as `stop` is requested.
    std::optional<T> pop(std::stop_token stop)
    {
        std::unique_lock lock(m_mutex);
        if (!m_ready.wait(lock, stop, [&] { return !m_items.empty() || m_closed; }))
            return std::nullopt;
        return takeFront();
    }

    std::optional<T> tryPop()
    {
        std::lock_guard lock(m_mutex);
        return takeFront();
    }

    // Every waiting item at once, oldest first, for a consumer that works in
    // batches (or drops the backlog).
    std::deque<T> takeAll()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_items, {});
    }

    // Waits, without taking anything, until an item waits, the channel is
    // closed, `stop` is requested or `timeout` has passed, for a consumer
    // that also has timed work of its own; answers whether an item waits.
    template <typename Rep, typename Period>
    bool waitFor(std::stop_token stop, std::chrono::duration<Rep, Period> timeout)
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait_for(lock, stop, timeout, [&] { return !m_items.empty() || m_closed; });
        return !m_items.empty();
    }

    void close()
    {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        m_ready.notify_all();
    }

    bool isClosed() const
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

    std::size_t size() const
    {
        std::lock_guard lock(m_mutex);
        return m_items.size();
    }

private:
    std::optional<T> takeFront()
    {
        if (m_items.empty())
            return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        return item;
    }

    mutable std::mutex m_mutex;
    std::condition_variable_any m_ready;
    std::deque<T> m_items;
    std::size_t m_capacity;
    bool m_closed { false };
};

} // namespace kiv
