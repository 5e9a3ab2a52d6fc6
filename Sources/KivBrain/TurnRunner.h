#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace kiv::brain {

// The threads chat turns run on. A turn waits on models for minutes, so each
// gets a thread of its own rather than a gateway thread; the runner owns them
// all, so stopping the brain can ask every turn to end and wait until none
// is left.
class TurnRunner {
public:
    using Turn = std::function<void(std::stop_token)>;

    TurnRunner() = default;
    ~TurnRunner() { drain(); }
    TurnRunner(const TurnRunner&) = delete;
    TurnRunner& operator=(const TurnRunner&) = delete;

    // Starts `turn` on its own thread; false once draining has begun, and the
    // turn is not run.
    bool spawn(Turn turn);

    // Refuses new turns, asks running ones to stop, and returns once every
    // turn thread has ended.
    void drain();

    std::size_t running() const;

private:
    void reapFinishedLocked(std::vector<std::jthread>& reaped);

    mutable std::mutex m_mutex;
    std::map<std::uint64_t, std::jthread> m_threads;
    std::vector<std::uint64_t> m_finished;
    std::uint64_t m_nextID { 0 };
    std::size_t m_active { 0 };
    bool m_draining { false };
};

} // namespace kiv::brain
