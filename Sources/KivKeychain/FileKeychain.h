#pragma once

#include "KivKeychain/Keychain.h"

#include <ctime>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>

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
    // The secrets a service file held when it was last read, and which file
    // that was: a read that finds the same file unchanged answers from here
    // instead of parsing it again (the gateway's health answer asks for a
    // key on every request). A write, by this keychain or anyone else, puts
    // a new file in place, so the next read reads it.
    struct ReadFile {
        dev_t device { 0 };
        ino_t inode { 0 };
        off_t size { 0 };
        timespec modified {};
        timespec changed {};
        std::map<std::string, std::string, std::less<>> secrets;
    };

    // The secret from the file as read last, when `status` is still that
    // file's; nothing when it has to be read again.
    std::optional<std::optional<std::string>> readBefore(const std::string& path, const struct stat& status, std::string_view account) const;
    void forget(const std::string& path);
    Expected<std::optional<std::string>> readAndKeep(const std::string& path, const struct stat& status, std::string_view account);

    std::string m_folder;
    // Held by every change, from its read to its write.
    std::mutex m_mutex;
    // Readers share it; only a read of a changed file takes it alone.
    mutable std::shared_mutex m_readMutex;
    std::map<std::string, ReadFile, std::less<>> m_read;
};

} // namespace kiv::keychain
