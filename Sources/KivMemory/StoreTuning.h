#pragma once

#include <array>

namespace kiv::memory {

// The connection settings every memory database opens with: write-ahead log
// with normal syncs, a 64 MiB page cache, memory-mapped reads, temporary
// tables in memory and a checkpoint every 500 pages.
inline constexpr std::array<const char*, 6> kStoreTuningPragmas {
    "PRAGMA journal_mode=WAL",
    "PRAGMA synchronous=NORMAL",
    "PRAGMA cache_size=-65536",
    "PRAGMA mmap_size=30000000",
    "PRAGMA temp_store=MEMORY",
    "PRAGMA wal_autocheckpoint=500",
};

} // namespace kiv::memory
