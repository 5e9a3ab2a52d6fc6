#pragma once

#include "KivBase/Error.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::keychain {

// A store of secrets, each found by a service name and an account name.
// Implementations never put a secret into a log line or an error message.
class Keychain {
public:
    virtual ~Keychain() = default;

    // The secret, or nothing when none is stored under that name.
    virtual Expected<std::optional<std::string>> get(std::string_view service, std::string_view account) = 0;
    virtual Expected<void> set(std::string_view service, std::string_view account, std::string_view secret) = 0;
    // Removing a secret that is not there is success.
    virtual Expected<void> remove(std::string_view service, std::string_view account) = 0;

    // The process-wide store: the Secret Service when the session bus offers
    // one, backed by the file store under <dataDir>/keychain so that a failing
    // Secret Service loses no key; the file store alone otherwise.
    static Keychain& system();

    // The same arrangement with its file store under <dataDirectory>/keychain;
    // the composition root makes one per data folder.
    static std::unique_ptr<Keychain> forDataDirectory(const std::string& dataDirectory);
};

} // namespace kiv::keychain
