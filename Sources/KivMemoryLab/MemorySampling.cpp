/*
 * Draws a bounded sample of stored memories from the change feed by one of three strategies and
 * converts strategy names to and from text. A request passes through sampleEntries, which clamps
 * the count, has the chosen strategy fetch one row more than asked, then drops the canary and
 * trims. No state is kept between calls.
 */
#include "KivMemoryLab/MemorySampling.h"

#include "KivMemory/Upkeep/MemoryHealthMonitor.h"
#include "KivMemory/Vector/MemorySyncFeed.h"

#include <algorithm>
#include <random>

namespace kiv::memorylab {

namespace {

constexpr std::int64_t kRandomPageSize = 1'000;

// Takes the last 4 × count sequence numbers, then orders the rows by id. With latestSeq 1000 and
// count 11 it reads from 956 on. Fewer rows than count may come back.
std::vector<memory::IndexEntry> newestOf(memory::MemorySyncFeed& feed, std::int64_t count)
{
    const auto window = 4 * count;
    const auto since = std::max<std::int64_t>(feed.latestSeq() - window, 0);
    auto rows = feed.fetchEntriesSince(since, window).entries;
    std::ranges::sort(rows, std::ranges::greater {}, &memory::IndexEntry::id);
    if (static_cast<std::int64_t>(rows.size()) > count)
        rows.resize(static_cast<std::size_t>(count));
    return rows;
}

std::vector<memory::IndexEntry> drawnAtRandom(memory::MemorySyncFeed& feed, std::int64_t count)
{
    std::mt19937_64 generator { std::random_device {}() };
    std::vector<memory::IndexEntry> kept;
    std::int64_t seen = 0;
    std::int64_t cursor = 0;
    while (seen < kMaxRandomCandidates) {
        auto page = feed.fetchEntriesSince(cursor, std::min(kRandomPageSize, kMaxRandomCandidates - seen));
        if (page.entries.empty())
            break;
        for (auto& entry : page.entries) {
            cursor = std::max(cursor, entry.id);
            ++seen;
            if (static_cast<std::int64_t>(kept.size()) < count) {
                kept.push_back(std::move(entry));
                continue;
            }
            // Both bounds are inclusive, so the nth row gets a slot from 0 to n - 1 and stays with
            // chance count / n: for count 11, the 20th row stays in 11 cases of 20.
            auto slot = std::uniform_int_distribution<std::int64_t>(0, seen - 1)(generator);
            if (slot < count)
                kept[static_cast<std::size_t>(slot)] = std::move(entry);
        }
    }
    // Early rows still sit in feed order, and sampleEntries cuts from the end, so without this the
    // cut would favour them.
    std::ranges::shuffle(kept, generator);
    return kept;
}

} // namespace

std::string_view nameOf(SamplingStrategy strategy)
{
    switch (strategy) {
    case SamplingStrategy::newest:
        return "newest";
    case SamplingStrategy::oldest:
        return "oldest";
    case SamplingStrategy::random:
        break;
    }
    return "random";
}

std::optional<SamplingStrategy> samplingStrategyFrom(std::string_view text)
{
    for (auto strategy : { SamplingStrategy::newest, SamplingStrategy::oldest, SamplingStrategy::random }) {
        if (nameOf(strategy) == text)
            return strategy;
    }
    return std::nullopt;
}

std::vector<memory::IndexEntry> sampleEntries(memory::MemorySyncFeed& feed, std::int64_t count, SamplingStrategy strategy)
{
    // A count of 0 or below becomes 1, which also keeps 4 × count far from overflow.
    count = std::clamp<std::int64_t>(count, 1, kMaxSampleCount);
    // The health check's canary lives a moment and is gone: a case built on
    // it would ask after a memory that no longer exists. At most one lives
    // at a time, so one more is drawn in its place.
    auto drawn = [&] {
        switch (strategy) {
        case SamplingStrategy::newest:
            return newestOf(feed, count + 1);
        case SamplingStrategy::oldest:
            return feed.fetchEntriesSince(0, count + 1).entries;
        case SamplingStrategy::random:
            break;
        }
        return drawnAtRandom(feed, count + 1);
    }();
    std::erase_if(drawn, [](const memory::IndexEntry& entry) { return entry.source == memory::MemoryHealthMonitor::kCanarySource; });
    // Without a canary among the rows the extra one is still there, and the last goes.
    if (static_cast<std::int64_t>(drawn.size()) > count)
        drawn.resize(static_cast<std::size_t>(count));
    return drawn;
}

} // namespace kiv::memorylab
