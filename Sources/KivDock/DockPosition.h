#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::dock {

// The edge the dock sits on; its raw value is also the stored form of the
// dock-position setting.
enum class DockPosition {
    left,
    right,
    top,
    bottom,
    hidden,
};

inline constexpr std::array<DockPosition, 5> allDockPositions {
    DockPosition::left, DockPosition::right, DockPosition::top, DockPosition::bottom, DockPosition::hidden,
};

// The case whose raw value equals `raw` exactly (case-sensitive).
std::optional<DockPosition> dockPositionFromRaw(std::string_view raw);
std::string_view rawValue(DockPosition position);
std::string_view displayName(DockPosition position);
bool isVertical(DockPosition position);
bool isHorizontal(DockPosition position);

} // namespace kiv::dock
