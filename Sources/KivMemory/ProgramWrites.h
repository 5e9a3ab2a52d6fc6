#pragma once

#include <string_view>

namespace kiv::memory {

// Whose write reached a memory file: the day's backup follows the person's
// writes, and the program's own (the seeds of an empty library, the health
// check's canary) must never stand in for the person's first one.
enum class WriteOrigin {
    person,
    program,
};

// The sources of the memories the program writes on its own.
inline constexpr std::string_view kSeedSource = "seed";
inline constexpr std::string_view kHealthCanarySource = "healthcanary";

inline WriteOrigin originOfSource(std::string_view source)
{
    return source == kSeedSource || source == kHealthCanarySource ? WriteOrigin::program : WriteOrigin::person;
}

} // namespace kiv::memory
