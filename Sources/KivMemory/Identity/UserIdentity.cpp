/*
 * Summarises the in-memory identity maps as JSON and fixes the path of the users database; both
 * maps are read under one lock, so the totals and the platform counts agree.
 */
#include "KivMemory/Identity/UserIdentity.h"

#include "KivBase/Files.h"

namespace kiv::memory {

UserIdentity::UserIdentity(const std::string& dataDirectory)
{
    (void)base::createDirectories(dataDirectory + "/memory", 0700);
    m_dbPath = dataDirectory + "/memory/users.db";
}

json::Value UserIdentity::stats()
{
    std::lock_guard lock(m_mutex);
    json::Value platforms = json::Value::object();
    for (const auto& [key, userId] : m_platformLookup) {
        // Only the part before the first colon counts: "web:42:7" adds one to "web".
        auto platform = key.substr(0, key.find(':'));
        platforms[platform] = platforms.value(platform, 0) + 1;
    }
    return {
        { "total_users", m_userCache.size() },
        { "total_platform_ids", m_platformLookup.size() },
        { "platforms", platforms },
    };
}

} // namespace kiv::memory
