#pragma once

#include "KivDesktop/Core/BackgroundWork.h"
#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Core/GatewayAddress.h"
#include "KivHttp/HttpClient.h"

#include <memory>

namespace kiv::desktop {

class DesktopMeshAssembly;
class MeshIdentityDestroyer;

// The World app in place of its row of the built-in table: the mesh's globe
// and panel over the desktop's mesh ports, the emergency destroy of the
// node identity, and the library's size from the gateway. Added from the
// catalogue it stays installed (see reconcileWorldInstall).
class WorldAssembly {
public:
    WorldAssembly(DesktopCore& core, const DesktopMeshAssembly& mesh);
    ~WorldAssembly();
    WorldAssembly(const WorldAssembly&) = delete;
    WorldAssembly& operator=(const WorldAssembly&) = delete;

private:
    void readLibraryTotal(std::function<void(std::optional<long long>)> done);

    DesktopCore& m_core;
    GatewayURL m_memoryStats;
    http::HttpClient m_http;
    std::shared_ptr<MeshIdentityDestroyer> m_destroyer;
    BackgroundWork m_work;
};

} // namespace kiv::desktop
