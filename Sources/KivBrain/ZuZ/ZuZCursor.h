#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::brain {

// The opaque paging cursor of the memory change feed:
// "hybrid_v1:<indexSeq>:<reservedSeq>:<streamSeq>:<tombSeq>".
namespace zuzcursor {

struct Components {
    std::string version;
    std::int64_t indexSeq { 0 };
    std::int64_t reservedSeq { 0 };
    std::int64_t streamSeq { 0 };
    std::int64_t tombSeq { 0 };

    friend bool operator==(const Components&, const Components&) = default;
};

// The three counters the present cursor is made of; an empty slot reads as 0.
struct Sequences {
    std::function<std::int64_t()> latestMemorySeq;
    std::function<std::int64_t()> latestStreamSeq;
    std::function<std::int64_t()> latestTombstoneSeq;
};

std::string encode(const Components& components);

// All or nothing: exactly five colon-separated pieces, the first the current
// wire version, each other a signed 64-bit decimal.
std::optional<Components> parse(std::string_view text);

// The cursor of the present state of memory.
std::string current(const Sequences& sequences);

} // namespace zuzcursor

} // namespace kiv::brain
