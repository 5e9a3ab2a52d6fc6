#include "KivDock/DockPosition.h"

namespace kiv::dock {

namespace {

struct PositionNames {
    std::string_view raw;
    std::string_view display;
};

constexpr std::array<PositionNames, 5> kNames { {
    { "left", "Left" },
    { "right", "Right" },
    { "top", "Top" },
    { "bottom", "Bottom" },
    { "hidden", "Hidden" },
} };

const PositionNames& namesOf(DockPosition position)
{
    return kNames[static_cast<std::size_t>(position)];
}

} // namespace

std::optional<DockPosition> dockPositionFromRaw(std::string_view raw)
{
    for (auto position : allDockPositions) {
        if (namesOf(position).raw == raw)
            return position;
    }
    return std::nullopt;
}

std::string_view rawValue(DockPosition position)
{
    return namesOf(position).raw;
}

std::string_view displayName(DockPosition position)
{
    return namesOf(position).display;
}

bool isVertical(DockPosition position)
{
    return position == DockPosition::left || position == DockPosition::right;
}

bool isHorizontal(DockPosition position)
{
    return position == DockPosition::top || position == DockPosition::bottom;
}

} // namespace kiv::dock
