#pragma once

#include "KivBase/KIVLog.h"

#include <string_view>

namespace kiv::voice {

// The shared leveled logger bound to one subsystem; a source keeps one as a
// constant and writes `audioEngineLog.info(...)`.
struct VoiceLog {
    std::string_view subsystem;

    void debug(std::string_view message) const { base::KIVLog::debug(message, subsystem); }
    void info(std::string_view message) const { base::KIVLog::info(message, subsystem); }
    void warn(std::string_view message) const { base::KIVLog::warn(message, subsystem); }
    void error(std::string_view message) const { base::KIVLog::error(message, subsystem); }
};

// The speech recogniser and its PocketSphinx backend file their lines together.
inline constexpr VoiceLog speechLog { "Speech" };

} // namespace kiv::voice
