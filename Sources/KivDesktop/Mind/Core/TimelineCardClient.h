#pragma once

#include "KivBase/MainQueue.h"
#include "KivBase/Time.h"
#include "KivInAppGateway/InAppGateway.h"
#include "KivMindCore/GatewayFetch.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::mind {

struct TimelineEntry {
    std::int64_t id { 0 };
    std::string content;
    time::TimePoint timestamp;
    std::string category;
    // The names tagged on the memory; the route sends them for a scroll
    // still in the index's working set.
    std::vector<std::string> entities;
    friend bool operator==(const TimelineEntry&, const TimelineEntry&) = default;
};

// The memories written in the last seven days, newest first, at most 20,
// for the Mind page's timeline card: GET "/v1/zuz/timeline?range=week",
// which asks for the in-app token. Main thread only.
class TimelineCardClient {
public:
    static constexpr std::size_t kShown = 20;
    static constexpr std::chrono::seconds kTimeout { 10 };
    static constexpr std::size_t kMaxBodyBytes = 10 * 1024 * 1024;

    TimelineCardClient(desktop::InAppGateway gateway, MainQueue& mainQueue);

    const std::vector<TimelineEntry>& recentEntries() const { return m_entries; }
    bool isLoading() const { return m_fetch.isLoading(); }
    const std::optional<std::string>& error() const { return m_fetch.error(); }
    // "Loading...", "No recent activity" or "Recent writes".
    std::string status() const;

    void fetchRecentWrites(std::function<void()> done = {});

    // The newest 20 of the answer's scrolls written after `since`, newest first.
    static Expected<std::vector<TimelineEntry>> decode(std::string_view body, time::TimePoint since);

    std::function<void()> changed;

private:
    desktop::InAppGateway m_gateway;
    std::vector<TimelineEntry> m_entries;
    GatewayFetch m_fetch;
};

} // namespace kiv::mind
