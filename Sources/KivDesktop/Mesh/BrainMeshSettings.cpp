/*
 * Serves the Mesh section from the current brain's node, holding its own shared reference to the
 * brain behind a mutex because calls may come from another thread than the one that swaps it.
 * Every operation first copies that reference and then looks up the node through it, so the brain
 * stays alive until the operation ends. Operations with a `done` call it exactly once before
 * returning, whether or not there was a node.
 */
#include "KivDesktop/Mesh/BrainMeshSettings.h"

#include "KivBrain/Brain.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivMesh/Runtime/MeshRuntime.h"
#include "KivMesh/Trust/InviteCodec.h"
#include "KivMesh/Trust/MeshConsumedInvitesRegistry.h"

namespace kiv::desktop {

namespace {

// Null when the brain, its mesh service or the node is absent. The result is borrowed from the
// brain, so the caller keeps its shared pointer in a local for as long as it uses the node.
mesh::MeshRuntime* nodeOf(const std::shared_ptr<brain::Brain>& brain)
{
    if (!brain)
        return nullptr;
    auto* mesh = brain->hostedServices().mesh;
    return mesh ? mesh->node() : nullptr;
}

settings::InviteCodeError settingsError(mesh::InviteCodeError error)
{
    switch (error) {
    case mesh::InviteCodeError::malformedString:
        return settings::InviteCodeError::malformedString;
    case mesh::InviteCodeError::signatureInvalid:
        return settings::InviteCodeError::signatureInvalid;
    case mesh::InviteCodeError::nodeIDMismatch:
        return settings::InviteCodeError::nodeIDMismatch;
    case mesh::InviteCodeError::expired:
        return settings::InviteCodeError::expired;
    case mesh::InviteCodeError::malformedKey:
        return settings::InviteCodeError::malformedKey;
    case mesh::InviteCodeError::signFailed:
        return settings::InviteCodeError::signFailed;
    case mesh::InviteCodeError::alreadyConsumed:
        return settings::InviteCodeError::alreadyConsumed;
    }
    return settings::InviteCodeError::other;
}

} // namespace

BrainMeshSettings::BrainMeshSettings(BrainHost& brainHost)
    : m_brainHost(brainHost)
    , m_brain(brainHost.brain())
{
    // The host is the context object, since this class is no QObject; the connection therefore
    // does not end with this object, and the captured `this` is valid only until the destructor
    // disconnects.
    m_brainChanged = QObject::connect(&brainHost, &BrainHost::brainChanged, &brainHost, [this] {
        std::lock_guard lock(m_mutex);
        m_brain = m_brainHost.brain();
    });
}

BrainMeshSettings::~BrainMeshSettings()
{
    QObject::disconnect(m_brainChanged);
}

std::shared_ptr<brain::Brain> BrainMeshSettings::brain() const
{
    // Locked only for the copy; the node is then used without the mutex, so slow work there does
    // not hold up a swap.
    std::lock_guard lock(m_mutex);
    return m_brain;
}

BrainMeshSettings::Status BrainMeshSettings::status() const
{
    auto current = brain();
    auto* node = nodeOf(current);
    if (!node)
        return Status::stopped;
    switch (node->status().kind) {
    case mesh::MeshRuntime::Status::Kind::running:
        return Status::running;
    case mesh::MeshRuntime::Status::Kind::starting:
        return Status::starting;
    case mesh::MeshRuntime::Status::Kind::error:
        return Status::error;
    default:
        return Status::stopped;
    }
}

void BrainMeshSettings::start(std::function<void()> done)
{
    // The runtime's own gate ("kiv.mesh.runtimeEnabled") decides whether
    // anything starts; a brain that is not running starts nothing.
    if (auto current = brain())
        if (auto* mesh = current->hostedServices().mesh)
            mesh->start();
    done();
}

// As the gateway's stop route does: the node ends its loops and channels and
// stays stopped until the next start.
void BrainMeshSettings::stop(std::function<void()> done)
{
    auto current = brain();
    if (auto* node = nodeOf(current))
        node->stop();
    done();
}

// What the node could not remove is named by the destroyer's own check of
// the keychain and the mesh folder.
void BrainMeshSettings::destroyIdentity(std::function<void()> done)
{
    auto current = brain();
    // The result is dropped, so `done` says only that the attempt ended, not that the identity is
    // gone.
    if (auto* node = nodeOf(current))
        (void)node->destroyIdentity();
    done();
}

void BrainMeshSettings::mintInvite(std::string label, std::vector<std::string> relayEndpoints, std::chrono::seconds lifetime,
    std::function<void(MintAnswer)> done)
{
    auto current = brain();
    auto* node = nodeOf(current);
    if (!node || node->identity().nodeID().empty()) {
        done(std::unexpected(Error { "" }));
        return;
    }
    // The lifetime goes over as plain seconds: 15 minutes arrive as 900.0.
    auto minted = node->identity().mintInvite(label, std::move(relayEndpoints), static_cast<double>(lifetime.count()));
    if (!minted) {
        done(std::unexpected(Error { std::string(mesh::InviteCodec::message(minted.error())) }));
        return;
    }
    done(MintedInvite { mesh::InviteCodec::encode(*minted), minted->payload.nodeID, static_cast<std::int64_t>(minted->payload.expiresAtEpoch) });
}

std::expected<settings::InvitePreview, settings::InviteCodeError> BrainMeshSettings::decodeAndVerify(std::string_view text,
    std::chrono::system_clock::time_point now) const
{
    auto current = brain();
    auto* node = nodeOf(current);
    if (!node)
        return std::unexpected(settings::InviteCodeError::other);
    auto code = mesh::InviteCodec::decode(text);
    if (!code)
        return std::unexpected(settingsError(code.error()));
    // Time is passed as seconds since the Unix epoch with their fraction. The consumed invites go
    // in too, so one used before can be refused here.
    auto payload = mesh::InviteCodec::verify(*code, node->consumedInvites(), std::chrono::duration<double>(now.time_since_epoch()).count());
    if (!payload)
        return std::unexpected(settingsError(payload.error()));
    // Compared only after verification, when the node id is backed by the signature; an own invite
    // that fails verification is reported with that failure and not as ownInvite.
    if (payload->nodeID == node->identity().nodeID())
        return std::unexpected(settings::InviteCodeError::ownInvite);
    return settings::InvitePreview { payload->nodeID, payload->label, payload->keyAgreementPublicKeyHex, payload->relayEndpoints,
        payload->expiresAtEpoch, payload->invitationID };
}

bool BrainMeshSettings::isConsumed(const std::string& invitationID, const std::string& signerNodeID) const
{
    auto current = brain();
    auto* node = nodeOf(current);
    // Without a node this is false too, so false does not prove that the invite is unused.
    return node && node->consumedInvites().has(invitationID, signerNodeID);
}

} // namespace kiv::desktop
