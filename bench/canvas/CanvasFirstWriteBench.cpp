// A write on a canvas of 100 saved entries of 1 MB each: the first write of
// a day, which snapshots the whole canvas folder before it writes the entry,
// against a later write of the same day. The store's thread only queues the
// disk work ("stall"); "onDisk" also waits for the disk worker to finish
// the snapshot and the entry (about 100 ms here in a debug build, over the
// 50 ms a write may hold the store's thread, hence the worker).
#include "KivCanvas/CanvasStore.h"
#include "KivTestSupport/TempDir.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using kiv::canvas::CanvasHistoryEntry;
using kiv::canvas::CanvasPersistence;
using kiv::canvas::CanvasStore;

constexpr int kSavedEntries = 100;
constexpr std::size_t kEntryBytes = 1024 * 1024;

struct SavedCanvas {
    kiv::test::TempDir folder;
    kiv::time::TimePoint now { std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + 9h };
    std::unique_ptr<CanvasStore> store;

    SavedCanvas()
    {
        CanvasPersistence::Options persistence { [this] { return now; }, kiv::canvas::CanvasCalendar::fixedOffset(0min), [](std::string_view) {} };
        auto files = *CanvasPersistence::create(kiv::canvas::CanvasStorePaths::forDirectory(folder.path()), persistence);
        for (int i = 0; i < kSavedEntries; ++i) {
            CanvasHistoryEntry entry;
            entry.title = "saved " + std::to_string(i);
            entry.content = std::string(kEntryBytes, static_cast<char>('a' + i % 26));
            entry.timestamp = now - std::chrono::minutes(i + 1);
            (void)files->writeEntry(entry);
        }
        store = std::make_unique<CanvasStore>(folder.path(), CanvasStore::Options { persistence });
    }
};

void firstWriteOfTheDay(benchmark::State& state)
{
    SavedCanvas canvas;
    bool onDisk = state.range(0) != 0;
    int written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        canvas.store->flushDiskWrites();
        canvas.now += 24h;
        state.ResumeTiming();
        canvas.store->write("new", "<p>new " + std::to_string(written++) + "</p>");
        if (onDisk)
            canvas.store->flushDiskWrites();
    }
}

void laterWriteOfTheDay(benchmark::State& state)
{
    SavedCanvas canvas;
    canvas.store->write("first", "<p>first</p>");
    int written = 0;
    for (auto _ : state)
        canvas.store->write("new", "<p>new " + std::to_string(written++) + "</p>");
}

} // namespace

// Each first write leaves a 100 MB snapshot behind until the prune: few iterations.
BENCHMARK(firstWriteOfTheDay)->ArgName("onDisk")->Arg(0)->Arg(1)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(laterWriteOfTheDay)->Iterations(50)->Unit(benchmark::kMillisecond);
