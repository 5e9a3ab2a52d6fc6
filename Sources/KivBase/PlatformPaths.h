#pragma once

#include <string>

namespace kiv::base {

// The program's per-user locations. Every value is computed afresh, so a
// change of KIV_DATA_DIR or XDG_DATA_HOME takes effect at once.
struct PlatformPaths {
    static std::string homeDirectory();
    // <XDG data home>/ai.qavo.Kiv, or $KIV_DATA_DIR when set.
    static std::string dataDir();
    static std::string usageDir();
    static std::string tasksFile();
    static std::string workflowsFile();
    static std::string webhooksFile();
    static std::string schedulesFile();

    // Creates the usage directory and its parents. A failure is reported on
    // standard error only; callers carry on.
    static void ensureDirectories();
};

} // namespace kiv::base
