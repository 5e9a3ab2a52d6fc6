#pragma once

#include "KivMemory/Vector/MemoryRecords.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv::memory {
class MemoryIndex;
class MemorySyncFeed;
}

namespace kiv::memorylab {

// The live memory as the lab reads it: the change feed of vectors.db for
// the memories themselves, the index for their stored vectors and for
// embedding questions with its current encoder.
struct LabMemory {
    memory::MemorySyncFeed& feed;
    memory::MemoryIndex& index;
};

enum class SamplingStrategy {
    newest,
    oldest,
    random,
};

std::string_view nameOf(SamplingStrategy strategy);
// "newest", "oldest" or "random"; nothing for any other text.
std::optional<SamplingStrategy> samplingStrategyFrom(std::string_view text);

// The most memories one seeding run samples, and the most rows a random
// sample draws from (a reservoir over pages of the feed).
inline constexpr std::int64_t kMaxSampleCount = 10'000;
inline constexpr std::int64_t kMaxRandomCandidates = 50'000;

// `count` memories (at least 1, at most kMaxSampleCount): the highest ids
// among the 4 × count most recent ones, highest first; the lowest ids,
// lowest first; or a fresh uniform draw, in random order.
std::vector<memory::IndexEntry> sampleEntries(memory::MemorySyncFeed& feed, std::int64_t count, SamplingStrategy strategy);

} // namespace kiv::memorylab
