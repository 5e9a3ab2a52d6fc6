/*
 * Passes the companion switches to callbacks held by the desktop-mode bridge; only the
 * coding-agent route has a fallback, through the stored settings, when its callback is empty.
 */
#include "KivDesktop/Workbench/CompanionModeSwitch.h"

#include "KivBrain/CodingAgents/CodingAgentSettings.h"
#include "KivBrain/DesktopModeBridge.h"

namespace kiv::desktop {

void setPhoneMirrorActive(brain::DesktopModeBridge& bridge, bool active)
{
    auto apply = bridge.slots().applyIOSMirrorActive;
    if (!apply)
        return;
    apply(active);
    bridge.setIOSMirrorActiveMirror(active);
}

void setRouteToCodingAgent(brain::DesktopModeBridge& bridge, defaults::UserDefaults& settings, bool active)
{
    // A bound callback takes over entirely: this function then neither stores nor mirrors the
    // value.
    if (auto apply = bridge.slots().applyZuraziruActive) {
        apply(active);
        return;
    }
    (void)settings.setBool(brain::routeToCCKey, active);
    // Mirrors what the settings now hold rather than the requested value, so the bridge agrees
    // with the store even if the write failed.
    bridge.setZuraziruActive(settings.boolForKey(brain::routeToCCKey));
}

void applyLocalModel(brain::DesktopModeBridge& bridge, const std::string& model)
{
    if (auto apply = bridge.slots().applyLocalModel)
        apply(model);
}

} // namespace kiv::desktop
