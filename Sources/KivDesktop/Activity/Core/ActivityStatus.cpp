#include "KivActivityCore/ActivityStatus.h"

#include "KivText/Text.h"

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

ServiceStatus gatewayStatus(std::span<const ActivityEvent> events, time::TimePoint now)
{
    if (hasRecentError(events, "Gateway", now) || hasRecentError(events, "ChatStream", now))
        return ServiceStatus::error;
    if (hasRecentMessage(events, "Brain online", kServiceWindow, now) || hasRecentMessage(events, "gateway listening", kServiceWindow, now))
        return ServiceStatus::online;
    return ServiceStatus::idle;
}

std::string gatewayDetail(std::span<const ActivityEvent> events)
{
    if (auto line = latestLine(events, "gateway listening"))
        return *line;
    if (auto line = latestLine(events, "ChatStream"))
        return *line;
    return "No gateway event in the current buffer";
}

ServiceStatus ollamaStatus(std::span<const ActivityEvent> events, time::TimePoint now)
{
    if (hasRecentError(events, "Ollama", now))
        return ServiceStatus::error;
    if (hasRecentMessage(events, "[Ollama] detected", kServiceWindow, now) || hasRecentMessage(events, "[Ollama] running", kServiceWindow, now)
        || hasRecentMessage(events, "answers again", kServiceWindow, now))
        return ServiceStatus::online;
    if (hasRecentMessage(events, "Ollama", kServiceWindow, now))
        return ServiceStatus::warning;
    return ServiceStatus::idle;
}

std::string latestOllamaDetail(std::span<const ActivityEvent> events)
{
    for (std::string_view marker : { "[Ollama] detected", "[Ollama] running", "answers again", "Ollama" })
        if (auto line = latestLine(events, marker))
            return *line;
    return "No Ollama event in the current buffer";
}

} // namespace kiv::activity
