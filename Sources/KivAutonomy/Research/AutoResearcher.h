#pragma once

#include "KivAutonomy/Research/ResearchModelCall.h"
#include "KivAutonomy/Research/ResearchProposal.h"
#include "KivNet/SafeFetch.h"
#include "KivUserDefaults/UserDefaults.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::http {
class CancellationToken;
}

namespace kiv::autonomy::research {

class ResearchProposalStore;

// One executed tool call.
struct AutoResearcherTrace {
    std::string toolName;
    bool success { false };
    std::string argumentsJSON;
    std::string result;
};

struct AutoResearcherSkillPrompt {
    std::optional<std::string> promptFile;
    std::optional<std::string> promptContent;
};

struct AutoResearcherZuZFact {
    std::string category;
    std::string key;
    std::string value;
};

// A skill as its registry lists it; "id" and "name" are read.
using AutoResearcherSkill = std::map<std::string, std::string>;

struct AutoResearcherStatus {
    std::optional<time::TimePoint> lastRun;
    std::optional<time::TimePoint> nextRun;
    int proposalsGenerated { 0 };
    bool enabled { true };
};

// Everything the researcher asks of the rest of the program. A callback
// left empty answers its stated default.
struct AutoResearcherCallbacks {
    // Tool calls since the date; none.
    std::function<std::vector<AutoResearcherTrace>(time::TimePoint since)> listTraces;
    // The active skills; none.
    std::function<std::vector<AutoResearcherSkill>()> listSkills;
    // A skill's prompt; nothing (no such skill).
    std::function<std::optional<AutoResearcherSkillPrompt>(const std::string& skillID)> getSkillPrompt;
    // Re-reads the skills after a prompt file changed; nothing.
    std::function<void()> scanSkills;
    // A sample of memory facts; none.
    std::function<std::vector<AutoResearcherZuZFact>(int limit)> listZuZFacts;
    // Readies the memory store before a write; nothing.
    std::function<void()> zuzInitialize;
    // Writes one memory fact and says whether it was stored. Without one a
    // memory apply is refused: there is nowhere to write.
    std::function<bool(const std::string& category, const std::string& key, const std::string& value, double confidence, const std::string& source)>
        zuzWriteFact;
    // Clients connected now; 0.
    std::function<int()> connectedClients;
    // Whether the local model server is up; false.
    std::function<bool()> ollamaIsRunning;
    // The local model server's base address; the loopback one.
    std::function<std::string()> ollamaURL;
};

// The daily self-improvement cycle: it studies the last day's tool calls,
// the active skills and a sample of memory, asks the local model for up to
// five improvements and stores them as pending proposals for review. Apply
// and roll-back write an approved change into a skill's prompt file or into
// memory, and undo it. Never fails its caller: every way out is a log line.
class AutoResearcher {
public:
    static constexpr std::string_view kModel = "qwen2.5:7b";
    static constexpr int kMinTraces = 5;
    static constexpr int kMaxProposals = 5;
    static constexpr std::string_view kLastCycleKey = "autoResearcher_lastCycle";
    static constexpr std::string_view kReportPendingKey = "autoResearcher_reportPending";
    static constexpr std::string_view kScheduledSource = "scheduled";
    static constexpr std::string_view kDefaultOllamaURL = "http://127.0.0.1:11434";
    static constexpr int kModelTimeoutSeconds = 120;
    static constexpr std::chrono::seconds kTraceWindow { 86400 };
    static constexpr std::chrono::seconds kScheduledSpacing { 82800 };
    static constexpr int kFactSampleLimit = 50;
    // The model's answer is untrusted input: only this much of it is read.
    static constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

    struct Dependencies {
        // The root the skill folders lie under, "KIV/skills/<id>".
        std::string baseDir;
        std::shared_ptr<ResearchProposalStore> proposalStore;
        AutoResearcherCallbacks callbacks {};
        ResearchLog log;
        net::FetchSession session {};
        // Where the two markers are kept (the standard settings).
        defaults::UserDefaults settings;
        // The wall clock; the system's when empty.
        std::function<time::TimePoint()> now {};
    };

    explicit AutoResearcher(Dependencies dependencies);
    ~AutoResearcher();
    AutoResearcher(const AutoResearcher&) = delete;
    AutoResearcher& operator=(const AutoResearcher&) = delete;

    const std::set<std::string>& protectedSkillIDs() const { return m_protectedSkillIDs; }
    const std::set<std::string>& protectedZuZCategories() const { return m_protectedZuZCategories; }

    std::optional<time::TimePoint> lastRunTime() const;
    std::optional<time::TimePoint> nextScheduledRun() const;
    int proposalsGenerated() const;
    std::optional<time::TimePoint> lastCycleDate() const;
    void setLastCycleDate(std::optional<time::TimePoint> date);
    AutoResearcherStatus statusSummary() const;
    // True when no cycle ended in the last 23 hours.
    bool shouldRunScheduledCycle() const;
    bool isCurrentlyRunning() const { return m_running.load(); }

    // One whole cycle on the calling thread.
    void runCycle(std::string_view source);

    // A cycle that has passed the running check, to be finished elsewhere.
    class Claim {
    public:
        Claim(Claim&&) noexcept;
        Claim& operator=(Claim&&) = delete;
        Claim(const Claim&) = delete;
        ~Claim();

    private:
        friend class AutoResearcher;
        Claim(AutoResearcher& owner, std::string source);
        AutoResearcher* m_owner;
        std::string m_source;
    };
    // Nothing, after logging so, when a cycle already runs.
    std::optional<Claim> claimCycle(std::string_view source);
    void finishCycle(Claim claim);

    bool applyProposal(const ResearchProposal& proposal);
    bool rollbackProposal(const ResearchProposal& proposal);

    // Ends a model call in flight; later calls fail at once.
    void cancelModelCalls();

    // The whole prompt of one cycle.
    static std::string buildPrompt(const std::vector<AutoResearcherTrace>& traces, const std::vector<AutoResearcherSkill>& skills,
        const std::vector<AutoResearcherZuZFact>& facts);
    // The model's answer as kept proposals, highest confidence first.
    std::vector<ResearchProposal> parseProposals(std::string_view answer, const Uuid& cycleID, const std::set<std::string>& knownSkills) const;
    // One path component a skill id or prompt file name may be.
    static bool isSafePathComponent(std::string_view text);

private:
    void runClaimed(std::string_view source);
    std::optional<std::string> callModel(const std::string& prompt);
    time::TimePoint now() const;
    static std::string_view levelFor(std::string_view source);
    void log(std::string_view level, std::string_view message) const;
    bool applyPrompt(const ResearchProposal& proposal);
    bool applyMemory(const ResearchProposal& proposal, std::string_view memoryCategory);
    bool rollbackPrompt(const ResearchProposal& proposal);
    std::optional<std::string> promptFileFor(const std::string& skill) const;

    Dependencies m_deps;
    const std::set<std::string> m_protectedSkillIDs { "core-identity", "privacy-guard", "security-monitor", "security", "privacy" };
    const std::set<std::string> m_protectedZuZCategories { "identity", "security", "privacy" };
    std::shared_ptr<http::CancellationToken> m_cancellation;
    std::atomic<bool> m_running { false };
    mutable std::mutex m_mutex;
    std::optional<time::TimePoint> m_lastRunTime;
    std::optional<time::TimePoint> m_nextScheduledRun;
    int m_proposalsGenerated { 0 };
};

} // namespace kiv::autonomy::research
