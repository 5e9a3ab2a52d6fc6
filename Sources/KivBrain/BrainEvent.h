#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::brain {

// Severity of a brain log line, in declaration order. The raw value is the
// text printed after "[Brain.".
enum class Severity {
    error,
    warn,
    info,
    debug,
};

std::string_view severityRawValue(Severity severity);

// Exact, case-sensitive match of a raw value ("ERROR", "WARN", ...).
std::optional<Severity> severityFromRawValue(std::string_view rawValue);

// A lower-case level name, as the lower modules' log callbacks give it:
// "error", "warn" and "debug" are theirs; any other reads as info.
Severity severityOfLevelName(std::string_view level);

// One thing the brain said about itself: a log line after redaction, or an
// event the desktop adds.
struct BrainEvent {
    std::string id; // upper-case canonical UUID, drawn when the event is made
    Severity severity { Severity::info };
    std::string message;
    std::chrono::system_clock::time_point timestamp;

    // Draws a fresh id.
    BrainEvent(Severity severity, std::string message, std::chrono::system_clock::time_point timestamp);
};

} // namespace kiv::brain
