/*
 * Builds the mesh services the desktop's views use, preferring those brought by the options over
 * the ones backed by the brain, and connects creation syncing to the mesh.
 */
#include "KivDesktop/Mesh/DesktopMeshAssembly.h"

#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Hosts/HostsAssembly.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivDesktop/Mesh/BrainMeshDevices.h"
#include "KivDesktop/Mesh/BrainMeshSettings.h"
#include "KivDesktop/Mesh/RuntimeMeshRequests.h"

namespace kiv::desktop {

namespace {

// A value under the new key wins: old true with new false stays false, while old true alone
// becomes true. A legacy value that is not boolean is not carried over, and removal of the old key
// is asked for in each case.
void migrateLegacyMeshAutostartKey(DesktopCore& core)
{
    auto& settings = core.settings;
    if (!settings.objectForKey(DesktopMeshAssembly::kMeshAutostartKey)) {
        if (auto legacy = settings.objectForKey(DesktopMeshAssembly::kLegacyMeshKey); legacy && legacy->is_boolean())
            (void)settings.setBool(DesktopMeshAssembly::kMeshAutostartKey, legacy->get<bool>());
    }
    (void)settings.removeObject(DesktopMeshAssembly::kLegacyMeshKey);
}

} // namespace

// Members initialise in declaration order, so m_brainMesh must stay declared before the two that
// fall back to it.
DesktopMeshAssembly::DesktopMeshAssembly(
    DesktopCore& core, const HostsParts& hosts, std::shared_ptr<brain::CreationsImageLibrary> creationImages)
    : m_brainMesh(std::make_shared<BrainMeshSettings>(hosts.brainHost))
    , m_runtime(core.options.meshRuntime ? core.options.meshRuntime : m_brainMesh)
    , m_inviteVerifier(core.options.inviteVerifier ? core.options.inviteVerifier : m_brainMesh)
    , m_devices(core.options.meshDevices ? core.options.meshDevices : std::make_shared<BrainMeshDevices>(hosts.services))
    , m_requests(std::make_shared<RuntimeMeshRequests>(hosts.brainHost))
{
    hosts.services.syncCreationsOver(m_requests, std::move(creationImages));
    migrateLegacyMeshAutostartKey(core);
}

DesktopMeshAssembly::~DesktopMeshAssembly() = default;

} // namespace kiv::desktop
