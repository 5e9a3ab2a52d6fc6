/*
 * Works out drawer heights without storing any: callers pass in the current height, the remembered
 * one and the room. An empty lastOpenHeight in a result leaves the remembered height as it was.
 */
#include "KivWorkbench/DrawerRules.h"

#include <algorithm>

namespace kiv::workbench {

double drawerRoom(double panelMaxDrawerHeight, bool barExpanded)
{
    return panelMaxDrawerHeight + (barExpanded ? 0 : kBarHeight);
}

double clampedToRoom(double drawerHeight, double room)
{
    return std::min(drawerHeight, room);
}

double rememberedHeight(double drawerHeight, double room)
{
    // std::clamp needs an upper bound no lower than its lower one, so a room of 60 gives 100 here;
    // toggled caps that at 60 on reopening.
    return std::clamp(drawerHeight, kMinRememberedHeight, std::max(room, kMinRememberedHeight));
}

DrawerHeights toggled(double drawerHeight, double lastOpenHeight, double room)
{
    if (drawerHeight > 0)
        return closed(drawerHeight, room);
    const double wanted = lastOpenHeight > 0 ? lastOpenHeight : kDefaultOpenHeight;
    return { std::min(room, wanted), std::nullopt };
}

double draggedHeight(double startHeight, double translation, double room)
{
    // Up is negative: a start of 200 and a translation of -50 give 250.
    return std::clamp(startHeight - translation, 0.0, std::max(room, 0.0));
}

DrawerHeights dragEnded(double drawerHeight, double room)
{
    if (drawerHeight <= 0)
        return { drawerHeight, std::nullopt };
    return { drawerHeight, rememberedHeight(drawerHeight, room) };
}

DrawerHeights closed(double drawerHeight, double room)
{
    return { 0, rememberedHeight(drawerHeight, room) };
}

} // namespace kiv::workbench
