#include "KivDesktop/Voice/WalkieTalkieSwitch.h"

#include "KivBrain/DesktopModeBridge.h"

namespace kiv::desktop {

void setWalkieTalkieVisible(brain::DesktopModeBridge& bridge, bool visible)
{
    auto hooks = bridge.slots();
    auto& call = visible ? hooks.showWalkieTalkie : hooks.hideWalkieTalkie;
    if (call)
        call();
}

} // namespace kiv::desktop
