#include "KivMindCore/BrainSimulation.h"

#include <benchmark/benchmark.h>

namespace {

using kiv::memory::BrainSim;

// A brain whose 1200 signal slots are all live, each halfway along an edge,
// with a loud input so neurons fire and the ring keeps wrapping.
BrainSim fullBrain()
{
    BrainSim sim;
    const auto edges = static_cast<int>(BrainSim::tables().edges.size());
    for (int s = 0; s < BrainSim::signalCapacity; ++s)
        sim.signals[static_cast<std::size_t>(s)] = { s % edges, 0.5, 1.0, s % 2 == 0, false, 0.3 };
    sim.signalCount = BrainSim::signalCapacity;
    return sim;
}

void stepWithAFullRing(benchmark::State& state)
{
    const auto start = fullBrain();
    kiv::memory::BrainSimInputs inputs { 0.6, 0.5, 0.4, 0.3, 0.2, 1 };
    for (auto _ : state) {
        state.PauseTiming();
        auto sim = start;
        state.ResumeTiming();
        BrainSim::step(sim, inputs);
        benchmark::DoNotOptimize(sim.signalCount);
    }
}
BENCHMARK(stepWithAFullRing)->Unit(benchmark::kMicrosecond);

} // namespace
