#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv::keychain {
class Keychain;
}
namespace kiv::settings {
class MeshRuntimeApi;
}

namespace kiv::desktop {

// The mesh's emergency destroy: the runtime stops and drops the identity and
// trust it holds, then the node identity's five key items go from the
// keychain, in order, and the trust registries' files from the mesh folder.
// Nothing is assumed: the answer names every item and file that is still
// there. Main thread.
class MeshIdentityDestroyer {
public:
    MeshIdentityDestroyer(std::shared_ptr<settings::MeshRuntimeApi> runtime, keychain::Keychain& keychain, std::string meshFolder);

    // The key items in the order they are deleted.
    static std::vector<std::string> identityAccounts();
    static std::vector<std::string> trustFiles();

    // `done` gets what remains: empty when everything went.
    void destroy(std::function<void(std::vector<std::string>)> done);

private:
    std::vector<std::string> removeAll();

    std::shared_ptr<settings::MeshRuntimeApi> m_runtime;
    keychain::Keychain& m_keychain;
    std::string m_meshFolder;
};

} // namespace kiv::desktop
