#pragma once

#include <cstddef>
#include <cstdint>

namespace kiv::memory {

// What the dream and the reflect pass share: how they ask the local model
// and how they keep what it answers in the fact engine.
struct RadazurModelSettings {
    static constexpr std::size_t kMaxStoredCharacters = 2000;
    static constexpr double kTemperature = 0.2;
    static constexpr int kContextTokens = 8192;
    static constexpr std::int64_t kMaxReplyBytes = 10'485'760;
    static constexpr double kTimeout = 60;
    static constexpr int kSensitivity = 1;
    static constexpr double kEdgeWeight = 1.0;
};

} // namespace kiv::memory
