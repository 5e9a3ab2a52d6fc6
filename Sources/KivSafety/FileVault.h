#pragma once

#include "KivBase/Time.h"

#include "KivBase/NlohmannJson.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kiv::safety {

// Keeps files for a short time behind expiring download tokens. Entries live
// in memory only; their files are removed when they expire, when the vault
// shuts down and, as leftovers, when a vault starts. A file is reached only
// through its entry's id; no path from a request reaches the file system.
class FileVault {
public:
    struct Configuration {
        std::string vaultDirectory {};
        std::string saltPath {};
        std::string secretSeed {}; // the token key is derived from it
        std::int64_t maxFileSize { 104'857'600 };
        std::int64_t maxVaultSize { 1'073'741'824 };
        double defaultExpiration { 3600 }; // seconds
        double cleanupInterval { 300 }; // seconds
    };

    enum class LogLevel { info, warn, error };
    using LogFunction = std::function<void(LogLevel level, const std::string& message)>;
    using Clock = std::function<time::TimePoint()>;

    struct VaultEntry {
        std::string id {}; // upper-case UUID text
        std::string originalName {}; // sanitised
        std::string storagePath {};
        std::string mimeType {};
        std::int64_t sizeBytes { 0 };
        time::TimePoint createdAt {};
        time::TimePoint expiresAt {};
        std::string accessToken {}; // 64 lower-case hexadecimal digits
        friend bool operator==(const VaultEntry&, const VaultEntry&) = default;
    };

    // Touches nothing on disk.
    FileVault(Configuration configuration, LogFunction log = {}, Clock now = [] { return time::Clock::now(); });
    // Stops the clean-up thread.
    ~FileVault();
    FileVault(const FileVault&) = delete;
    FileVault& operator=(const FileVault&) = delete;

    // Prepares the folder (0700), removes leftovers, starts periodic clean-up.
    void initialize();
    // Stops periodic clean-up and runs one clean-up.
    void shutdown();

    std::optional<VaultEntry> store(std::string_view data, std::string_view originalName, std::string_view mimeType,
        std::optional<double> expiresIn = std::nullopt);
    std::optional<VaultEntry> storeFile(const std::string& sourceFilePath, std::string_view originalName,
        std::string_view mimeType, std::optional<double> expiresIn = std::nullopt);
    std::optional<std::pair<std::string, VaultEntry>> retrieve(const std::string& id, std::string_view token);
    static std::string downloadURL(const VaultEntry& entry, std::string_view baseURL);
    void cleanup();
    std::map<std::string, std::int64_t> stats();
    std::optional<VaultEntry> entry(const std::string& id);

    static std::string mimeType(std::string_view fileName);

private:
    void log(LogLevel level, const std::string& message) const;
    void cleanupLocked();
    void removeEntryLocked(const std::string& id);
    std::optional<std::string> tokenKeyLocked();
    std::optional<std::string> accessTokenLocked(const std::string& id, time::TimePoint expiresAt);
    void runCleanupLoop(std::stop_token stop);
    void stopCleanupLoop();

    const Configuration m_configuration;
    const LogFunction m_log;
    const Clock m_now;
    std::mutex m_mutex;
    std::map<std::string, VaultEntry> m_entries;
    std::int64_t m_totalBytes { 0 };
    std::optional<std::string> m_cachedSecret;
    std::condition_variable_any m_wake;
    std::jthread m_cleanupThread;
};

void to_json(nlohmann::json& json, const FileVault::VaultEntry& entry);

} // namespace kiv::safety
