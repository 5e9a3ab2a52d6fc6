// The brute-force sandbox answering one question over 5,000 fixtures of 768
// dimensions (a full fixture set of the lab), and the graph sandbox's one-time
// build plus its first question, then a question on the built graph.
#include "KivMemoryLab/HNSWSandboxedRetriever.h"
#include "KivMemoryLab/SandboxedRetriever.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace kiv::memorylab;

constexpr std::size_t kFixtures = 5000;
constexpr std::size_t kDimension = 768;

// Built on the first call and then shared by reference, so the 5,000 random vectors are paid for
// once per process.
const std::vector<SandboxFixture>& fixtures()
{
    static const auto made = [] {
        // The fixed seed gives the same vectors on each run of one build, which keeps runs
        // comparable.
        std::mt19937 random(7);
        std::normal_distribution<double> component;
        const std::vector<std::string> words { "garden", "dentist", "bakery", "meeting", "travel", "music", "invoice", "birthday" };
        std::vector<SandboxFixture> all;
        all.reserve(kFixtures);
        for (std::size_t index = 0; index < kFixtures; ++index) {
            std::vector<double> vector(kDimension);
            for (auto& value : vector)
                value = component(random);
            // Ids start at 1 while the index starts at 0. Index 42 becomes id 43 with the text
            // "memory 42 about the bakery and the music" (42 % 8 = 2, 42 / 8 = 5), and the word
            // pairs repeat after 64 fixtures.
            all.push_back({ static_cast<std::int64_t>(index + 1),
                "memory " + std::to_string(index) + " about the " + words[index % words.size()] + " and the " + words[(index / 8) % words.size()],
                std::move(vector) });
        }
        return all;
    }();
    return made;
}

// Ignores the question's text and returns a copy of one fixture's own vector, so that fixture is
// an exact match. The index must be below kFixtures.
QueryEmbedder embedderNear(std::size_t fixture)
{
    return [vector = *fixtures()[fixture].embedding](std::string_view) { return vector; };
}

void bruteForceRetrieve(benchmark::State& state)
{
    SandboxedRetriever retriever(fixtures(), { 60, 1, 1, 3 }, embedderNear(42));
    for (auto _ : state)
        benchmark::DoNotOptimize(retriever.retrieve("what about the dentist and the garden", 10));
}

const HNSWSandboxedRetriever::Knobs graphKnobs { 60, 1, 1, 3, 64, HNSWSandboxedRetriever::FusionMode::rrf };

void graphBuildAndFirstQuestion(benchmark::State& state)
{
    for (auto _ : state) {
        // Constructed inside the loop so that each iteration pays for the graph again.
        HNSWSandboxedRetriever retriever(fixtures(), graphKnobs, embedderNear(42));
        benchmark::DoNotOptimize(retriever.retrieve("what about the dentist and the garden", 10));
    }
}

void graphQuestion(benchmark::State& state)
{
    HNSWSandboxedRetriever retriever(fixtures(), graphKnobs, embedderNear(42));
    // This unmeasured question gets the graph built before timing starts.
    retriever.retrieve("warm up", 10);
    for (auto _ : state)
        benchmark::DoNotOptimize(retriever.retrieve("what about the dentist and the garden", 10));
}

} // namespace

BENCHMARK(bruteForceRetrieve)->Unit(benchmark::kMillisecond);
BENCHMARK(graphBuildAndFirstQuestion)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(graphQuestion)->Unit(benchmark::kMillisecond);
