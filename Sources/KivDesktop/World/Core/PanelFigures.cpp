/*
 * Turns the panel's counts, ages and kinds into short texts, numbers and icon names. Each function
 * depends on its arguments alone: nothing here keeps state or calls another of these functions, so
 * they can be used in any order. Totals, core counts and peer counts of zero get a fixed answer
 * before any division or formatting.
 */
#include "KivWorldCore/PanelFigures.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv::world {

long long meshPercentage(long long total, long long fromMesh)
{
    if (total <= 0)
        return 0;
    // One entry of eight is 12.5, which rounds to 13.
    auto percent = std::round(static_cast<double>(fromMesh) / static_cast<double>(total) * 100);
    // The full maximum would become 2^63 as a double, one past what the cast back can hold; half
    // of it converts within range.
    constexpr auto most = static_cast<double>(std::numeric_limits<long long>::max() / 2);
    return static_cast<long long>(std::clamp(percent, -most, most));
}

double meshRatio(long long total, long long fromMesh)
{
    return total <= 0 ? 0 : static_cast<double>(fromMesh) / static_cast<double>(total);
}

std::string relativeTime(long long seconds)
{
    // Negative ages end here too, so a moment in the future reads "now".
    if (seconds < 5)
        return "now";
    if (seconds <= 59)
        return fmt::format("{}s ago", seconds);
    // Division drops the remainder: 119 seconds is "1m ago".
    if (seconds <= 3599)
        return fmt::format("{}m ago", seconds / 60);
    if (seconds <= 86399)
        return fmt::format("{}h ago", seconds / 3600);
    return fmt::format("{}d ago", seconds / 86400);
}

std::string activitySymbol(ActivityKind kind)
{
    switch (kind) {
    case ActivityKind::connection:
        return "wifi";
    case ActivityKind::disconnection:
        return "wifi.slash";
    case ActivityKind::linkRequest:
        return "person.2.fill";
    case ActivityKind::linkAccepted:
        return "link";
    case ActivityKind::linkRejected:
        return "xmark.circle";
    case ActivityKind::task:
        return "arrow.triangle.2.circlepath";
    case ActivityKind::knowledge:
        return "book";
    }
    // Reached only by a value that matches none of the cases above.
    return "wifi";
}

// A capability offered by two peers counts twice.
std::size_t capabilityCount(const PeerCapabilities& peers)
{
    std::size_t count = 0;
    for (const auto& [peer, names] : peers)
        count += names.size();
    return count;
}

double computeMultiplier(int localCores, std::size_t peerCount)
{
    if (peerCount == 0 || localCores <= 0)
        return 1.0;
    // The cores cancel out: 8 cores with 3 peers give 32 / 8 = 4.
    auto total = static_cast<double>(localCores) * (1 + static_cast<double>(peerCount));
    return total / localCores;
}

std::string localComputeText(int cores, double memoryGB) { return fmt::format("{} cores \u00B7 {:.0f} GB", cores, memoryGB); }

std::string meshComputeText(std::size_t peerCount, std::size_t capabilities)
{
    if (peerCount < 1)
        return "standalone";
    return fmt::format("+{} node{} \u00B7 {} cap{}", peerCount, peerCount == 1 ? "" : "s", capabilities, capabilities == 1 ? "" : "s");
}

std::string scaleText(double multiplier) { return fmt::format("{:.1f}\u00D7", multiplier); }

std::string capabilityIcon(const std::string& name)
{
    if (name == "llm_inference")
        return "\U0001F9E0";
    if (name == "tool_execution")
        return "\U0001F527";
    if (name == "knowledge_query")
        return "\U0001F4DA";
    if (name == "embedding")
        return "\U0001F522";
    return "\u26A1";
}

} // namespace kiv::world
