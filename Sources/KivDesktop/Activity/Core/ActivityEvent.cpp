/*
 * Reads the brain's event feed from JSON and maps severities and filters to their texts. Parsing
 * goes from the body to its list to each event, and the first failure ends it with an error
 * instead of a partial list. Two small tables serve both directions of the mapping, so a text and
 * its value cannot drift apart.
 */
#include "KivActivityCore/ActivityEvent.h"

#include "KivBase/Json.h"
#include "KivText/Text.h"

#include <array>
#include <utility>

namespace kiv::activity {

namespace {

// The same spellings are shown in the view and expected in the feed, so changing one here also
// changes what is accepted from the brain.
constexpr std::array<std::pair<Severity, std::string_view>, 4> kPillTexts { {
    { Severity::error, "ERROR" },
    { Severity::warn, "WARN" },
    { Severity::info, "INFO" },
    { Severity::debug, "DEBUG" },
} };

constexpr std::array<std::pair<SeverityFilter, std::string_view>, 4> kFilterLabels { {
    { SeverityFilter::all, "All" },
    { SeverityFilter::error, "Errors" },
    { SeverityFilter::warn, "Warnings" },
    { SeverityFilter::info, "Info" },
} };

// The match is exact, including case: "WARN" is found and "warn" is not.
std::optional<Severity> severityFromPill(std::string_view text)
{
    for (const auto& [severity, pill] : kPillTexts)
        if (pill == text)
            return severity;
    return std::nullopt;
}

Expected<ActivityEvent> eventFrom(const json::Value& object)
{
    if (!object.is_object())
        return fail("A brain event is not an object.");
    // All four fields are required, and the severity and time stamp must also be understood before
    // an event is made.
    auto id = KIV_TRY(json::string(object, "id"));
    auto severityText = KIV_TRY(json::string(object, "severity"));
    auto message = KIV_TRY(json::string(object, "message"));
    auto stamp = KIV_TRY(json::string(object, "timestamp"));
    auto severity = severityFromPill(severityText);
    if (!severity)
        return fail("A brain event has the unknown severity \"" + severityText + "\".");
    auto timestamp = KIV_TRY(time::parseIso8601(stamp));
    return makeEvent(std::move(id), *severity, std::move(message), timestamp);
}

} // namespace

// Folding once here spares each search from folding every message again. It has to happen before
// the return, which moves `message` away.
ActivityEvent makeEvent(std::string id, Severity severity, std::string message, time::TimePoint timestamp)
{
    auto folded = text::caseFolded(message);
    return { std::move(id), severity, std::move(message), timestamp, std::move(folded) };
}

std::string_view pillText(Severity severity)
{
    for (const auto& [candidate, pill] : kPillTexts)
        if (candidate == severity)
            return pill;
    // Reached for a value outside the table, as the four listed severities return above.
    return "INFO";
}

Expected<std::vector<ActivityEvent>> parseBrainEvents(std::string_view body)
{
    auto parsed = KIV_TRY(json::parse(body));
    if (!parsed.is_object())
        return fail("The brain's event feed did not answer with an object.");
    const auto* list = KIV_TRY(json::array(parsed, "events"));
    std::vector<ActivityEvent> events;
    events.reserve(list->size());
    // One bad element fails the whole answer, so the caller gets either all events or an error.
    for (const auto& element : *list)
        events.push_back(KIV_TRY(eventFrom(element)));
    return events;
}

std::string_view filterLabel(SeverityFilter filter)
{
    for (const auto& [candidate, label] : kFilterLabels)
        if (candidate == filter)
            return label;
    return "All";
}

// The reverse of `filterLabel`, again by exact text: "Errors" gives the error filter, while
// "errors" gives nothing.
std::optional<SeverityFilter> filterFromLabel(std::string_view label)
{
    for (const auto& [filter, candidate] : kFilterLabels)
        if (candidate == label)
            return filter;
    return std::nullopt;
}

} // namespace kiv::activity
