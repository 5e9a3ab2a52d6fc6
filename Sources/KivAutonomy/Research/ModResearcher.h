#pragma once

#include "KivAutonomy/Research/ResearchCycle.h"
#include "KivBase/Time.h"
#include "KivNet/SafeFetch.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::autonomy::research {

class ResearchProposalStore;

struct ModResearcherConfig {
    std::string modelName { "qwen2.5:7b" };
    // Kept for the record: a cycle asks for and takes exactly one.
    int maxProposalsPerCycle { 1 };
    // From the end of the last cycle to a scheduled one; a manual one always runs.
    double minHoursBetweenCycles { 23 };
    std::string ollamaURL { "http://127.0.0.1:11434" };
    // The module's entry source, relative to its bundle folder, as the
    // module language names it.
    std::string entryFile;
};

struct ModResearcherInstalledMod {
    std::string targetAppId;
    std::string displayName;
    std::string bundleDir;
    std::string manifestPath;
    time::TimePoint installedAt;
};

struct ModResearcherStatus {
    std::optional<time::TimePoint> lastRunStartedAt;
    std::optional<time::TimePoint> lastRunCompletedAt;
    int lastRunProposalCount { 0 };
    std::optional<std::string> lastRunError;
};

// Proposes one small exact-text replacement in one of the user's own modules
// per cycle: it shows the local model the entry source and the canvas page
// of the earliest-installed user-built module ("kiv.draft." ids) and stores
// a valid answer as a pending mod patch for the user to review. It only
// proposes: no module file is ever written here. Never fails its caller.
class ModResearcher {
public:
    static constexpr std::string_view kDraftPrefix = "kiv.draft.";
    static constexpr std::string_view kCanvasFile = "Resources/canvas-source.html";
    static constexpr std::size_t kCanvasWholeCharacters = 4000;
    static constexpr std::size_t kCanvasHeadCharacters = 2000;
    static constexpr std::size_t kCanvasTailCharacters = 1500;
    static constexpr std::size_t kLoggedAnswerCharacters = 160;
    static constexpr int kModelTimeoutSeconds = 90;
    static constexpr double kTemperature = 0.5;
    static constexpr int kMaxTokens = 800;
    static constexpr double kDefaultConfidence = 0.6;
    // The model's answer is untrusted input: only this much of it is read.
    static constexpr std::size_t kMaxTargetFileBytes = 4 * 1024 * 1024;

    struct Dependencies {
        ModResearcherConfig config {};
        std::shared_ptr<ResearchProposalStore> proposalStore;
        // Every installed module; none.
        std::function<std::vector<ModResearcherInstalledMod>()> listInstalledMods {};
        // 0.
        std::function<int()> connectedClients {};
        // Up.
        std::function<bool()> ollamaIsRunning {};
        ResearchLog log {};
        net::FetchSession session {};
        // The wall clock; the system's when empty.
        std::function<time::TimePoint()> now {};
    };

    explicit ModResearcher(Dependencies dependencies);
    ~ModResearcher();
    ModResearcher(const ModResearcher&) = delete;
    ModResearcher& operator=(const ModResearcher&) = delete;

    ModResearcherStatus statusSummary() const;
    bool shouldRunScheduledCycle() const;
    bool isRunning() const { return m_cycle.isRunning(); }

    void runCycle(ResearchSource source);
    std::vector<ResearchProposal> proposeImprovements(const ModResearcherInstalledMod& mod, const Uuid& cycleID);
    std::optional<std::string> queryOllama(const std::string& prompt);

    // Ends a model call in flight; later calls fail at once.
    void cancelModelCalls();

    // The canvas page as the prompt holds it: whole up to 4000 characters,
    // else its head, a marker naming its length, and its tail.
    static std::string canvasExcerpt(std::string_view page);

private:
    bool passesGates(ResearchSource source);
    void runClaimed(ResearchSource source);
    void log(std::string_view level, std::string_view message) const;

    Dependencies m_deps;
    ResearchCycle m_cycle;
    std::shared_ptr<http::CancellationToken> m_cancellation;
};

} // namespace kiv::autonomy::research
