#pragma once

#include "KivAutonomy/Research/ToolCallEvent.h"
#include "KivBase/Time.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::autonomy::research {

// One learned workflow of one agent.
struct ToolChain {
    std::string agentID;
    std::vector<std::string> triggerKeywords;
    std::vector<std::string> toolSequence;
    // When the chain was first learned.
    time::TimePoint timestamp {};
    std::int64_t occurrences { 1 };
    time::TimePoint lastSeen {};

    friend bool operator==(const ToolChain&, const ToolChain&) = default;
};

enum class LearnerLogLevel { debug, error };

// The limits of a learner; the constructor raises each below 1 to 1.
struct LearnerConfiguration {
    LearnerConfiguration(std::optional<std::string> storageFile, int minChainLength, int replayThreshold, int maxChainsPerAgent,
        int maxTriggerKeywords, std::function<void(LearnerLogLevel, std::string_view)> logger = {});

    // None learns in memory only.
    std::optional<std::string> storageFile;
    int minChainLength;
    int replayThreshold;
    int maxChainsPerAgent;
    int maxTriggerKeywords;
    // Called with the lock held: it must not call back into the learner.
    std::function<void(LearnerLogLevel, std::string_view)> logger;
};

// Learns, per agent, which tool sequences its turns run for which words of
// the user's request, and words them back as reminders on request. A turn
// runs from beginChain (or its first recordTool) to endChain; one with
// enough calls becomes a chain, or one more occurrence of an identical one.
// The chains are kept in a JSON file rewritten whole after each change. The
// latest calls are also kept in memory, with their times, for the tool
// forge to read. One mutex serialises every operation.
class ToolChainLearner {
public:
    using Now = std::function<time::TimePoint()>;
    // How many of the latest calls the record for the forge keeps.
    static constexpr std::size_t kRecentCallCapacity = 2000;

    // Loads the file. One that does not decode is set aside as
    // "<name>.corrupt-<UTC stamp>" with an error line, and learning starts
    // afresh.
    explicit ToolChainLearner(LearnerConfiguration configuration, Now now = time::Clock::now);
    ToolChainLearner(const ToolChainLearner&) = delete;
    ToolChainLearner& operator=(const ToolChainLearner&) = delete;

    void beginChain(const std::string& agentID, std::string_view userMessage);
    void recordTool(const std::string& agentID, const std::string& toolName);
    // The chain learned or counted up by this turn, else nothing.
    std::optional<ToolChain> endChain(const std::string& agentID);

    // The reminder for a message that shares two words with a chain seen
    // often enough, else nothing.
    std::optional<std::string> matchWorkflow(const std::string& agentID, std::string_view userMessage) const;
    // The agent's chains seen often enough, as a block for its prompt; empty
    // text when there are none.
    std::string knownWorkflows(const std::string& agentID, int limit) const;
    // Most occurrences first; equal counts in the order learned.
    std::vector<ToolChain> chains(const std::string& agentID) const;

    // The recorded calls since `since`, oldest first: the latest `limit` of them.
    std::vector<ToolCallEvent> recentCalls(time::TimePoint since, int limit) const;

    // The message lower-cased and split at everything but letters, marks and
    // numbers; only words of four characters or more, each once.
    static std::vector<std::string> messageWords(std::string_view message);

private:
    void load();
    void evictIfNeededLocked(const std::string& agentID);
    void saveLocked() const;
    void log(LearnerLogLevel level, std::string_view message) const;
    std::vector<ToolChain> replayableLocked(const std::string& agentID) const;

    const LearnerConfiguration m_configuration;
    const Now m_now;
    mutable std::mutex m_mutex;
    std::map<std::string, std::vector<std::string>> m_activeChains;
    std::map<std::string, std::vector<std::string>> m_activeTriggers;
    std::vector<ToolChain> m_learnedChains;
    std::deque<ToolCallEvent> m_recentCalls;
};

} // namespace kiv::autonomy::research
