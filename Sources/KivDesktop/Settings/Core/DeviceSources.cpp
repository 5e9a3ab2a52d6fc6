/*
 * Supplies pairing and mesh objects for a program that has neither: lists come back empty, and
 * actions are refused or ignored. Callers get them as shared pointers to the interfaces, so they
 * can make the same calls without testing for an absent service.
 */
#include "KivSettingsCore/DeviceSources.h"

namespace kiv::settings {

namespace {

class AbsentPairingHost final : public PairingHostApi {
public:
    std::optional<PairedDevice> deviceForMeshNodeID(const std::string&) override { return std::nullopt; }
    std::vector<PairedDevice> listDevices() override { return {}; }
    bool setMeshInviteMetadata(const std::string&, const std::optional<std::string>&, const std::optional<std::vector<std::string>>&,
        const std::optional<std::string>&) override
    {
        return false;
    }
    bool available() override { return false; }
    bool attestationKeySet() override { return false; }
    // The default state has no active code, an empty code text and no advertised port.
    PairingCodeState codeState() override { return {}; }
    Expected<void> generateCode(const std::string&, std::uint16_t) override { return std::unexpected(Error { "Pairing is not available in this build." }); }
    void expireCode() override { }
    Expected<void> unpair(const std::string&) override { return std::unexpected(Error { "Pairing is not available in this build." }); }
    std::optional<std::string> boundOwnerAppleUserID() override { return std::nullopt; }
    void resetOwner() override { }
    std::vector<LocalAddress> localAddresses() override { return {}; }
    // The loopback address is given although localAddresses is empty here, so it matches no entry
    // of that list.
    std::string primaryAddress() override { return "127.0.0.1"; }
};

class AbsentMeshDevices final : public MeshDevicesApi {
public:
    MeshDevices devices() override { return {}; }
    void start() override { }
    Expected<void> disconnectPeer(const std::string&) override { return refused(); }
    // Returns the function itself, not its result, so the refusal arrives when the caller runs it,
    // as a failed send would. It captures nothing that would need releasing on the main thread.
    std::function<Expected<void>()> linkRequestTo(const std::string&) override { return refused; }
    Expected<void> acceptLinkRequest(const std::string&) override { return refused(); }
    Expected<void> rejectLinkRequest(const std::string&) override { return refused(); }

private:
    static Expected<void> refused() { return std::unexpected(Error { "The mesh runtime is not running; start mesh networking in the Mesh section." }); }
};

} // namespace

std::shared_ptr<PairingHostApi> absentPairingHost() { return std::make_shared<AbsentPairingHost>(); }

std::shared_ptr<MeshDevicesApi> absentMeshDevices() { return std::make_shared<AbsentMeshDevices>(); }

} // namespace kiv::settings
