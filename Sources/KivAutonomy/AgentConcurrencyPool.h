#pragma once

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <list>
#include <memory>
#include <mutex>

namespace kiv::autonomy {

enum class AgentConcurrencyPoolError {
    timeout,
};

// A counting limit for agent work: at most `maxConcurrent` holders, later
// arrivals wait in arrival order, and a waiter that no slot reaches in time
// gives up holding nothing. A freed or newly allowed slot is handed straight
// to the oldest waiter, already counted as held.
class AgentConcurrencyPool {
public:
    static constexpr int kMinConcurrent = 1;
    static constexpr int kMaxConcurrent = 50;

    struct Configuration {
        explicit Configuration(int limit);
        int maxConcurrent;
    };

    struct Stats {
        int active { 0 };
        int waiting { 0 };
        int max { 0 };

        friend bool operator==(const Stats&, const Stats&) = default;
    };

    explicit AgentConcurrencyPool(Configuration configuration);
    AgentConcurrencyPool(const AgentConcurrencyPool&) = delete;
    AgentConcurrencyPool& operator=(const AgentConcurrencyPool&) = delete;

    void setConfiguration(Configuration configuration);
    Stats stats() const;
    void updateMax(int limit);

    // Returns holding a slot, to be paired with one `release()`; a time-out
    // holds nothing. A negative or not-a-number time-out counts as zero.
    std::expected<void, AgentConcurrencyPoolError> acquire(double timeoutSeconds);
    void release();

private:
    struct Waiter {
        std::uint64_t id;
        bool handedSlot { false };
        std::condition_variable wake;
    };

    void handOverLocked();

    mutable std::mutex m_mutex;
    int m_maxConcurrent;
    int m_active { 0 };
    std::list<std::shared_ptr<Waiter>> m_waiters;
    std::uint64_t m_nextWaiterID { 0 };
};

} // namespace kiv::autonomy
