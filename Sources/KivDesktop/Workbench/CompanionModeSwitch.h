#pragma once

#include "KivUserDefaults/UserDefaults.h"

#include <string>

namespace kiv::brain {
class DesktopModeBridge;
}

namespace kiv::desktop {

// The bar's companion-mode switches over the desktop-mode bridge, kept out
// of Qt's translation units, where "slots" is a keyword.

// Hands the phone-mirror flag to the walkie-talkie and mirrors it into the
// bridge; nothing happens while no walkie-talkie has filled its slot.
void setPhoneMirrorActive(brain::DesktopModeBridge& bridge, bool active);

// Stores the route to the coding agent and mirrors it into the bridge,
// through the delegate's slot once it is bound.
void setRouteToCodingAgent(brain::DesktopModeBridge& bridge, defaults::UserDefaults& settings, bool active);

// Tells whoever filled the bridge's local-model slot; nothing when empty.
void applyLocalModel(brain::DesktopModeBridge& bridge, const std::string& model);

} // namespace kiv::desktop
