#pragma once

#include <memory>
#include <string_view>

namespace kiv::brain {
class CreationsImageLibrary;
}

namespace kiv::settings {
class InviteVerifier;
class MeshDevicesApi;
class MeshRuntimeApi;
}

namespace kiv::desktop {

class BrainMeshDevices;
class BrainMeshSettings;
class MeshRequests;
class DesktopCore;
struct HostsParts;

// What the desktop's views read of the running brain's mesh node and ask
// of it: the Mesh section's status, start and invites, and the Devices
// section's peers, discoveries and link requests, and the creations sync's
// requests to same-owner peers. A service the program's options bring takes
// the place of the brain's own.
class DesktopMeshAssembly {
public:
    static constexpr std::string_view kMeshAutostartKey = "kiv.mesh.autostart";
    // The older settings' name of the same switch, moved to the one above.
    static constexpr std::string_view kLegacyMeshKey = "meshEnabled";

    // `creationImages`: the pictures the creations sync lists and keeps.
    DesktopMeshAssembly(DesktopCore& core, const HostsParts& hosts, std::shared_ptr<brain::CreationsImageLibrary> creationImages);
    ~DesktopMeshAssembly();
    DesktopMeshAssembly(const DesktopMeshAssembly&) = delete;
    DesktopMeshAssembly& operator=(const DesktopMeshAssembly&) = delete;

    const std::shared_ptr<settings::MeshRuntimeApi>& runtime() const { return m_runtime; }
    const std::shared_ptr<const settings::InviteVerifier>& inviteVerifier() const { return m_inviteVerifier; }
    const std::shared_ptr<settings::MeshDevicesApi>& devices() const { return m_devices; }

private:
    std::shared_ptr<BrainMeshSettings> m_brainMesh;
    std::shared_ptr<settings::MeshRuntimeApi> m_runtime;
    std::shared_ptr<const settings::InviteVerifier> m_inviteVerifier;
    std::shared_ptr<settings::MeshDevicesApi> m_devices;
    std::shared_ptr<MeshRequests> m_requests;
};

} // namespace kiv::desktop
