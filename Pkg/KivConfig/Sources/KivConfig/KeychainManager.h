#pragma once

#include "KivBase/Error.h"
#include "KivConfig/CloudProvider.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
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
    // Where the Models app keeps the keys a person pastes.
    static constexpr std::string_view kStoredKeysPlace = "Models \u2192 Cloud API Keys";

    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // How long hasAPIKey trusts what it read while nothing was written here.
    static constexpr std::chrono::seconds kOutsideWriteDelay { 1 };

    // `clock` (steady_clock::now when empty) times the re-reads of hasAPIKey.
    explicit KeychainManager(keychain::Keychain& keychain, Clock clock = {});

    // The stored key of a provider, else the environment variable of the same
    // name; empty when neither holds a non-empty key.
    std::string getAPIKey(CloudProvider provider) const;
    std::string getAPIKey(std::string_view keyName) const;
    // Where getAPIKey's key of that name comes from, in the words a service's
    // refusal names so a person knows what to change: the Models app's
    // stored keys, else the environment variable of that name.
    std::string keyPlace(std::string_view keyName) const;

    // Whether getAPIKey would answer a key, without reading the store on
    // every call (the health answer asks on every request): what a thread
    // read last stands until a write through this manager, or for at most
    // kOutsideWriteDelay, so a key written by anyone else shows that late.
    bool hasAPIKey(std::string_view keyName) const;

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
    Clock m_clock;
    // Tells one manager's remembered answers from another's.
    const uint64_t m_identity;
    // Writes made through this manager; a remembered answer names the count
    // it was read at.
    std::atomic<uint64_t> m_writes { 0 };
};

} // namespace kiv::config
