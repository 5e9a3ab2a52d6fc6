/*
 * Builds the paths of the program's data files from the data directory, which is asked for again
 * on each call, so no path is stored here. With a data directory of /d, the tasks file is
 * /d/tasks.json. The path methods create nothing.
 */
#include "KivBase/PlatformPaths.h"

#include "KivBase/KIVLog.h"

#include "KivBase/Environment.h"
#include "KivBase/Files.h"

#include <cstdio>

namespace kiv::base {

std::string PlatformPaths::homeDirectory() { return kiv::base::homeDirectory(); }

std::string PlatformPaths::dataDir() { return kiv::base::kivDataDirectory(); }

std::string PlatformPaths::usageDir() { return dataDir() + "/usage"; }

std::string PlatformPaths::tasksFile() { return dataDir() + "/tasks.json"; }

std::string PlatformPaths::workflowsFile() { return dataDir() + "/workflows.json"; }

std::string PlatformPaths::webhooksFile() { return dataDir() + "/webhooks.json"; }

std::string PlatformPaths::schedulesFile() { return dataDir() + "/schedules.json"; }

void PlatformPaths::ensureDirectories()
{
    auto directory = usageDir();
    auto created = kiv::base::createDirectories(directory);
    // The failure is logged but not returned, so a caller cannot take the directory's existence
    // for granted.
    if (!created) {
        KIVLog::warn("Failed to create directory " + directory + ": " + created.error().message, "Paths");
    }
}

} // namespace kiv::base
