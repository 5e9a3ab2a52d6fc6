#pragma once

namespace kiv::desktop {

// Keeps the GL drivers the process has loaded (Mesa's DRI drivers) mapped
// until it ends. Mesa unloads its driver when the application closes its
// display, and whatever the driver still held for the process's lifetime
// then shows up to a leak checker as allocations of a module that is gone,
// which no suppression can name; a driver that stays loaded keeps its name
// and its globals, which still reach most of what it holds. Call it while
// the application object exists, before it goes.
void keepGraphicsDriversLoaded();

} // namespace kiv::desktop
