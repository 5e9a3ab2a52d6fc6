#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::onboarding {

// Where the llama.cpp executables of the setup model are: a folder the
// program is told (KIV_SETUP_BRAIN_BIN_DIR), else the one installed beside
// the program. Debian ships no llama.cpp, so the folder is often missing;
// that is said once in the log, and every caller then gets nothing.
class SetupModelRuntime {
public:
    static constexpr std::string_view kCompletionName = "llama-completion";
    static constexpr std::string_view kServerName = "llama-server";
    static constexpr std::string_view kNotInstalledLine = "setup model runtime not installed";

    explicit SetupModelRuntime(std::string binDirectory);

    // <directory of the running program>/../lib/kiv/setup-brain/x86_64.
    static std::string installedBinDirectory();

    const std::string& binDirectory() const { return m_binDirectory; }
    // The executable file of that name in the folder, looked up afresh.
    std::optional<std::string> completionPath() const { return executable(kCompletionName); }
    std::optional<std::string> serverPath() const { return executable(kServerName); }

private:
    std::optional<std::string> executable(std::string_view name) const;

    std::string m_binDirectory;
    mutable std::atomic<bool> m_saidMissing { false };
};

} // namespace kiv::onboarding
