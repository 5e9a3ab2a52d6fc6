/*
 * Renames a file within its own folder to a time-stamped name, trying numbered suffixes until one
 * is free, and returns the new path or an error.
 */
#include "KivAutonomy/Research/UndecodableFile.h"

#include "KivBase/Files.h"

#include <algorithm>
#include <cstdio>

namespace kiv::autonomy::research {

namespace {

constexpr int kMaxNameAttempts = 100;

std::string compactStamp(time::TimePoint now)
{
    auto stamp = time::iso8601(now);
    std::erase(stamp, '-');
    std::erase(stamp, ':');
    return stamp;
}

} // namespace

Expected<std::string> setAsideUndecodable(const std::string& path, time::TimePoint now)
{
    const std::string base = path + ".corrupt-" + compactStamp(now);
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        // The first try has no suffix; later ones run from "-1" to "-99".
        std::string target = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        // On POSIX a rename replaces an existing target, so a taken name is skipped to keep the
        // earlier file.
        if (base::fileExists(target))
            continue;
        if (std::rename(path.c_str(), target.c_str()) != 0)
            return std::unexpected(systemError("rename", path));
        return target;
    }
    return fail("no free name to set " + path + " aside under; remove old " + base + "* files");
}

} // namespace kiv::autonomy::research
