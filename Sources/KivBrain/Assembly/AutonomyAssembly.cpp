#include "KivBrain/Assembly/AutonomyAssembly.h"

#include "KivAutonomy/Goals/GoalEngine.h"
#include "KivAutonomy/Research/CapabilityWishlist.h"
#include "KivAutonomy/Research/KivResearcher.h"
#include "KivAutonomy/Research/ResearchProposalStore.h"
#include "KivAutonomy/Research/ToolChainLearner.h"
#include "KivAutonomy/Research/ToolForge.h"
#include "KivAutonomy/ShutdownCoordinator.h"
#include "KivAutonomy/TaskQueue.h"
#include "KivBase/Json.h"
#include "KivBase/ThreadScheduler.h"
#include "KivBrain/ActivityFeed.h"
#include "KivBrain/Assembly/ToolLearning.h"
#include "KivBrain/BrainLog.h"
#include "KivSQLite/StoreRegistry.h"
#include "KivMemory/Index/MemoryIndexPorts.h"
#include "KivMemory/ZuZ/RoDIzuduzUverur.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <array>
#include <vector>

namespace kiv::brain {

namespace {

constexpr std::string_view kAutopilotKey = "kiv.research.autopilot";
constexpr int kGoalFacts = 80;
// What the user told the memory about themselves stays on the machine: the
// goals text leaves it inside the search queries.
constexpr std::array<std::string_view, 4> kPrivateFactCategories { "identity", "security", "privacy", "health" };

std::string goalsText(memory::RoDIzuduzUverur* facts)
{
    if (!facts)
        return {};
    std::vector<std::string> lines;
    for (const auto& fact : facts->allFactsForReflection(kGoalFacts)) {
        if (std::ranges::find(kPrivateFactCategories, text::asciiLowercased(fact.category)) != kPrivateFactCategories.end())
            continue;
        lines.push_back(fmt::format("[{}] {}: {}", fact.category, fact.key, fact.value));
    }
    return fmt::format("{}", fmt::join(lines, "\n"));
}

WebResearchPorts withMissingServiceAnswers(WebResearchPorts ports)
{
    if (!ports.search)
        ports.search = [](const std::string& query, int) { return "Web search failed. No results found for: " + query; };
    if (!ports.fetch)
        ports.fetch = [](const std::string&, int) { return std::string("Fetch failed: web access is not set up"); };
    return ports;
}

// The wall clock read off the timing seam, so a hand-driven scheduler also
// moves the spacing between cycles.
std::function<time::TimePoint()> wallClockOf(const std::shared_ptr<Scheduler>& scheduler)
{
    return [scheduler, wallStart = time::Clock::now(), steadyStart = scheduler->now()] {
        return wallStart + std::chrono::duration_cast<time::Clock::duration>(scheduler->now() - steadyStart);
    };
}

constexpr std::chrono::seconds kGoalEngineStopTimeout { 1 };

autonomy::GoalEngine::Configuration goalEngineConfiguration(const std::string& ollamaBaseURL)
{
    return { .ollama = { .baseURL = ollamaBaseURL, .model = "qwen2.5:7b", .timeoutSeconds = 120, .temperature = 0.3, .numPredict = 1024 },
        .maxActiveGoals = 5,
        .minImportance = 0.6,
        .maxRetainedCompleted = 20,
        .persistFileName = "goals.json",
        .minTasksPerGoal = 3,
        .maxTasksPerGoal = 7,
        .pressureQuickWinThreshold = 0.7,
        .defaultAgentID = "vello" };
}

// Goals are recalled and recorded as the background work they are; no
// pressure reader exists yet, so the prompt never asks for quick wins.
autonomy::GoalEngine::Callbacks goalEngineCallbacks(ActivityFeed* feed, const std::shared_ptr<memory::MemoryIndexPorts>& memoryIndex)
{
    autonomy::GoalEngine::Callbacks callbacks;
    if (memoryIndex) {
        callbacks.memoryReader = [memoryIndex](const std::string& query, int limit) {
            std::vector<std::string> texts;
            for (auto& hit : memoryIndex->hybridSearch(query, limit, memory::AgentRole::background))
                texts.push_back(std::move(hit.text));
            return texts;
        };
        callbacks.memoryWriter = [memoryIndex](const std::string& text, const std::string& category, const std::string& source, double importance) {
            (void)memoryIndex->add(text, category, source, importance, time::Clock::now());
        };
    }
    if (feed) {
        callbacks.eventPublisher = [feed](const std::string& name, const autonomy::GoalEngine::Payload& payload, const std::string& source) {
            feed->append(BrainEvent(Severity::info, "[" + source + "] " + name + " " + json::dump(json::Value(payload)), std::chrono::system_clock::now()));
        };
    }
    return callbacks;
}

} // namespace

AutonomyAssembly::AutonomyAssembly(BrainShared& shared, std::shared_ptr<memory::MemoryIndexPorts> memoryIndex)
    : taskQueue(std::make_shared<autonomy::TaskQueue>(shared.layout.data + "/" + std::string(autonomy::TaskQueue::kFileName)))
    , shutdown(std::make_shared<autonomy::ShutdownCoordinator>())
    , goalEngine(std::make_shared<autonomy::GoalEngine>(goalEngineConfiguration(shared.endpoints.ollamaBaseURL), taskQueue,
          goalEngineCallbacks(shared.activityFeed, memoryIndex), shared.layout.data))
    , toolChains(openToolChainLearner(shared.layout.data))
    , wishlist(openCapabilityWishlist(shared.layout.data, *shutdown))
    , toolForge(openToolForge(shared.layout.data, shared.endpoints.ollamaBaseURL, toolChains))
{
    // A plan still being asked of the model would hold the proactive loop's pass.
    shutdown->onShutdown("Goal engine", kGoalEngineStopTimeout, [engine = goalEngine](std::stop_token) { engine->cancelModelCalls(); });
}

AutonomyAssembly::~AutonomyAssembly() = default;

void AutonomyAssembly::addWebResearcher(BrainShared& shared, WebResearchInputs inputs)
{
    using namespace autonomy::research;
    webResearchStore = std::make_shared<ResearchProposalStore>(shared.layout.data);
    webResearchStore->keepBackupsIn(shared.layout.data + "/backups/research");
    shared.stores->add(std::string(ResearchProposalStore::kDefaultFileName), webResearchStore->path(), "backups/research",
        [store = webResearchStore] { return store->storeState(); });
    auto ports = withMissingServiceAnswers(std::move(inputs.ports));
    auto scheduler = inputs.scheduler ? std::move(inputs.scheduler) : std::make_shared<ThreadScheduler>();
    KivResearcherConfig config;
    if (inputs.activeModel)
        config.modelName = *inputs.activeModel;
    config.ollamaURL = std::move(inputs.ollamaBaseURL);
    KivResearcherCallbacks callbacks {
        .loadGoals = [facts = inputs.facts] { return goalsText(facts); },
        .webSearch = [search = ports.search](const std::string& query) { return search(query, WebResearchPorts::kMaxSearchResults); },
        .webFetch = [fetch = ports.fetch](const std::string& url) { return fetch(url, WebResearchPorts::kMaxPageCharacters); },
        .connectedClients = [] { return 0; },
        .autopilotEnabled = [settings = shared.settings] { return settings.boolForKey(kAutopilotKey); },
        .ollamaIsRunning = [] { return true; },
    };
    auto made = KivResearcher::create({ .config = std::move(config),
        .proposalStore = webResearchStore,
        .callbacks = std::move(callbacks),
        .log = [log = shared.log](std::string_view level, std::string_view message) {
            log->emit(severityOfLevelName(level), fmt::format("[KivResearcher] {}", message));
        },
        .resolver = ports.resolver,
        .scheduler = scheduler,
        .now = wallClockOf(scheduler) });
    if (made)
        webResearcher = std::move(*made);
    else
        shared.log->emit(Severity::error, "[KivResearcher] not started: " + made.error().message);
}

void AutonomyAssembly::startWebResearcher(BrainShared& shared)
{
    // Opened whether or not the researcher runs, so health names a file that cannot serve.
    if (webResearchStore)
        shared.stores->openOrWait(std::string(autonomy::research::ResearchProposalStore::kDefaultFileName),
            [store = webResearchStore] { store->initialize(); });
    if (!webResearcher)
        return;
    webResearcher->start();
    shared.log->emit(Severity::debug, fmt::format("[KivResearcher] wired (autopilot={})", shared.settings.boolForKey(kAutopilotKey)));
}

void AutonomyAssembly::stopWebResearcher()
{
    if (webResearcher)
        webResearcher->stop();
}

} // namespace kiv::brain
