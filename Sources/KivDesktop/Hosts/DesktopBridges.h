#pragma once

#include "KivBrain/Mesh/MeshTrustBridge.h"
#include "KivDesktop/Hosts/BrainHost.h"

#include "KivAppControl/AppHooks.h"
#include "KivBase/MainQueue.h"
#include "KivDesktop/Hosts/BrainSubscriptionHolder.h"
#include "KivSettingsCore/DeviceSources.h"

#include <QPointer>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::desktop {

// What the hooks need of the services that own pairing, the mesh and the
// module drafts. Each arrives with its own subsystem; until then its hooks
// stay empty and their callers treat them as not wired.

using settings::PairedDevice;
using settings::PairingDevices;

// The module drafts, in the store's order. Main thread only.
class ModuleDrafts {
public:
    struct Draft {
        std::string id;
        std::string targetAppId;
    };
    virtual ~ModuleDrafts() = default;
    virtual std::vector<Draft> drafts() const = 0;
    virtual void remove(const std::string& draftID) = 0;
};


// Deletes the first draft whose target is the app; true when one was.
bool deleteFirstDraftFor(ModuleDrafts& drafts, const std::string& appID);

// The dock hooks: activation through the app host, draft removal through
// the drafts. A slot whose target is missing stays empty.
void fillDockHooks(appcontrol::DockNavigationBridge& dock, const AppHostAccess& appHost, ModuleDrafts* drafts);

} // namespace kiv::desktop
