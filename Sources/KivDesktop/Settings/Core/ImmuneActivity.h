#pragma once

#include "KivImmune/ImmuneEvent.h"
#include "KivSettingsCore/StatusText.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::settings {

// The Immune Activity section's reading of the immune bus: its newest events,
// the four counters over them and the texts that follow the triage switch.
namespace immuneactivity {

inline constexpr std::size_t kShownEvents = 50;
inline constexpr std::chrono::seconds kRefreshInterval { 5 };

struct Counters {
    std::size_t recent { 0 };
    std::size_t errors { 0 };
    std::size_t repaired { 0 };
    std::size_t escalated { 0 };
    // The errors and escalated values turn red while the bus holds an
    // escalated event anywhere in its window, even beyond the shown ones.
    bool alarm { false };
    friend bool operator==(const Counters&, const Counters&) = default;
};

Counters count(const std::vector<immune::ImmuneEvent>& events, bool hasEscalation);

std::string_view gateText(bool triageOn);
std::string_view emptyText(bool triageOn);

std::string_view sourceLabel(immune::ImmuneSource source);
// What a row's circle is filled with; info is gray at half opacity.
SystemColor severityColor(immune::ImmuneSeverity severity);
double severityOpacity(immune::ImmuneSeverity severity);
// The triage states drawn in the theme's secondary text colour give nothing.
std::optional<SystemColor> triageColor(immune::ImmuneTriage triage);
// "attempt <n>", or nothing before the first repair.
std::string attemptLine(std::int64_t attemptCount);

} // namespace immuneactivity

} // namespace kiv::settings
