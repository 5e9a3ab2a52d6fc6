/*
 * Translates severities to and from their printed names through one shared table, reads lower-case
 * level names, and gives each event its own id.
 */
#include "KivBrain/BrainEvent.h"

#include "KivBase/Uuid.h"
#include "KivBrain/BrainConfig.h"

#include <array>
#include <utility>

namespace kiv::brain {

namespace {

struct SeverityName {
    Severity severity;
    std::string_view rawValue;
};

constexpr std::array<SeverityName, 4> severityNames { {
    { Severity::error, "ERROR" },
    { Severity::warn, "WARN" },
    { Severity::info, "INFO" },
    { Severity::debug, "DEBUG" },
} };

} // namespace

std::string_view severityRawValue(Severity severity)
{
    for (const auto& entry : severityNames) {
        if (entry.severity == severity)
            return entry.rawValue;
    }
    // A severity without a row in the table would print as INFO and could not be read back.
    return "INFO";
}

std::optional<Severity> severityFromRawValue(std::string_view rawValue)
{
    for (const auto& entry : severityNames) {
        if (entry.rawValue == rawValue)
            return entry.severity;
    }
    return std::nullopt;
}

Severity severityOfLevelName(std::string_view level)
{
    // The match is exact, so "WARN" or "warning" ends up as info.
    if (level == "error")
        return Severity::error;
    if (level == "warn")
        return Severity::warn;
    if (level == "debug")
        return Severity::debug;
    return Severity::info;
}

// Two events with the same text and time still differ by their id.
BrainEvent::BrainEvent(Severity severity, std::string message, std::chrono::system_clock::time_point timestamp)
    : id(Uuid::random().text())
    , severity(severity)
    , message(std::move(message))
    , timestamp(timestamp)
{
}

} // namespace kiv::brain
