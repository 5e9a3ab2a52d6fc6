#pragma once

#include <optional>

// How the transcript drawer's height changes: its handles' click and drag,
// its close button, and the room the workbench content gives it. A height
// of 0 or less is a closed drawer.
namespace kiv::workbench {

inline constexpr double kDefaultOpenHeight = 280;
inline constexpr double kMinRememberedHeight = 100;
// A collapsed bar leaves its height to the drawer.
inline constexpr double kBarHeight = 48;
inline constexpr double kDragThreshold = 4;

// The drawer's height and, when it changes, the height to reopen at.
struct DrawerHeights {
    double drawerHeight;
    std::optional<double> lastOpenHeight;

    bool operator==(const DrawerHeights&) const = default;
};

// The room for the drawer: the panel's cap, and the bar's height while the
// bar is collapsed.
double drawerRoom(double panelMaxDrawerHeight, bool barExpanded);

// A drawer taller than a shrunken room is lowered to it; a growing room
// leaves it as it is.
double clampedToRoom(double drawerHeight, double room);

// The height remembered for the next opening, kept within 100 and the room.
double rememberedHeight(double drawerHeight, double room);

// A click on a handle: an open drawer is remembered and closed; a closed
// one opens at the remembered height (280 when none), within the room.
DrawerHeights toggled(double drawerHeight, double lastOpenHeight, double room);

// A drag that started at `startHeight` and moved `translation` down (up is
// negative), within 0 and the room.
double draggedHeight(double startHeight, double translation, double room);

// The end of a drag: an open drawer is remembered; a closed one keeps the
// earlier height.
DrawerHeights dragEnded(double drawerHeight, double room);

// The drawer's close button.
DrawerHeights closed(double drawerHeight, double room);

} // namespace kiv::workbench
