#pragma once

#include "KivSettingsCore/DeviceSources.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Devices section's one list of every machine this one knows of, and
// the texts of the pairing panel, without a view.
namespace kiv::settings {

enum class DeviceSource { paired, mesh, lan, tailnet, pending };
enum class DeviceFilter { all, online, paired, mesh, lan, tailnet, pending };
enum class DeviceKind { phone, tablet, computer, peer, unknown };
enum class DeviceStatus { online, idle, offline, requesting };

inline constexpr std::array kDeviceSources { DeviceSource::paired, DeviceSource::mesh, DeviceSource::lan, DeviceSource::tailnet,
    DeviceSource::pending };
inline constexpr std::array kDeviceFilters { DeviceFilter::all, DeviceFilter::online, DeviceFilter::paired, DeviceFilter::mesh,
    DeviceFilter::lan, DeviceFilter::tailnet, DeviceFilter::pending };

std::string_view sourceLabel(DeviceSource source);
// The colour's name as the view draws it ("blue", "purple", ...).
std::string_view sourceColor(DeviceSource source);
std::string_view filterTitle(DeviceFilter filter);
std::string_view kindSymbol(DeviceKind kind);
std::string_view statusLabel(DeviceStatus status);

// One row of the list.
struct UnifiedDevice {
    std::string id;
    std::string name;
    DeviceSource source { DeviceSource::paired };
    DeviceKind kind { DeviceKind::unknown };
    DeviceStatus status { DeviceStatus::idle };
    std::string detail;
    // Sorted by key, the order the detail sheet lists them in.
    std::map<std::string, std::string> raw;
    std::optional<std::string> pairedID;
    std::optional<std::string> meshNodeID;
    std::optional<std::string> lanServiceName;
    std::optional<std::string> linkRequestID;

    friend bool operator==(const UnifiedDevice&, const UnifiedDevice&) = default;
};

DeviceKind kindForName(std::string_view name);
DeviceKind kindForOSName(const std::optional<std::string>& osName);

// Whole below 13 characters, else the first 6, "…" and the last 4.
std::string shortDeviceID(std::string_view id);

// How long ago (or how soon) `moment` is in short units: "5 sec. ago",
// "3 min. ago", "2 hr. ago", "4 days ago", "in 2 min.".
std::string relativeTimeText(time::TimePoint moment, time::TimePoint now);

struct DeviceInputs {
    std::vector<PairedDevice> paired;
    MeshDevices mesh;
    friend bool operator==(const DeviceInputs&, const DeviceInputs&) = default;
};

// The five sources one after another, each in its own order; a LAN or
// tailnet entry whose id is a mesh peer's gets no row. `dateText` writes a
// moment as the raw facts show it.
std::vector<UnifiedDevice> mergeDevices(const DeviceInputs& inputs, time::TimePoint now,
    const std::function<std::string(time::TimePoint)>& dateText);

// The filter, then the case-insensitive name search (not trimmed).
std::vector<UnifiedDevice> filterDevices(const std::vector<UnifiedDevice>& rows, DeviceFilter filter, std::string_view search);

struct DeviceFigures {
    std::size_t total { 0 };
    std::size_t online { 0 };
    // The sources with rows, in source order, with their counts.
    std::vector<std::pair<DeviceSource, std::size_t>> breakdown;
};
DeviceFigures deviceFigures(const std::vector<UnifiedDevice>& rows);
// "3 total · 1 online"
std::string figuresLine(const DeviceFigures& figures);

// The pairing panel.
inline constexpr std::chrono::seconds kPairingCodeLifetime { 300 };
inline constexpr std::chrono::seconds kRecentlySeenWindow { 300 };
inline constexpr std::chrono::seconds kOrangeBelow { 30 };

// Whole seconds left, truncated; 0 without an expiry or below one second.
std::int64_t secondsRemaining(std::optional<time::TimePoint> expiresAt, time::TimePoint now);
// "Expires in 4:59"
std::string countdownText(std::int64_t remaining);
// "Bound to Apple ID • sub " with the first 8 characters and "…".
std::string ownerLine(std::string_view appleUserID);
bool recentlySeen(const PairedDevice& device, time::TimePoint now);
// "Paired 2 days ago • Last seen 5 min. ago", or "… • Never connected".
std::string pairedDeviceSubtitle(const PairedDevice& device, time::TimePoint now);
// The device's name, or "Unnamed Device".
std::string pairedDeviceName(const PairedDevice& device);

} // namespace kiv::settings
