#include "KivActivityCore/ActivityStatus.h"

#include "KivText/Text.h"

#include <algorithm>
#include <array>
#include <ranges>

namespace kiv::activity {

std::string_view statusWord(ServiceStatus status)
{
    switch (status) {
    case ServiceStatus::online:
        return "online";
    case ServiceStatus::idle:
        return "idle";
    case ServiceStatus::warning:
        return "warning";
    case ServiceStatus::error:
        return "error";
    case ServiceStatus::comingSoon:
        return "coming soon";
    }
    return "idle";
}

bool containsFolded(std::string_view text, std::string_view needle)
{
    return text::caseFolded(text).contains(text::caseFolded(needle));
}

bool hasRecentMessage(std::span<const ActivityEvent> events, std::string_view text, std::chrono::seconds within, time::TimePoint now)
{
    auto cutoff = now - within;
    auto needle = text::caseFolded(text);
    return std::ranges::any_of(events | std::views::reverse,
        [&](const ActivityEvent& event) { return event.timestamp >= cutoff && event.foldedMessage.contains(needle); });
}

std::optional<std::string> latestLine(std::span<const ActivityEvent> events, std::string_view text)
{
    auto needle = text::caseFolded(text);
    for (const auto& event : events | std::views::reverse)
        if (event.foldedMessage.contains(needle))
            return event.message;
    return std::nullopt;
}

bool hasRecentError(std::span<const ActivityEvent> events, std::string_view text, time::TimePoint now)
{
    auto cutoff = now - kErrorWindow;
    auto needle = text::caseFolded(text);
    return std::ranges::any_of(events | std::views::reverse, [&](const ActivityEvent& event) {
        return event.severity == Severity::error && event.timestamp >= cutoff && event.foldedMessage.contains(needle);
    });
}

namespace {

// The row a service's newest change gives: its newest state line (within
// `window`, else idle) unless a recent error about it came later, so the
// status and the line below it always come from one event.
struct StateLines {
    std::span<const std::string_view> up;
    std::span<const std::string_view> down;
    std::span<const std::string_view> errors;
};

bool mentionsAny(const ActivityEvent& event, std::span<const std::string_view> texts)
{
    return std::ranges::any_of(texts, [&](std::string_view text) { return event.foldedMessage.contains(text::caseFolded(text)); });
}

std::optional<ServiceRow> newestChange(std::span<const ActivityEvent> events, const StateLines& lines, std::chrono::seconds window, time::TimePoint now)
{
    for (const auto& event : events | std::views::reverse) {
        if (event.severity == Severity::error && mentionsAny(event, lines.errors)) {
            if (event.timestamp >= now - kErrorWindow)
                return ServiceRow { {}, ServiceStatus::error, event.message };
            continue;
        }
        const bool up = mentionsAny(event, lines.up);
        if (!up && !mentionsAny(event, lines.down))
            continue;
        if (event.timestamp < now - window)
            return ServiceRow { {}, ServiceStatus::idle, event.message };
        return ServiceRow { {}, up ? ServiceStatus::online : ServiceStatus::warning, event.message };
    }
    return std::nullopt;
}

constexpr std::string_view kGatewayUp[] { "Brain online", "gateway listening" };
constexpr std::string_view kGatewayErrors[] { "Gateway", "ChatStream" };
// The liveness lines of the local model server's probe, and the one the
// gateway writes as it starts.
constexpr std::string_view kOllamaUp[] { "Ollama detected", "[Ollama] detected", "Ollama is running", "[Ollama] running", "answers again" };
constexpr std::string_view kOllamaDown[] { "Ollama unreachable", "Ollama not detected", "[Ollama] not detected", "does not answer" };
constexpr std::string_view kOllamaErrors[] { "Ollama" };

const StateLines gatewayLines { kGatewayUp, {}, kGatewayErrors };
const StateLines ollamaLines { kOllamaUp, kOllamaDown, kOllamaErrors };

} // namespace

ServiceStatus gatewayStatus(std::span<const ActivityEvent> events, time::TimePoint now)
{
    auto change = newestChange(events, gatewayLines, kServiceWindow, now);
    return change ? change->status : ServiceStatus::idle;
}

std::string gatewayDetail(std::span<const ActivityEvent> events, time::TimePoint now)
{
    if (auto change = newestChange(events, gatewayLines, kServiceWindow, now))
        return change->detail;
    if (auto line = latestLine(events, "ChatStream"))
        return *line;
    return "No gateway event in the current buffer";
}

ServiceStatus ollamaStatus(std::span<const ActivityEvent> events, time::TimePoint now)
{
    if (auto change = newestChange(events, ollamaLines, kServiceWindow, now))
        return change->status;
    if (hasRecentMessage(events, "Ollama", kServiceWindow, now))
        return ServiceStatus::warning;
    return ServiceStatus::idle;
}

std::string latestOllamaDetail(std::span<const ActivityEvent> events, time::TimePoint now)
{
    if (auto change = newestChange(events, ollamaLines, kServiceWindow, now))
        return change->detail;
    if (auto line = latestLine(events, "Ollama"))
        return *line;
    return "No Ollama event in the current buffer";
}

} // namespace kiv::activity
