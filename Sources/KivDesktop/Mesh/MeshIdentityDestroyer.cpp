/*
 * Wipes the mesh identity in two passes, first through the runtime and then directly in the
 * keychain and the mesh folder, and reports what is left by looking again afterwards rather than
 * from the deletions' results alone.
 */
#include "KivDesktop/Mesh/MeshIdentityDestroyer.h"

#include "KivBase/KIVLog.h"
#include "KivKeychain/Keychain.h"
#include "KivMesh/MeshIdentity.h"
#include "KivMesh/MeshKeychain.h"
#include "KivMesh/Trust/MeshConsumedInvitesRegistry.h"
#include "KivMesh/Trust/MeshKnownPeersRegistry.h"
#include "KivMesh/Trust/MeshSameOwnerRegistry.h"
#include "KivSettingsCore/MeshRuntimeApi.h"

#include <filesystem>

namespace kiv::desktop {

MeshIdentityDestroyer::MeshIdentityDestroyer(std::shared_ptr<settings::MeshRuntimeApi> runtime, keychain::Keychain& keychain, std::string meshFolder)
    : m_runtime(std::move(runtime))
    , m_keychain(keychain)
    , m_meshFolder(std::move(meshFolder))
{
}

std::vector<std::string> MeshIdentityDestroyer::identityAccounts()
{
    mesh::MeshIdentity::AccountNames names;
    return { names.privateKey, names.publicKey, names.recoveryEnrollments, names.keyAgreementPrivateKey, names.keyAgreementPublicKey };
}

std::vector<std::string> MeshIdentityDestroyer::trustFiles()
{
    return { std::string(mesh::MeshKnownPeersRegistry::fileName), std::string(mesh::MeshConsumedInvitesRegistry::fileName),
        std::string(mesh::MeshSameOwnerRegistry::fileName) };
}

void MeshIdentityDestroyer::destroy(std::function<void(std::vector<std::string>)> done)
{
    // Cleaning waits for the runtime's callback, so that a live node gets to drop its identity
    // first. The callback holds a bare `this`, so the destroyer must live until it has run.
    m_runtime->destroyIdentity([this, done = std::move(done)] { done(removeAll()); });
}

// An item already gone counts as removed; one the keychain refuses, or that
// is still readable afterwards, is named.
std::vector<std::string> MeshIdentityDestroyer::removeAll()
{
    std::vector<std::string> left;
    for (const auto& account : identityAccounts()) {
        auto removed = m_keychain.remove(mesh::MeshKeychain::service, account);
        auto stillThere = m_keychain.get(mesh::MeshKeychain::service, account);
        // Reading back must succeed and find nothing: a refused removal, a failed read or a value
        // still there each put the account on the list.
        if (!removed || !stillThere || stillThere->has_value()) {
            base::KIVLog::warn("the mesh identity item " + account + " could not be removed"
                    + (removed ? std::string() : ": " + removed.error().message),
                "World");
            left.push_back(account);
        }
    }
    for (const auto& name : trustFiles()) {
        auto path = std::filesystem::path(m_meshFolder) / name;
        std::error_code error;
        // The error_code form reports failure without throwing, and a file that was already absent
        // is no error; the check below alone decides what is reported.
        std::filesystem::remove(path, error);
        if (std::filesystem::exists(path)) {
            base::KIVLog::warn("the mesh trust file " + path.string() + " could not be removed: " + error.message(), "World");
            left.push_back(name);
        }
    }
    return left;
}

} // namespace kiv::desktop
