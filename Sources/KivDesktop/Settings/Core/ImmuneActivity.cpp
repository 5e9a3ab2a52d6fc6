/*
 * Supplies what the immune activity list shows: totals over a batch of events, and the texts,
 * labels and colours for single values. The functions keep no state, so the caller passes the
 * events and the switch position on each refresh. Colours and labels come from switches over the
 * enumerations, each with a fallback after it.
 */
#include "KivSettingsCore/ImmuneActivity.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::settings::immuneactivity {

Counters count(const std::vector<immune::ImmuneEvent>& events, bool hasEscalation)
{
    // The alarm comes from the caller rather than from these events, so it can be set while the
    // escalated counter is 0.
    Counters counters { .recent = events.size(), .alarm = hasEscalation };
    for (const auto& event : events) {
        // Relies on the severities being ordered, so critical counts as an error too. The tests
        // are independent: an error event that was repaired raises both counters. An error
        // repaired, a critical escalated and an info pending give recent 3, errors 2, repaired 1,
        // escalated 1.
        if (event.severity >= immune::ImmuneSeverity::error)
            ++counters.errors;
        if (event.triage == immune::ImmuneTriage::repaired)
            ++counters.repaired;
        if (event.triage == immune::ImmuneTriage::escalated)
            ++counters.escalated;
    }
    return counters;
}

std::string_view gateText(bool triageOn)
{
    if (triageOn)
        return "Subscribed to ImmuneBus. Dispatches repair tasks through the harness when an event reaches severity ≥ error.";
    return "Off. Events are still recorded in the bus's recent window, but no repair tasks dispatch until enabled.";
}

std::string_view emptyText(bool triageOn)
{
    if (triageOn)
        return "No events in the recent window. Drevn is subscribed; the next throw site that publishes will appear here.";
    return "No events yet. Errors are coalesced by fingerprint and dropped after the cooldown window when nothing reads them.";
}

std::string_view sourceLabel(immune::ImmuneSource source)
{
    switch (source) {
    case immune::ImmuneSource::build:
        return "BUILD";
    case immune::ImmuneSource::agent:
        return "AGENT";
    case immune::ImmuneSource::confabulation:
        return "CONFAB";
    case immune::ImmuneSource::threat:
        return "THREAT";
    case immune::ImmuneSource::runtime:
        return "RUNTIME";
    }
    // Reached only by a value outside the named sources, such as one cast from a number. With no
    // default label in the switch, compilers can warn when a new source is left out.
    return "RUNTIME";
}

SystemColor severityColor(immune::ImmuneSeverity severity)
{
    switch (severity) {
    case immune::ImmuneSeverity::info:
        return SystemColor::gray;
    case immune::ImmuneSeverity::warn:
        return SystemColor::yellow;
    case immune::ImmuneSeverity::error:
        return SystemColor::orange;
    case immune::ImmuneSeverity::critical:
        return SystemColor::red;
    }
    return SystemColor::gray;
}

double severityOpacity(immune::ImmuneSeverity severity)
{
    return severity == immune::ImmuneSeverity::info ? 0.5 : 1.0;
}

std::optional<SystemColor> triageColor(immune::ImmuneTriage triage)
{
    switch (triage) {
    case immune::ImmuneTriage::dispatched:
        return SystemColor::blue;
    case immune::ImmuneTriage::repaired:
        return SystemColor::green;
    case immune::ImmuneTriage::escalated:
        return SystemColor::red;
    // These states are spelled out rather than left to the fallback, so a new state stands out as
    // unhandled.
    case immune::ImmuneTriage::pending:
    case immune::ImmuneTriage::logged:
    case immune::ImmuneTriage::suppressed:
        return std::nullopt;
    }
    return std::nullopt;
}

std::string attemptLine(std::int64_t attemptCount)
{
    // Zero and negative counts both give the empty string.
    return attemptCount >= 1 ? fmt::format("attempt {}", attemptCount) : std::string();
}

} // namespace kiv::settings::immuneactivity
