#pragma once

#include "KivBase/Error.h"
#include "KivConfig/CloudProvider.h"

#include <map>
#include <string>
#include <string_view>

namespace kiv::keychain {
class Keychain;
}

namespace kiv::config {

// The user's cloud provider API keys: one dictionary from key name
// ("OPENAI_API_KEY") to key text, kept whole in the keychain under the
// service "ai.qavo.Kiv.apikeys".
class KeychainManager {
public:
    static constexpr std::string_view kService = "ai.qavo.Kiv.apikeys";
    static constexpr std::string_view kAccount = "keys";

    explicit KeychainManager(keychain::Keychain& keychain);

    // The stored key of a provider, else the environment variable of the same
    // name; empty when neither holds a non-empty key.
    std::string getAPIKey(CloudProvider provider) const;
    std::string getAPIKey(std::string_view keyName) const;

    // Every stored key. Never fails: an unreadable store answers an empty map.
    std::map<std::string, std::string> getAllAPIKeys() const;
    // The same, but a store that cannot be read, or holds something other
    // than a dictionary, is an error: a writer that merges into what it reads
    // must not take such a store for an empty one and overwrite it.
    Expected<std::map<std::string, std::string>> readAllAPIKeys() const;

    // Replaces the stored dictionary with `keys`.
    Expected<void> setAllAPIKeys(const std::map<std::string, std::string>& keys);

private:
    keychain::Keychain& m_keychain;
};

} // namespace kiv::config
