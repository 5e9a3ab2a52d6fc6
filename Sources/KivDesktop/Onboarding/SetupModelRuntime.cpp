/*
 * Finds the model's executables in one folder, checking on each lookup that the file is regular
 * and executable.
 */
#include "KivOnboarding/SetupModelRuntime.h"

#include "KivBase/KIVLog.h"

#include <filesystem>
#include <unistd.h>

namespace kiv::onboarding {

namespace fs = std::filesystem;

SetupModelRuntime::SetupModelRuntime(std::string binDirectory)
    : m_binDirectory(std::move(binDirectory))
{
}

std::string SetupModelRuntime::installedBinDirectory()
{
    std::error_code error;
    auto program = fs::read_symlink("/proc/self/exe", error);
    // An empty result is what executable treats as having no folder.
    if (error)
        return {};
    return (program.parent_path().parent_path() / "lib" / "kiv" / "setup-brain" / "x86_64").string();
}

std::optional<std::string> SetupModelRuntime::executable(std::string_view name) const
{
    if (!m_binDirectory.empty()) {
        auto path = (fs::path(m_binDirectory) / name).string();
        std::error_code error;
        if (fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0)
            return path;
    }
    // exchange returns the previous value, so even with several threads just the first failed
    // lookup logs.
    if (!m_saidMissing.exchange(true))
        base::KIVLog::warn(kNotInstalledLine, "SetupBrain");
    return std::nullopt;
}

} // namespace kiv::onboarding
