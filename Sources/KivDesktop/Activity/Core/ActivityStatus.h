#pragma once

#include "KivActivityCore/ActivityEvent.h"

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The queries the Activity view's status rows make of the held events. The
// wording they look for ("Brain online — gateway listening on ", "Brain:
// Ollama detected at ", ...) is written by other parts of the brain; a test
// of the brain holds it in place.
namespace kiv::activity {

enum class ServiceStatus { online, idle, warning, error, comingSoon };

// "online", "idle", "warning", "error", "coming soon".
std::string_view statusWord(ServiceStatus status);

// A status row: its title, status and the line below.
struct ServiceRow {
    std::string title {};
    ServiceStatus status { ServiceStatus::idle };
    std::string detail {};
    friend bool operator==(const ServiceRow&, const ServiceRow&) = default;
};

// Whether `text` holds `needle` without regard to case (full case folding).
bool containsFolded(std::string_view text, std::string_view needle);

// Whether an event logged at or after `now - within` mentions `text`
// without regard to case.
bool hasRecentMessage(std::span<const ActivityEvent> events, std::string_view text, std::chrono::seconds within, time::TimePoint now);
// The newest message that mentions `text` without regard to case, however old.
std::optional<std::string> latestLine(std::span<const ActivityEvent> events, std::string_view text);

// How far back an error counts for a status.
inline constexpr std::chrono::seconds kErrorWindow { 600 };
// How far back the gateway's and the model server's lines count.
inline constexpr std::chrono::seconds kServiceWindow { 3600 };

// Whether an error of the last ten minutes mentions `text` without regard to case.
bool hasRecentError(std::span<const ActivityEvent> events, std::string_view text, time::TimePoint now);

// A service row tells the service's newest change: its newest state line
// (the gateway's start-up line; the local model server's probe, which logs
// each change of its liveness) unless an error about it of the last ten
// minutes came later. The status and the line below it come from that one
// event, so an older line never stands beside a newer one.
ServiceStatus gatewayStatus(std::span<const ActivityEvent> events, time::TimePoint now);
std::string gatewayDetail(std::span<const ActivityEvent> events, time::TimePoint now);
ServiceStatus ollamaStatus(std::span<const ActivityEvent> events, time::TimePoint now);
std::string latestOllamaDetail(std::span<const ActivityEvent> events, time::TimePoint now);

} // namespace kiv::activity
