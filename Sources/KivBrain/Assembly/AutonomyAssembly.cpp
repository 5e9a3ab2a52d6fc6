#include "KivBrain/Assembly/AutonomyAssembly.h"

#include "KivAutonomy/Goals/GoalEngine.h"
#include "KivAutonomy/ShutdownCoordinator.h"
#include "KivAutonomy/TaskQueue.h"
#include "KivBase/Json.h"
#include "KivBrain/ActivityFeed.h"
#include "KivMemory/Index/MemoryIndexPorts.h"

namespace kiv::brain {

namespace {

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
{
    // A plan still being asked of the model would hold the proactive loop's pass.
    shutdown->onShutdown("Goal engine", kGoalEngineStopTimeout, [engine = goalEngine](std::stop_token) { engine->cancelModelCalls(); });
}

AutonomyAssembly::~AutonomyAssembly() = default;

} // namespace kiv::brain
