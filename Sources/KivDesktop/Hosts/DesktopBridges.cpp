#include "KivBrain/Brain.h"

#include "KivDesktop/Hosts/DesktopBridges.h"

#include "KivBase/Json.h"
#include "KivText/Text.h"

namespace kiv::desktop {

bool deleteFirstDraftFor(ModuleDrafts& drafts, const std::string& appID)
{
    for (const auto& draft : drafts.drafts()) {
        if (draft.targetAppId == appID) {
            drafts.remove(draft.id);
            return true;
        }
    }
    return false;
}

void fillDockHooks(appcontrol::DockNavigationBridge& dock, const AppHostAccess& appHost, ModuleDrafts* drafts)
{
    if (appHost.activate)
        dock.setActiveAppID = [activate = appHost.activate](const std::string& appID) { activate(appID); };
    if (appHost.knows)
        dock.hasApp = appHost.knows;
    if (drafts)
        dock.deleteDraftByTargetAppID = [drafts](const std::string& appID) { return deleteFirstDraftFor(*drafts, appID); };
}

} // namespace kiv::desktop
