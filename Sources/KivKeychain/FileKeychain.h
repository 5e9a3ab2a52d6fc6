#pragma once

#include "KivKeychain/Keychain.h"

#include <mutex>
#include <string>

namespace kiv::keychain {

// Secrets kept in files: one JSON file per service (account -> secret) in
// <dataDir>/keychain, the folder mode 0700 and each file mode 0600, every
// change written atomically. Service names are encoded into file names so no
// service can reach outside the folder.
class FileKeychain final : public Keychain {
public:
    // Uses <dataDirectory>/keychain.
    explicit FileKeychain(std::string dataDirectory);

    Expected<std::optional<std::string>> get(std::string_view service, std::string_view account) override;
    Expected<void> set(std::string_view service, std::string_view account, std::string_view secret) override;
    Expected<void> remove(std::string_view service, std::string_view account) override;

    const std::string& folder() const { return m_folder; }
    // The file that holds a service's secrets.
    std::string filePathForService(std::string_view service) const;

private:
    std::string m_folder;
    std::mutex m_mutex;
};

} // namespace kiv::keychain
