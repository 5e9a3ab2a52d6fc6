/*
 * Keeps the held events free of ones seen before and picks those the list shows. Snapshots and
 * polls both pass their ids through `remember`, which pairs a set for lookup with a queue for age.
 * The selection functions work on pointers into the events rather than copies, so their results
 * are valid until the buffer next changes.
 */
#include "KivActivityCore/ActivityBuffer.h"

#include "KivText/Text.h"

#include <algorithm>

namespace kiv::activity {

void ActivityBuffer::replaceAll(std::vector<ActivityEvent> events)
{
    m_events = std::move(events);
    m_seen.clear();
    m_seenOrder.clear();
    // The result is ignored: an id repeated within the snapshot is remembered once, but both
    // events stay held.
    for (const auto& event : m_events)
        remember(event.id);
}

bool ActivityBuffer::remember(const std::string& id)
{
    if (!m_seen.insert(id).second)
        return false;
    m_seenOrder.push_back(id);
    if (m_seenOrder.size() > kRememberedIDs) {
        // The set is cleared first, because `front` refers to the string that `pop_front`
        // destroys. The 5001st id thus pushes out the oldest in both.
        m_seen.erase(m_seenOrder.front());
        m_seenOrder.pop_front();
    }
    return true;
}

std::size_t ActivityBuffer::append(std::vector<ActivityEvent> events)
{
    std::size_t added = 0;
    for (auto& event : events) {
        if (!remember(event.id))
            continue;
        m_events.push_back(std::move(event));
        ++added;
    }
    // With 1990 held and 30 added, the 20 oldest go. A poll that adds nothing leaves a larger
    // snapshot whole.
    if (m_events.size() > kHeldEvents && added > 0)
        m_events.erase(m_events.begin(), m_events.end() - static_cast<std::ptrdiff_t>(kHeldEvents));
    return added;
}

std::optional<std::string> ActivityBuffer::lastSeenID() const
{
    if (m_events.empty())
        return std::nullopt;
    return m_events.back().id;
}

std::vector<const ActivityEvent*> filteredEvents(std::span<const ActivityEvent> events, SeverityFilter filter, std::string_view search)
{
    auto passes = [filter](Severity severity) {
        switch (filter) {
        case SeverityFilter::all:
            return true;
        case SeverityFilter::error:
            return severity == Severity::error;
        case SeverityFilter::warn:
            return severity == Severity::warn;
        case SeverityFilter::info:
            return severity == Severity::info;
        }
        return true;
    };
    // Folded the same way as the events' stored `foldedMessage`, so a plain substring test ignores
    // case.
    auto query = text::caseFolded(text::trimmedHorizontalSpace(search));
    std::vector<const ActivityEvent*> kept;
    for (const auto& event : events) {
        if (!passes(event.severity))
            continue;
        if (!query.empty() && !event.foldedMessage.contains(query))
            continue;
        kept.push_back(&event);
    }
    return kept;
}

std::vector<const ActivityEvent*> shownRows(const std::vector<const ActivityEvent*>& filtered)
{
    auto count = std::min(filtered.size(), kShownRows);
    return { filtered.rbegin(), filtered.rbegin() + static_cast<std::ptrdiff_t>(count) };
}

} // namespace kiv::activity
