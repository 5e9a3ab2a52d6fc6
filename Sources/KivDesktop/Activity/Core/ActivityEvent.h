#pragma once

#include "KivBase/Error.h"
#include "KivBase/Time.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::activity {

enum class Severity { error, warn, info, debug };

// One event of the brain's feed as the desktop holds it.
struct ActivityEvent {
    std::string id {};
    Severity severity { Severity::info };
    std::string message {};
    time::TimePoint timestamp {};
    // The message under full case folding, made once for the searches and
    // the status queries that run over every held event at each redraw.
    std::string foldedMessage {};
    friend bool operator==(const ActivityEvent&, const ActivityEvent&) = default;
};

// An event with its folded message.
ActivityEvent makeEvent(std::string id, Severity severity, std::string message, time::TimePoint timestamp);

// "ERROR", "WARN", "INFO", "DEBUG": the pill's text.
std::string_view pillText(Severity severity);

// The events of a reply of GET /v1/activity/brain-events
// ({"events":[{"id","severity","message","timestamp"}],"count"}), oldest
// first. A reply that is not that shape is an error; so is an event with a
// missing field or an unknown severity, since the route writes every one.
Expected<std::vector<ActivityEvent>> parseBrainEvents(std::string_view body);

// The severity control's cases, in the order it shows them.
enum class SeverityFilter { all, error, warn, info };

inline constexpr SeverityFilter kSeverityFilters[] { SeverityFilter::all, SeverityFilter::error, SeverityFilter::warn, SeverityFilter::info };

// "All", "Errors", "Warnings", "Info".
std::string_view filterLabel(SeverityFilter filter);
// Exactly one of the four labels, case-sensitively; nothing for any other text.
std::optional<SeverityFilter> filterFromLabel(std::string_view label);

// How much of a message a row shows.
inline constexpr std::size_t kShownMessageCharacters = 2000;

} // namespace kiv::activity
