#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::keychain {
class Keychain;
}

namespace kiv::mesh {

// The node's key material as text items of one keychain service, with a
// cache of every value read or stored during this run. The cache belongs to
// one keychain object, so two brains in one process keep two identities.
class MeshKeychain {
public:
    static constexpr std::string_view service = "ai.qavo.mesh.identity";

    explicit MeshKeychain(keychain::Keychain& store);

    // The stored text, or nothing; absence is not cached, so a later call
    // asks the store again.
    std::optional<std::string> get(std::string_view account);
    // The old item goes first, so a failed store leaves none behind.
    bool set(std::string_view value, std::string_view account);
    // True when no item for the account remains.
    bool remove(std::string_view account);

private:
    keychain::Keychain& m_store;
    std::mutex m_mutex;
    std::map<std::string, std::string, std::less<>> m_cache;
};

} // namespace kiv::mesh
