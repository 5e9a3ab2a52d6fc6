#pragma once

#include "KivBase/Json.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::brain {

// What health says of the copies that keep the person's data: each of the
// stores' backup folders (`folders`, as "backups/memory") that cannot be
// made or written, each backup folder under "<data>/backups" whose last
// backup failed, until one succeeds, a kept-turns file that could not be
// read, and a conversation file that was set aside, each {"file", "state",
// "error", "fix"} with the folders as they lie in the data folder.
json::Value backupNotices(const std::string& dataDirectory, const std::vector<std::string>& folders = {});

// The same, read from the folders at most once a second: health is asked
// far more often than a backup fails.
class BackupNoticeReader {
public:
    static constexpr std::chrono::seconds kRereadAfter { 1 };

    explicit BackupNoticeReader(std::string dataDirectory, std::function<std::vector<std::string>()> folders = {});
    json::Value current();

private:
    std::string m_dataDirectory;
    std::function<std::vector<std::string>()> m_folders;
    std::mutex m_mutex;
    std::optional<std::chrono::steady_clock::time_point> m_readAt;
    json::Value m_notices;
};

} // namespace kiv::brain
