// The memory upkeep and the memory health monitor as the running brain
// starts them: their start-up lines, the watcher's first health check and
// the monitor's first finding.

#include "MemoryHealthWait.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kiv::brain::test {
namespace {

using memory::MemoryHealthStatus;

// Waits, at most the fixture's limit, until the brain's memory health reads `expected`.
bool healthBecomes(RunningBrain& running, const MemoryHealthStatus& expected)
{
    return memoryHealthSettles(running, [&](const memory::MemoryHealth& health) { return health.status() == expected; });
}

TEST(MemoryUpkeepWiring, StartsTheWatcherAndTheMonitorAfterTheArmy)
{
    // The upkeep's start lines are debug lines: a verbose brain shows them.
    RunningBrain running(RunningBrain::Setup { .verbosity = Verbosity::verbose });
    EXPECT_TRUE(running.waitForLog("[ZuZ·Watcher] upkeep started (health check every 900s)"));
    EXPECT_TRUE(running.waitForLog("[MemoryHealthMonitor] polling every 30s"));
    EXPECT_TRUE(running.waitForLog("[ZuZ·Watcher] Health — "));
    EXPECT_TRUE(running.waitForLog("[ZuZ·Watcher] Ollama is not running — extraction will fail until it is started (ollama serve)"));
    EXPECT_TRUE(healthBecomes(running, MemoryHealthStatus::ollamaDown()));
    // A server that is not running is not told to pull a model.
    EXPECT_EQ(running.log.output().find("model missing"), std::string::npos) << running.log.output();
    auto seeded = running.log.output().find("Seeded 7 foundational memories");
    auto watcher = running.log.output().find("[ZuZ·Watcher] upkeep started");
    EXPECT_LT(seeded, watcher) << "the army starts first";
}

TEST(MemoryUpkeepWiring, TheMonitorAsksTheInstalledModelsOfEachWorkerRole)
{
    RunningBrain running({ .localModels = { "nomic-embed-text", "mistral-small:24b" } });
    EXPECT_TRUE(healthBecomes(running, MemoryHealthStatus::modelMissing("retrieval", "qwen2.5:7b")));
    EXPECT_FALSE(running.log.output().find("Ollama is not running") != std::string::npos);
}

// The memory's encoder says it once; the watcher's check does not repeat it
// at the default level.
TEST(MemoryUpkeepWiring, ARunningServerWithoutTheEmbeddingModelIsToldToPullItOnce)
{
    RunningBrain running({ .localModels = { std::string(chatModel) }, .verbosity = Verbosity::verbose });
    // The watcher has checked once its own debug line is written.
    EXPECT_TRUE(running.waitForLog("[ZuZ·Watcher] nomic-embed-text model missing — run: ollama pull nomic-embed-text"));
    std::vector<std::string> told;
    std::istringstream lines(running.log.output());
    for (std::string line; std::getline(lines, line);) {
        if (line.find("ollama pull nomic-embed-text") != std::string::npos && !line.starts_with("[Brain.DEBUG]"))
            told.push_back(line);
    }
    ASSERT_EQ(told.size(), 1u) << running.log.output();
    EXPECT_NE(told.front().find("[ZuZ·Index] Embedding encoder: the built-in fallback — Ollama at "), std::string::npos) << told.front();
    EXPECT_EQ(running.log.output().find("Ollama is not running"), std::string::npos) << running.log.output();
}

} // namespace
} // namespace kiv::brain::test
