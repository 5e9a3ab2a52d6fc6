#pragma once

#include "KivBrain/Gateway/GatewayResponse.h"
#include "KivConfig/AccessLevel.h"

#include <string_view>

namespace kiv::memory {
class MemoryFileHealth;
class MemoryIndex;
class MemorySyncFeed;
class StreamStore;
}

namespace kiv::brain {

// What the retrieve and snapshot routes read. An absent store reads as an
// empty one.
struct MemoryContextRouteServices {
    memory::MemoryIndex* index { nullptr };
    memory::MemorySyncFeed* feed { nullptr };
    memory::StreamStore* stream { nullptr };
    // Whether vectors.db can serve; both routes ask it first.
    const memory::MemoryFileHealth* files { nullptr };
};

namespace memorycontextroutes {

inline constexpr std::int64_t minTopK = 1;
inline constexpr std::int64_t maxTopK = 10;
inline constexpr double retrieveMinScore = 0.25;
inline constexpr int retrieveRecencyWindowDays = 7;
inline constexpr std::int64_t defaultSnapshotLimit = 500;
inline constexpr std::int64_t maxSnapshotLimit = 1000;

// POST /v1/retrieve: one capped memory context for a query.
ResponseBytes retrieve(std::string_view body, config::AccessLevel level, const MemoryContextRouteServices& services);

// GET /v1/zuz/snapshot?since=&limit=: one page of the change feed. A mesh
// peer gets only the memories that may be shared, and no conversation.
ResponseBytes snapshot(std::string_view target, config::AccessLevel level, const MemoryContextRouteServices& services);

} // namespace memorycontextroutes

} // namespace kiv::brain
