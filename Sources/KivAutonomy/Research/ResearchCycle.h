#pragma once

#include "KivAutonomy/Research/ResearchModelCall.h"
#include "KivAutonomy/Research/ResearchProposal.h"
#include "KivBase/Time.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::autonomy::research {

class ResearchProposalStore;

// What a researcher's status tells of its last cycle.
struct ResearchCycleRecord {
    std::optional<time::TimePoint> startedAt;
    std::optional<time::TimePoint> completedAt;
    int proposalCount { 0 };
    std::optional<std::string> error;
};

// The cycle keeping both researchers share: one cycle at a time, claimed
// before its gates so a second call meanwhile is the one skipped, and the
// times, stored count and error of the last one. Its log lines start with
// the researcher's name.
class ResearchCycle {
public:
    ResearchCycle(std::string_view speaker, ResearchLog log, std::function<time::TimePoint()> now);

    // Claims the cycle, asks the gates and, when they pass, runs the body
    // between the cycle's start and end. A body that throws must not leave
    // the cycle claimed for good, nor reach the caller (it may be a timer's
    // thread): the throw ends the cycle with its message as the error.
    void run(ResearchSource source, const std::function<bool()>& gates, const std::function<void()>& body);

    bool isRunning() const { return m_running.load(); }
    ResearchCycleRecord record() const;
    time::TimePoint now() const;
    void log(std::string_view level, std::string_view message) const;

    // Whether at least this many hours have passed since the last cycle
    // ended (or none has).
    bool restedFor(double hours) const;
    // The gates of a scheduled cycle: rested long enough and no client
    // connected (a connected one postpones it, said in the log). No count
    // counts as none.
    bool scheduledMayRun(double minHours, const std::function<int()>& connectedClients) const;
    // Whether the model server is up; when it is down the cycle is aborted
    // with "ollama unreachable". No probe counts as up.
    bool modelServerUp(const std::function<bool()>& probe);

    void fail(std::string error);
    // Stores each proposal (none without a store) and records how many were.
    int store(const std::vector<ResearchProposal>& proposals, const std::shared_ptr<ResearchProposalStore>& store);

private:
    void begin();
    void finish();

    std::string m_speaker;
    ResearchLog m_log;
    std::function<time::TimePoint()> m_now;
    std::atomic<bool> m_running { false };
    mutable std::mutex m_mutex;
    ResearchCycleRecord m_record;
};

} // namespace kiv::autonomy::research
