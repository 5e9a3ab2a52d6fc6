#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace kiv::memory::vectorstore {

// The columns every read of a memory row selects, in IndexEntry's order.
inline constexpr const char* kEntryColumns
    = "id, text, category, source, timestamp, importance, entities, last_accessed_at, access_count, pinned, confidence, sensitivity";

// Limits are bound as 32-bit integers; larger ones mean "all of them".
inline int64_t clampedLimit(int64_t limit)
{
    return std::clamp<int64_t>(limit, 0, std::numeric_limits<int32_t>::max());
}

} // namespace kiv::memory::vectorstore
