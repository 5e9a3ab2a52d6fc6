#pragma once

#include <cstddef>
#include <cstdint>

// What the local model server's HTTP answers look like, shared by the sources
// of the Ollama manager.
namespace kiv::brain::ollamawire {

// The largest /api/chat answer that is read.
inline constexpr std::int64_t kChatMaxBytes = 52'428'800;
// The server reports durations in nanoseconds.
inline constexpr std::int64_t kNanosecondsPerMillisecond = 1'000'000;
inline constexpr int kStatusOK = 200;
// How much of an unexpected answer a log line quotes.
inline constexpr std::size_t kLoggedBodyCharacters = 300;
// How much of a failed answer's body is kept for its diagnosis.
inline constexpr std::size_t kErrorBodyMaxBytes = 4096;

} // namespace kiv::brain::ollamawire
