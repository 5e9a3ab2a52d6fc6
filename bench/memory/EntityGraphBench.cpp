// Entity graph: one addBatch of N relationships into a fresh database, and a
// query for one entity on a graph of N relationships. The queries cycle
// through 2,000 names, ten times the cache, so every one reaches the
// database.
#include "KivMemory/Relational/EntityGraph.h"
#include "KivTestSupport/TempDir.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using kiv::memory::EntityGraph;
using kiv::memory::RelationshipInput;

constexpr int kEntities = 2000;

std::vector<RelationshipInput> relationships(int count)
{
    std::vector<RelationshipInput> batch;
    batch.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        batch.push_back({ "Entity " + std::to_string(i % kEntities), "related_to", "Topic " + std::to_string(i), 0.6, "co-occurrence" });
    return batch;
}

void addBatch(benchmark::State& state)
{
    auto batch = relationships(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        kiv::test::TempDir folder;
        EntityGraph graph({ folder.file("entity_graph.db") });
        graph.initialize();
        state.ResumeTiming();
        graph.addBatch(batch);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void query(benchmark::State& state)
{
    kiv::test::TempDir folder;
    EntityGraph graph({ folder.file("entity_graph.db") });
    graph.initialize();
    graph.addBatch(relationships(static_cast<int>(state.range(0))));
    int next = 0;
    for (auto _ : state) {
        auto found = graph.query("entity " + std::to_string(next++ % kEntities));
        benchmark::DoNotOptimize(found);
    }
}

} // namespace

BENCHMARK(addBatch)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(query)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
