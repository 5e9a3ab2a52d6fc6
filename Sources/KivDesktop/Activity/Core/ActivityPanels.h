#pragma once

#include "KivActivityCore/ActivityEvent.h"
#include "KivActivityCore/ActivityStatus.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the Activity view's panels show, from the held events and the
// coding-agent work the brain reports.
namespace kiv::activity {

// A coding-agent task the desktop follows, as GET /v1/activity/agents lists it.
struct HarnessActivity {
    std::string id {};
    std::string prompt {};
    std::string caller {};
    time::TimePoint startedAt {};
    std::vector<std::string> tail {};
    bool isLive { false };
    std::optional<std::string> summary {};
    friend bool operator==(const HarnessActivity&, const HarnessActivity&) = default;
};

// The list of GET /v1/activity/agents: an array of {"id", "prompt",
// "caller", "startedAt" (seconds since 2001), "tail", "isLive", "summary"}.
Expected<std::vector<HarnessActivity>> parseHarnessActivities(std::string_view body);

// The mesh node's state as the Activity view shows it, with how many of the
// known peers are online while it runs.
struct MeshSummary {
    enum class State { off, starting, running, failed };
    State state { State::off };
    int online { 0 };
    int known { 0 };
};

// Gateway, Ollama, Zuraziru and Mesh.
std::vector<ServiceRow> servicesPanel(
    std::span<const ActivityEvent> events, std::span<const HarnessActivity> harness, const MeshSummary& mesh, time::TimePoint now);
// iOS Pairing, Sync, Desktop TTS and Zuraziru Bridge.
std::vector<ServiceRow> connectorsPanel(std::span<const ActivityEvent> events, std::span<const HarnessActivity> harness, time::TimePoint now);
// The Mesh section's World and Runtime rows.
std::vector<ServiceRow> meshStatusRows(const MeshSummary& mesh);

// The messages of routing decisions, newest first, filter and search aside.
std::vector<std::string> routerDecisions(std::span<const ActivityEvent> events);
// How many routing rows the router panel shows.
inline constexpr std::size_t kRouterRows = 10;
// A routing line without its "[Brain.INFO] ", "[ChatStreamRoute] " and
// "[ChatStream] " markers, wherever they stand.
std::string cleanedRoutingLine(std::string_view line);

// The newest events that mention "ZuZ" or "Recall" (letter case counts),
// at most `kZuZRows`, newest first.
inline constexpr std::size_t kZuZRows = 8;
std::vector<const ActivityEvent*> zuzEvents(std::span<const ActivityEvent> events);

// The first all-numeric word after the first exact `marker` in the newest
// message that mentions it without regard to case.
std::optional<std::string> metricValue(std::span<const ActivityEvent> events, std::string_view marker);

// A count as a tile shows it: decimal, or the em dash below 1.
std::string countOrDash(std::int64_t count);

// How long ago `then` was, as a row's trailing time shows it: "now",
// "<n> sec. ago", "<n> min. ago", "<n> hr. ago" or "<n> days ago".
std::string relativeAge(time::TimePoint then, time::TimePoint now);

// "<n> visible task(s)".
std::string visibleTasks(std::size_t count);

} // namespace kiv::activity
