#pragma once

#include "KivActivityCore/ActivityEvent.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kiv::activity {

// The brain events the Activity view holds, oldest first: the snapshot it
// loaded, then what each poll brought. Events seen before (by id, also
// those trimmed since) are skipped, so a poll that gets the whole history
// again (its last seen event was evicted from the feed) adds no row twice
// and brings back none that was trimmed.
class ActivityBuffer {
public:
    // Held once a poll has brought something new; a snapshot may hold more.
    static constexpr std::size_t kHeldEvents = 2000;
    // The ids remembered: as many as the brain's feed holds, so none of its
    // events seen before is taken for new.
    static constexpr std::size_t kRememberedIDs = 5000;

    // The snapshot, replacing what was held, untrimmed.
    void replaceAll(std::vector<ActivityEvent> events);
    // A poll's answer: the new events at the end, then the newest
    // `kHeldEvents` kept. Returns how many were added.
    std::size_t append(std::vector<ActivityEvent> events);

    std::span<const ActivityEvent> events() const { return m_events; }
    // The id of the newest event held; nothing while none is.
    std::optional<std::string> lastSeenID() const;

private:
    // False when `id` was seen before.
    bool remember(const std::string& id);

    std::vector<ActivityEvent> m_events;
    std::unordered_set<std::string> m_seen;
    std::deque<std::string> m_seenOrder;
};

// The events the feed list shows, oldest first: those of the filter's
// severity (debug ones only under "All"), and, when the search trimmed of
// blanks is not empty, those whose message holds it without regard to case.
std::vector<const ActivityEvent*> filteredEvents(std::span<const ActivityEvent> events, SeverityFilter filter, std::string_view search);

// The rows the list builds at most.
inline constexpr std::size_t kShownRows = 250;

// The newest `kShownRows` of `filtered`, newest first.
std::vector<const ActivityEvent*> shownRows(const std::vector<const ActivityEvent*>& filtered);

} // namespace kiv::activity
