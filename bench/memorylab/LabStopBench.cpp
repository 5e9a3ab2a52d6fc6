// How soon the lab's file reads give way to a stop: a corpus of 10,000 cases
// loaded whole, and the same load stopped halfway, timed from the stop to
// the load's return, on a thread of the lab's own low priority. Run beside
// a busy machine to see the figure a person quitting would meet.
#include "KivMemoryLab/LabLayout.h"
#include "KivMemoryLab/MemoryEvalRecords.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stop_token>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace kiv::memorylab;
using Clock = std::chrono::steady_clock;

const std::string& corpusPath()
{
    static const auto path = [] {
        MemoryEvalCorpus corpus { "bench", "1", {} };
        for (std::int64_t index = 0; index < static_cast<std::int64_t>(MemoryEvalCorpus::kMaxCases); ++index)
            corpus.cases.push_back({ "q" + std::to_string(index), "health", "where is the dentist I saw in spring number " + std::to_string(index), { index, index + 1 } });
        auto file = (std::filesystem::temp_directory_path() / ("kiv-lab-stop-bench-" + std::to_string(::getpid()) + ".json")).string();
        (void)writeLabJson(file, toJson(corpus));
        return file;
    }();
    return path;
}

void atLabPriority()
{
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

void wholeLoad(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(MemoryEvalCorpus::load(corpusPath()));
}

// The whole load's own time, once, so the stop comes halfway through it.
Clock::duration wholeLoadTime()
{
    static const auto taken = [] {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(MemoryEvalCorpus::load(corpusPath()));
        return Clock::now() - start;
    }();
    return taken;
}

void stopHalfwayThroughALoad(benchmark::State& state)
{
    const auto half = wholeLoadTime() / 2;
    for (auto _ : state) {
        std::stop_source stop;
        Clock::time_point returned;
        std::thread loader([&] {
            atLabPriority();
            benchmark::DoNotOptimize(MemoryEvalCorpus::load(corpusPath(), stop.get_token()));
            returned = Clock::now();
        });
        std::this_thread::sleep_for(half);
        const auto asked = Clock::now();
        stop.request_stop();
        loader.join();
        state.SetIterationTime(std::chrono::duration<double>(std::max(returned - asked, Clock::duration::zero())).count());
    }
}

} // namespace

BENCHMARK(wholeLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(stopHalfwayThroughALoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
