#pragma once

namespace kiv::brain {
class DesktopModeBridge;
}

namespace kiv::desktop {

// Shows or hides the walkie-talkie through the desktop-mode bridge; nothing
// happens while no walkie-talkie has filled its slots. Kept out of Qt's
// translation units, where "slots" is a keyword.
void setWalkieTalkieVisible(brain::DesktopModeBridge& bridge, bool visible);

} // namespace kiv::desktop
