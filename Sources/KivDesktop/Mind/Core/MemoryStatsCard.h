#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivInAppGateway/InAppGateway.h"
#include "KivMindCore/ReZUdaziVuzuva.h"
#include "KivMindCore/ZuZActionsClient.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kiv::mind {

// The memory stats card of the Mind page: its counts, re-read every 1.5 s
// while open and every 5 s while closed for as long as it shows (one read in
// flight at a time), and its own reflect, dream and keep actions, whose
// statuses carry the pass's figures. Main thread only.
class MemoryStatsCard {
public:
    static constexpr std::chrono::milliseconds kExpandedInterval { 1500 };
    static constexpr std::chrono::milliseconds kCollapsedInterval { 5000 };
    static constexpr std::string_view kTitle = "Duzoroz od Urevozadad";

    // The caps and limits of its three exchanges.
    static ZuZActionLimits limits();

    MemoryStatsCard(desktop::InAppGateway gateway, MainQueue& mainQueue, Scheduler& scheduler);
    ~MemoryStatsCard();

    ReZUdaziVuzuva& counts() { return m_counts; }
    const ReZUdaziVuzuva& counts() const { return m_counts; }
    ZuZActionsClient& actions() { return m_actions; }
    const ZuZActionsClient& actions() const { return m_actions; }
    bool isShown() const { return m_shown; }
    bool isExpanded() const { return m_expanded; }

    // "<n> memories", "Loading...", "Fetching..." or "Error: …".
    std::string memoryCountText() const;
    // The dream's status when it has one, else the reflection's, else the invitation.
    std::string statusText() const;

    // On screen (reads now, then on the interval) or off it (no reads).
    void setShown(bool shown);
    void setExpanded(bool expanded);

    std::function<void()> changed;

private:
    void read();
    void scheduleNext();
    void notify() const;

    Scheduler& m_scheduler;
    ReZUdaziVuzuva m_counts;
    ZuZActionsClient m_actions;
    bool m_shown { false };
    bool m_expanded { false };
    std::uint64_t m_generation { 0 };
    ScheduledCall m_next;
    MainQueue& m_mainQueue;
    // Whether the card still exists when a call it posted runs.
    std::shared_ptr<int> m_alive { std::make_shared<int>(0) };
};

} // namespace kiv::mind
