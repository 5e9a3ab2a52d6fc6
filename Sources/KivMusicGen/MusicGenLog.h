#pragma once

#include <functional>
#include <string>

namespace kiv::musicgen {

enum class MusicGenLogLevel {
    debug,
    info,
    warn,
    error,
};

// Receives a song client's progress and failure lines; called from whichever
// thread the client runs on.
using MusicGenLog = std::function<void(MusicGenLogLevel level, const std::string& line)>;

} // namespace kiv::musicgen
