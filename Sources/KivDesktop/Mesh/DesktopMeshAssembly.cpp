#include "KivDesktop/Mesh/DesktopMeshAssembly.h"

#include "KivDesktop/Core/DesktopCore.h"
#include "KivDesktop/Hosts/HostsAssembly.h"
#include "KivDesktop/Hosts/ServiceHosts.h"
#include "KivDesktop/Mesh/BrainMeshDevices.h"
#include "KivDesktop/Mesh/BrainMeshSettings.h"
#include "KivDesktop/Mesh/RuntimeMeshRequests.h"

namespace kiv::desktop {

DesktopMeshAssembly::DesktopMeshAssembly(
    DesktopCore& core, const HostsParts& hosts, std::shared_ptr<brain::CreationsImageLibrary> creationImages)
    : m_brainMesh(std::make_shared<BrainMeshSettings>(hosts.brainHost))
    , m_runtime(core.options.meshRuntime ? core.options.meshRuntime : m_brainMesh)
    , m_inviteVerifier(core.options.inviteVerifier ? core.options.inviteVerifier : m_brainMesh)
    , m_devices(core.options.meshDevices ? core.options.meshDevices : std::make_shared<BrainMeshDevices>(hosts.services))
    , m_requests(std::make_shared<RuntimeMeshRequests>(hosts.brainHost))
{
    hosts.services.syncCreationsOver(m_requests, std::move(creationImages));
}

DesktopMeshAssembly::~DesktopMeshAssembly() = default;

} // namespace kiv::desktop
