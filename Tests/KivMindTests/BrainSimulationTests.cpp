/*
 * Pins the brain simulation to known numbers: its random generator, the fixed tables of neurons
 * and edges, and the state after one step or tap. The tables come from BrainSim::tables() and are
 * shared by the tests, while activations, signals, timers and hues live in a BrainSim that each
 * test makes for itself. Expected values are written out or worked out from the tables, so a
 * change to the network or to a constant of the step shows up here.
 */
#include "KivMindCore/BrainSimulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>

namespace kiv::memory {
namespace {

TEST(BrainSimulation, TheSeededGeneratorAndTheFirstDrawsAreTheFixedOnes)
{
    BrainRNG rng(2026);
    EXPECT_EQ(rng.next(), 0xDB9C559891948D23ULL);
    EXPECT_EQ(rng.next(), 0x78BC927DED35455DULL);
    // A second generator with the same seed starts the sequence again, so the two next() calls
    // above do not shift these draws.
    BrainRNG draws(2026);
    EXPECT_NEAR(draws.closed(0, 6.283185f), 3.5730774f, 1e-6);
    EXPECT_NEAR(draws.closed(-1, 1), 0.85318828f, 1e-7);
    EXPECT_NEAR(draws.closed(0, 1), 0.80424076f, 1e-7);
}

TEST(BrainSimulation, TheNetworkIsTheSameFixedBrainOnEveryBuild)
{
    const auto& tables = BrainSim::tables();
    ASSERT_EQ(tables.neurons.size(), 392u);
    EXPECT_EQ(tables.edges.size(), 867u);
    EXPECT_EQ(std::ranges::count_if(tables.edges, &NeuralEdge::bridge), 204);
    const auto& first = tables.neurons[0].pos;
    EXPECT_NEAR(first.x, -0.5026175f, 1e-6);
    EXPECT_NEAR(first.y, -0.3840806f, 1e-6);
    EXPECT_NEAR(first.z, 0.8788486f, 1e-6);

    // Bridge neurons are the unbroken run 276 to 319, and region 9 starts right behind them at
    // 320.
    std::vector<int> bridge(44);
    std::iota(bridge.begin(), bridge.end(), 276);
    EXPECT_EQ(tables.bridgeNeuronIndices, bridge);
    EXPECT_EQ(tables.regionNeuronIndices.at(9).front(), 320);

    // Since a is below b on each edge, one set of pairs also catches an edge joined again from its
    // other end.
    std::set<std::pair<int, int>> pairs;
    std::vector<int> seen(tables.neurons.size());
    for (int e = 0; e < static_cast<int>(tables.edges.size()); ++e) {
        const auto& edge = tables.edges[static_cast<std::size_t>(e)];
        EXPECT_LT(edge.a, edge.b);
        EXPECT_TRUE(pairs.insert({ edge.a, edge.b }).second) << "pair joined twice at edge " << e;
        for (int end : { edge.a, edge.b }) {
            const auto& listed = tables.neurons[static_cast<std::size_t>(end)].edgeIndices;
            // Both ends must list the edge exactly once: a neuron fires along its edgeIndices, so
            // a double entry would send two signals.
            EXPECT_EQ(std::ranges::count(listed, e), 1);
        }
    }
    int largest = 0;
    for (const auto& neuron : tables.neurons) {
        EXPECT_GE(neuron.connCount, 1);
        largest = std::max(largest, neuron.connCount);
    }
    EXPECT_EQ(largest, 11);
}

TEST(BrainSimulation, AQuietFirstTickGlowsTheLobesAndPulsesOneBridgeNeuron)
{
    BrainSim sim;
    BrainSim::step(sim, {});
    const auto& tables = BrainSim::tables();
    int pulsed = 0;
    for (int i = 0; i < BrainSim::neuronCount; ++i) {
        const int region = tables.neurons[static_cast<std::size_t>(i)].region;
        const double a = sim.activations[static_cast<std::size_t>(i)];
        // A region 8 neuron that was not pulsed falls through to the last branch and must be
        // exactly 0.
        if (region == 8 && a > 0) {
            EXPECT_DOUBLE_EQ(a, 0.3);
            ++pulsed;
        } else if (region <= 3 && i % 4 == 0) {
            EXPECT_DOUBLE_EQ(a, 0.04) << i;
        } else if (region >= 4 && region <= 7 && i % 4 == 0) {
            EXPECT_NEAR(a, 0.0724, 1e-4) << i;
        } else {
            EXPECT_EQ(a, 0) << i;
        }
    }
    EXPECT_EQ(pulsed, 1);
}

TEST(BrainSimulation, AFiringNeuronSignalsAlongEachEdgeAndTheFullRingWraps)
{
    const auto& tables = BrainSim::tables();
    // A neuron of the A occipital lobe whose index is not a multiple of 4,
    // so the idle glow leaves it alone; time 1 keeps the bridge pulse off.
    const int fired = 249;
    ASSERT_EQ(tables.neurons[fired].region, 7);
    const BrainSimInputs quiet { .time = 1 };

    BrainSim sim;
    // Working for 0.4: each signal starts at 0.312 and the same step already fades it by 0.975 to
    // 0.3042 and moves it on by 0.04. The neuron itself drops to 0.4 * 0.25 * 0.95 = 0.095.
    sim.activations[fired] = 0.4;
    BrainSim::step(sim, quiet);
    const auto& edges = tables.neurons[fired].edgeIndices;
    EXPECT_EQ(sim.refractoryTimers[fired], 5);
    ASSERT_EQ(sim.signalCount, static_cast<int>(edges.size()));
    for (int s = 0; s < sim.signalCount; ++s) {
        const auto& signal = sim.signals[static_cast<std::size_t>(s)];
        EXPECT_EQ(signal.edgeIdx, edges[static_cast<std::size_t>(s)]);
        EXPECT_NEAR(signal.strength, 0.312 * 0.975, 1e-12);
        EXPECT_NEAR(signal.progress, 0.04, 1e-12);
        EXPECT_EQ(signal.forward, tables.edges[static_cast<std::size_t>(signal.edgeIdx)].a == fired);
    }
    EXPECT_NEAR(sim.activations[fired], 0.4 * 0.25 * 0.95, 1e-12);

    BrainSim full;
    for (auto& signal : full.signals)
        signal = { 0, 0.5, 1.0, true, false, 0 };
    full.signalCount = BrainSim::signalCapacity;
    // Writing starts in slot 1199, the last one. With n edges the first signal lands there and the
    // other n - 1 in slots 0 to n - 2, so the next position is n - 1 while the count stays at
    // capacity.
    full.signalRingPos = 1199;
    full.activations[fired] = 0.4;
    BrainSim::step(full, quiet);
    EXPECT_EQ(full.signalCount, BrainSim::signalCapacity);
    EXPECT_EQ(full.signalRingPos, static_cast<int>(edges.size()) - 1);
    EXPECT_EQ(full.signals[1199].edgeIdx, edges[0]);
}

TEST(BrainSimulation, ATapRaisesTheNeuronsNearItAndTurnsThemRedOrange)
{
    BrainSim sim;
    const BrainView view;
    // Tapping at the projected position of neuron 0 makes it certain to be in reach; the far tap
    // below must leave its 0.8 as it is.
    const auto at = project(BrainSim::tables().neurons[0].pos, view);
    fireBurst(sim, at.x, at.y, view);
    EXPECT_DOUBLE_EQ(sim.activations[0], 0.8);
    EXPECT_LE(sim.colorHues[0], 0.12f);
    fireBurst(sim, -1000, -1000, view);
    EXPECT_DOUBLE_EQ(sim.activations[0], 0.8);
}

} // namespace
} // namespace kiv::memory
