#pragma once

#include "KivDesktop/Core/DesktopCore.h"

namespace kiv::desktop {

class DesktopMeshAssembly;

// The Activity app in place of its row of the built-in table: the brain's
// event feed, memory counts and coding-agent work over the gateway, and the
// mesh's peers and events from the desktop's mesh ports.
class ActivityAssembly {
public:
    static constexpr std::string_view kAppID = "kiv.activity";

    ActivityAssembly(DesktopCore& core, const DesktopMeshAssembly& mesh);
    ActivityAssembly(const ActivityAssembly&) = delete;
    ActivityAssembly& operator=(const ActivityAssembly&) = delete;
};

} // namespace kiv::desktop
