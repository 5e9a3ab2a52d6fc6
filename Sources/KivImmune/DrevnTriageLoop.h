#pragma once

#include "KivImmune/ImmuneBus.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

namespace kiv::immune {

// How a handed-over repair ended.
enum class RepairOutcome {
    repaired,
    failed,
    // The agent has not finished within the wait (or is on an identical
    // repair already): the event stays dispatched.
    unfinished,
};

// Hands a repair prompt to a coding agent and waits for it to end. `stop` is
// requested when the loop stops; the dispatcher may end early then, and what
// it returns is still recorded.
using RepairDispatcher = std::function<RepairOutcome(const std::string& prompt, const std::string& agentID, std::chrono::seconds timeout, std::stop_token stop)>;

// Turns failure events into repair work under the identity of Drevn: looks
// once at every new event on the bus, logs the minor ones and hands serious
// ones to the dispatcher, one at a time, recording the outcome on the bus.
// Only events raised inside the process reach it: it listens to the bus and
// to nothing else.
class DrevnTriageLoop {
public:
    static constexpr std::chrono::seconds kRepairTimeout { 1800 };

    explicit DrevnTriageLoop(ImmuneBus& bus);
    ~DrevnTriageLoop();
    DrevnTriageLoop(const DrevnTriageLoop&) = delete;
    DrevnTriageLoop& operator=(const DrevnTriageLoop&) = delete;

    // Replaces any earlier dispatcher; each repair uses the one registered
    // when it starts.
    void registerDispatcher(RepairDispatcher dispatcher);
    // Subscribes and starts triaging, unless already running. Only events
    // published after this returns are seen.
    void start();
    // Ends the loop and waits for it, including a repair in flight (whose
    // dispatcher is asked to stop). What was dispatched stays remembered.
    void stop();
    bool isRunning() const;

private:
    void run(ImmuneSubscription subscription, std::stop_token stop);
    void triage(const ImmuneEvent& event, std::stop_token stop);
    void dispatch(const ImmuneEvent& event, std::stop_token stop);

    ImmuneBus& m_bus;

    mutable std::mutex m_mutex; // dispatcher and fingerprints
    RepairDispatcher m_dispatcher;
    std::set<std::string> m_dispatchedFingerprints;

    mutable std::mutex m_lifecycleMutex; // start and stop
    std::jthread m_task;
};

} // namespace kiv::immune
