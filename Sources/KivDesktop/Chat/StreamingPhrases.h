#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace kiv::desktop {

inline constexpr std::size_t kStreamingPhraseCount = 249;

// The light-hearted status phrases shown while an answer streams; each ends
// with an ellipsis (U+2026).
const std::array<std::string_view, kStreamingPhraseCount>& streamingPhrases();

} // namespace kiv::desktop
