#pragma once

#include "KivBase/Json.h"
#include "KivBase/Time.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::memory {

// The registry of the people who talk to the system across platforms, kept
// in memory only: the database path is computed but never opened.
class UserIdentity {
public:
    struct PlatformID {
        std::string platform;
        std::string platformUserID;
        std::optional<std::string> username;
    };

    struct User {
        std::string id;
        std::vector<PlatformID> platformIDs;
        std::string displayName;
        time::TimePoint firstSeen {};
        time::TimePoint lastSeen {};
    };

    // Creates the `memory` folder under `dataDirectory` (the program's data
    // directory when empty); a failure is ignored.
    explicit UserIdentity(const std::string& dataDirectory);

    const std::string& dbPath() const { return m_dbPath; }
    // "total_users", "total_platform_ids" and "platforms" (platform -> count).
    json::Value stats();

private:
    std::mutex m_mutex;
    std::string m_dbPath;
    // "platform:account" -> canonical user id
    std::map<std::string, std::string> m_platformLookup;
    std::map<std::string, User> m_userCache;
};

} // namespace kiv::memory
