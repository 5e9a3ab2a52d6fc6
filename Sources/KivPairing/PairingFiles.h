#pragma once

#include "KivPairing/KeychainSealedStore.h"
#include "KivPairing/PairingLog.h"
#include "KivPairing/PairingRecords.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::pairing {

// The sealed files of the pairing folder: the paired devices, the linked
// account and the owner binding. Reads never fail (absent or unreadable is
// empty); writes report nothing, as the manager keeps the truth in memory.
class PairingFiles {
public:
    static constexpr std::string_view devicesFileName = "paired_devices.json";
    static constexpr std::string_view accountFileName = "user_account.json";
    static constexpr std::string_view ownerFileName = "owner.json";

    // Creates the folder (0700) when it is missing.
    PairingFiles(std::string directory, KeychainSealedStore& sealed, PairingLog log, std::function<TimePoint()> now);

    // Row by row: a device that does not decode is skipped with a log line.
    // A file that exists but cannot be opened, or of which nothing decodes, is
    // first copied aside as "<file>.corrupt-<time>" so the next save cannot
    // lose what it held.
    std::vector<PairedDevice> loadDevices();
    void saveDevices(const std::vector<PairedDevice>& devices);
    std::optional<UserAccount> loadAccount();
    void saveAccount(const UserAccount& account);
    void clearAccount();

    // The Apple user id bound as this machine's owner.
    std::optional<std::string> ownerAppleUserID();
    void setOwner(const std::string& appleUserID);
    void clearOwner();

    std::string devicesPath() const { return m_directory + "/" + std::string(devicesFileName); }
    std::string accountPath() const { return m_directory + "/" + std::string(accountFileName); }
    std::string ownerPath() const { return m_directory + "/" + std::string(ownerFileName); }
    const std::string& directory() const { return m_directory; }

private:
    void keepUnreadableCopy(const std::string& path);

    std::string m_directory;
    KeychainSealedStore& m_sealed;
    PairingLog m_log;
    std::function<TimePoint()> m_now;
    // The set-aside copy is made once per run, before the first write.
    std::mutex m_mutex;
    bool m_devicesSetAside { false };
};

} // namespace kiv::pairing
