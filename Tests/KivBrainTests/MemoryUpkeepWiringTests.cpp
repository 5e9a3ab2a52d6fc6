// The memory upkeep and the memory health monitor as the running brain
// starts them: their start-up lines, the watcher's first health check and
// the monitor's first finding.

#include "MemoryHealthWait.h"

#include <gtest/gtest.h>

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
    RunningBrain running;
    EXPECT_TRUE(running.waitForLog("✓ ZuZ·Watcher: upkeep started (health check every 900s)"));
    EXPECT_TRUE(running.waitForLog("✓ MemoryHealthMonitor: polling every 30s"));
    EXPECT_TRUE(running.waitForLog("[ZuZ·Watcher] Health — "));
    EXPECT_TRUE(running.waitForLog("[ZuZ·Watcher] Ollama not responding — extraction will fail"));
    EXPECT_TRUE(running.waitForLog("[ZuZ·Watcher] nomic-embed-text model missing — run: ollama pull nomic-embed-text"));
    EXPECT_TRUE(healthBecomes(running, MemoryHealthStatus::ollamaDown()));
    auto seeded = running.log.output().find("Seeded 7 foundational memories");
    auto watcher = running.log.output().find("✓ ZuZ·Watcher: upkeep started");
    EXPECT_LT(seeded, watcher) << "the army starts first";
}

TEST(MemoryUpkeepWiring, TheMonitorAsksTheInstalledModelsOfEachWorkerRole)
{
    RunningBrain running({ .localModels = { "nomic-embed-text", "mistral-small:24b" } });
    EXPECT_TRUE(healthBecomes(running, MemoryHealthStatus::modelMissing("retrieval", "qwen2.5:7b")));
    EXPECT_FALSE(running.log.output().find("Ollama not responding") != std::string::npos);
}

} // namespace
} // namespace kiv::brain::test
