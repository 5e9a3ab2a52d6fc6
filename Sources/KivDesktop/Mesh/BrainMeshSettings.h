#pragma once

#include "KivSettingsCore/MeshInviteAccept.h"
#include "KivSettingsCore/MeshRuntimeApi.h"

#include <QMetaObject>

#include <memory>
#include <mutex>

namespace kiv::brain {
class Brain;
}
namespace kiv::mesh {
class MeshRuntime;
}

namespace kiv::desktop {

class BrainHost;

// The Mesh section's view of the running brain's mesh node: its status and
// start, the invites it mints, and the check of invites pasted from other
// machines against its codec and its record of accepted ones. Without a
// running brain it is stopped, mints nothing and decodes nothing.
class BrainMeshSettings final : public settings::MeshRuntimeApi, public settings::InviteVerifier {
public:
    explicit BrainMeshSettings(BrainHost& brainHost);
    ~BrainMeshSettings() override;
    BrainMeshSettings(const BrainMeshSettings&) = delete;
    BrainMeshSettings& operator=(const BrainMeshSettings&) = delete;

    Status status() const override;
    void start(std::function<void()> done) override;
    void stop(std::function<void()> done) override;
    void destroyIdentity(std::function<void()> done) override;
    void mintInvite(std::string label, std::vector<std::string> relayEndpoints, std::chrono::seconds lifetime,
        std::function<void(MintAnswer)> done) override;

    std::expected<settings::InvitePreview, settings::InviteCodeError> decodeAndVerify(std::string_view text,
        std::chrono::system_clock::time_point now) const override;
    bool isConsumed(const std::string& invitationID, const std::string& signerNodeID) const override;

private:
    // The brain as it stands, read on any thread: the host swaps it on the
    // main thread.
    std::shared_ptr<brain::Brain> brain() const;

    BrainHost& m_brainHost;
    mutable std::mutex m_mutex;
    std::shared_ptr<brain::Brain> m_brain;
    QMetaObject::Connection m_brainChanged;
};

} // namespace kiv::desktop
