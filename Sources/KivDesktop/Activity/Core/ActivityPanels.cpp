#include "KivActivityCore/ActivityPanels.h"

#include "KivBase/Json.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <ranges>

namespace kiv::activity {

namespace {

constexpr std::chrono::seconds kConnectorWindow { 500 };

constexpr std::string_view kRoutingMarkers[] { "routing decision", "routed_model=", "iOS voice fast path", "LOCAL prompt sizing", "[ChatStream] turn " }; // apple-word: markers of the brain's own log lines
constexpr std::string_view kRoutingPrefixes[] { "[Brain.INFO] ", "[ChatStreamRoute] ", "[ChatStream] " };

bool anyLive(std::span<const HarnessActivity> harness)
{
    return std::ranges::any_of(harness, &HarnessActivity::isLive);
}

ServiceRow connectorRow(std::span<const ActivityEvent> events, std::string title, std::string_view word, std::string_view fallback, time::TimePoint now)
{
    auto status = hasRecentMessage(events, word, kConnectorWindow, now) ? ServiceStatus::online : ServiceStatus::idle;
    return { std::move(title), status, latestLine(events, word).value_or(std::string(fallback)) };
}

ServiceRow zuraziruRow(std::string title, std::span<const HarnessActivity> harness)
{
    return { std::move(title), anyLive(harness) ? ServiceStatus::online : ServiceStatus::idle, visibleTasks(harness.size()) };
}

ServiceRow meshRow(std::string title, const MeshSummary& mesh)
{
    using State = MeshSummary::State;
    switch (mesh.state) {
    case State::running:
        return { std::move(title), ServiceStatus::online, fmt::format("Running; {} of {} known peer(s) online", mesh.online, mesh.known) };
    case State::starting:
        return { std::move(title), ServiceStatus::idle, "Starting" };
    case State::failed:
        return { std::move(title), ServiceStatus::error, "Could not start; see the log" };
    case State::off:
        break;
    }
    return { std::move(title), ServiceStatus::idle, "Off; turn it on with the mesh switch in World, or have it start with Kiv in Settings \u2192 Mesh" };
}

Expected<HarnessActivity> activityFrom(const json::Value& object)
{
    if (!object.is_object())
        return fail("A coding-agent activity is not an object.");
    HarnessActivity activity;
    activity.id = KIV_TRY(json::string(object, "id"));
    activity.prompt = KIV_TRY(json::string(object, "prompt"));
    activity.caller = KIV_TRY(json::string(object, "caller"));
    activity.startedAt = KIV_TRY(time::fromSecondsSinceReferenceDate(KIV_TRY(json::number(object, "startedAt")), "startedAt"));
    if (json::find(object, "tail"))
        activity.tail = KIV_TRY(json::strings(object, "tail"));
    activity.isLive = KIV_TRY(json::boolean(object, "isLive"));
    activity.summary = KIV_TRY(json::optionalString(object, "summary"));
    return activity;
}

} // namespace

Expected<std::vector<HarnessActivity>> parseHarnessActivities(std::string_view body)
{
    auto parsed = KIV_TRY(json::parse(body));
    if (!parsed.is_array())
        return fail("The coding-agent list is not an array.");
    std::vector<HarnessActivity> activities;
    for (const auto& element : parsed)
        activities.push_back(KIV_TRY(activityFrom(element)));
    return activities;
}

std::vector<ServiceRow> servicesPanel(
    std::span<const ActivityEvent> events, std::span<const HarnessActivity> harness, const MeshSummary& mesh, time::TimePoint now)
{
    return {
        { "Gateway", gatewayStatus(events, now), gatewayDetail(events, now) },
        { "Ollama", ollamaStatus(events, now), latestOllamaDetail(events, now) },
        zuraziruRow("Zuraziru", harness),
        meshRow("Mesh", mesh),
    };
}

std::vector<ServiceRow> connectorsPanel(std::span<const ActivityEvent> events, std::span<const HarnessActivity> harness, time::TimePoint now)
{
    return {
        connectorRow(events, "Phone Pairing", "pair", "No recent pairing activity", now),
        connectorRow(events, "Sync", "Sync", "No recent sync activity", now),
        connectorRow(events, "Desktop TTS", "TTS", "No recent TTS activity", now),
        zuraziruRow("Zuraziru Bridge", harness),
    };
}

std::vector<ServiceRow> meshStatusRows(const MeshSummary& mesh)
{
    bool running = mesh.state == MeshSummary::State::running;
    return {
        { "World", running ? ServiceStatus::online : ServiceStatus::idle,
            running ? "The globe shows this computer and its peers" : "Shows the peers once the mesh runs" },
        meshRow("Runtime", mesh),
    };
}

std::vector<std::string> routerDecisions(std::span<const ActivityEvent> events)
{
    std::vector<std::string> lines;
    for (const auto& event : events | std::views::reverse)
        if (text::containsAny(event.message, kRoutingMarkers))
            lines.push_back(event.message);
    return lines;
}

std::string cleanedRoutingLine(std::string_view line)
{
    std::string cleaned(line);
    for (auto prefix : kRoutingPrefixes)
        for (auto at = cleaned.find(prefix); at != std::string::npos; at = cleaned.find(prefix, at))
            cleaned.erase(at, prefix.size());
    return cleaned;
}

std::vector<const ActivityEvent*> zuzEvents(std::span<const ActivityEvent> events)
{
    std::vector<const ActivityEvent*> kept;
    for (const auto& event : events | std::views::reverse) {
        if (kept.size() == kZuZRows)
            break;
        if (event.message.contains("ZuZ") || event.message.contains("Recall"))
            kept.push_back(&event);
    }
    return kept;
}

std::optional<std::string> metricValue(std::span<const ActivityEvent> events, std::string_view marker)
{
    auto line = latestLine(events, marker);
    if (!line)
        return std::nullopt;
    auto at = line->find(marker);
    if (at == std::string::npos)
        return std::nullopt;
    for (auto word : std::string_view(*line).substr(at + marker.size()) | std::views::split(' ')) {
        std::string_view piece(word.begin(), word.end());
        if (!piece.empty() && text::isAllNumeric(piece))
            return std::string(piece);
    }
    return std::nullopt;
}

std::string countOrDash(std::int64_t count)
{
    return count >= 1 ? std::to_string(count) : std::string("\u2014");
}

std::string relativeAge(time::TimePoint then, time::TimePoint now)
{
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
    if (seconds < 1)
        return "now";
    if (seconds < 60)
        return fmt::format("{} sec. ago", seconds);
    if (seconds < 3600)
        return fmt::format("{} min. ago", seconds / 60);
    if (seconds < 86400)
        return fmt::format("{} hr. ago", seconds / 3600);
    return fmt::format("{} days ago", seconds / 86400);
}

std::string visibleTasks(std::size_t count)
{
    return fmt::format("{} visible task(s)", count);
}

} // namespace kiv::activity
