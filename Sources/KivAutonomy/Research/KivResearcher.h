#pragma once

#include "KivAutonomy/Research/ResearchCycle.h"
#include "KivBase/Error.h"
#include "KivBase/Scheduler.h"
#include "KivBase/Time.h"
#include "KivNet/SafeFetch.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::ssrf {
class Resolver;
}

namespace kiv::autonomy::research {

class ResearchProposalStore;

struct KivResearcherConfig {
    std::string modelName { "gemma4:26b" };
    int maxQueriesPerCycle { 3 };
    // 0 fetches no page: only the search results reach the model.
    int maxPagesPerQuery { 2 };
    int maxProposalsPerCycle { 5 };
    // From the end of the last cycle to a scheduled one; a manual one always runs.
    double minHoursBetweenCycles { 12 };
    double scheduledTickSeconds { 1800 };
    std::string ollamaURL { "http://127.0.0.1:11434" };
};

struct KivResearcherStatus {
    std::optional<time::TimePoint> lastRunStartedAt;
    std::optional<time::TimePoint> lastRunCompletedAt;
    int lastRunProposalCount { 0 };
    std::optional<std::string> lastRunError;
    bool autopilotOn { false };
};

// What the researcher asks of the rest of the program; a callback left
// empty answers the default named beside it.
struct KivResearcherCallbacks {
    // The user's goals as text; empty.
    std::function<std::string()> loadGoals;
    // The result text of a web search; empty.
    std::function<std::string(const std::string& query)> webSearch;
    // The readable text of a page, or a short failure text; empty.
    std::function<std::string(const std::string& url)> webFetch;
    // 0.
    std::function<int()> connectedClients;
    // Whether the user switched the autopilot on; off.
    std::function<bool()> autopilotEnabled;
    // Whether the model server is up; up.
    std::function<bool()> ollamaIsRunning;
};

// Every web address in the text in order of appearance, each once, with
// full stops, commas, closing parentheses and semicolons cut from its ends.
std::vector<std::string> extractURLs(std::string_view text);

// The background web researcher: with its autopilot on it wakes on a timer,
// has the local model turn the user's goals into a few web searches, reads
// the results and some of their pages, and has the model condense them
// into improvement proposals, stored pending for the user's review. Every
// address taken from a search result is screened against private and local
// targets before it is fetched. Never fails its caller: every way out of a
// cycle is a log line and a recorded state.
class KivResearcher {
public:
    static constexpr std::chrono::seconds kFirstAttemptDelay { 15 };
    static constexpr std::size_t kSearchCharacters = 2500;
    static constexpr std::size_t kPageCharacters = 3000;
    static constexpr std::size_t kResearchCharacters = 12000;
    static constexpr std::size_t kLoggedAnswerCharacters = 160;
    static constexpr int kModelTimeoutSeconds = 120;
    static constexpr double kTemperature = 0.4;
    static constexpr int kMaxTokens = 1200;
    static constexpr double kDefaultConfidence = 0.5;

    struct Dependencies {
        KivResearcherConfig config {};
        // Opened by the creator: a store that is not open refuses every insert.
        std::shared_ptr<ResearchProposalStore> proposalStore;
        KivResearcherCallbacks callbacks {};
        ResearchLog log {};
        net::FetchSession session {};
        // Resolves the hosts of found addresses for the screening; the
        // system's when none.
        std::shared_ptr<const ssrf::Resolver> resolver {};
        // Where the timer waits; a thread of the researcher's own when none.
        std::shared_ptr<Scheduler> scheduler {};
        // The wall clock of the spacing between cycles; the system's when empty.
        std::function<time::TimePoint()> now {};
    };

    // Refuses negative counts and a negative or infinite tick.
    static Expected<std::unique_ptr<KivResearcher>> create(Dependencies dependencies);
    ~KivResearcher();
    KivResearcher(const KivResearcher&) = delete;
    KivResearcher& operator=(const KivResearcher&) = delete;

    const KivResearcherConfig& config() const { return m_deps.config; }
    KivResearcherStatus statusSummary() const;

    // The first attempt 15 s from now, then one every tick after the last
    // attempt ended; a second start does nothing.
    void start();
    // Ends the timer and a model call in flight.
    void stop();

    void runCycle(ResearchSource source, const std::optional<std::string>& focus = std::nullopt);

    std::vector<std::string> generateQueries(const std::string& goals, const std::optional<std::string>& focus);
    std::string gatherResearch(const std::vector<std::string>& queries);
    std::vector<ResearchProposal> synthesizeProposals(
        const std::string& goals, const std::optional<std::string>& focus, const std::string& research, const Uuid& cycleID);
    std::optional<std::string> queryOllama(const std::string& prompt);

private:
    explicit KivResearcher(Dependencies dependencies);

    bool passesGates(ResearchSource source);
    void runClaimed(ResearchSource source, const std::optional<std::string>& focus);
    void scheduleAttempt(Scheduler::Delay delay);
    void log(std::string_view level, std::string_view message) const;
    std::shared_ptr<http::CancellationToken> cancellation() const;

    Dependencies m_deps;
    ResearchCycle m_cycle;
    mutable std::mutex m_mutex;
    std::shared_ptr<http::CancellationToken> m_cancellation;
    bool m_timerOn { false };
    std::optional<ScheduledCall> m_timer;
};

} // namespace kiv::autonomy::research
