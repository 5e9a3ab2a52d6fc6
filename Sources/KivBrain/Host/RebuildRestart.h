#pragma once

#include "KivBase/Error.h"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::brain {

// The developer's rebuild-and-restart: writes a script that rebuilds the
// program from a source tree and, only when the build changed the
// executable, ends the running program (by its own pid, nothing else) and
// starts the new build. The script runs detached, so the trigger returns at
// once and the build outlives the program it replaces. Script and logs live
// in a private folder (mode 0700, files 0600) of the user's own.
class RebuildRestart {
public:
    // Starts the script; the default puts it in the background under nohup,
    // its output in the launcher log.
    using ScriptLauncher = std::function<Expected<void>(const std::filesystem::path& script, const std::filesystem::path& launcherLog)>;

    static constexpr int defaultSettleSeconds = 2;
    // How long the script waits for the old program to end before starting the new one.
    static constexpr int exitWaitTenths = 100;
    static constexpr std::string_view folderName = "kiv-rebuild";
    static constexpr std::string_view launcherLogName = "kiv-rebuild-launcher.log";
    static constexpr std::string_view buildLogName = "kiv-rebuild.log";
    static constexpr std::string_view runLogName = "kiv-run.log";

    struct Options {
        // Made (0700) on the first trigger; must belong to this user.
        std::filesystem::path privateDirectory;
        // Run in the work directory.
        std::vector<std::string> buildCommand;
        // The executable the build writes; relative paths are taken from the work directory.
        std::string builtExecutable;
        // The only process the script ends.
        pid_t runningPid { 0 };
        // Run once the old program is gone, with the new executable's path
        // appended; empty: the executable itself is started under nohup.
        std::vector<std::string> restartCommand;
        // Lets the route's answer go out before anything happens.
        int settleSeconds { defaultSettleSeconds };
        ScriptLauncher launch;
    };

    // $XDG_RUNTIME_DIR/kiv-rebuild when the variable names a folder, else
    // <data directory>/run/kiv-rebuild.
    static std::filesystem::path privateDirectoryFor(const std::optional<std::string>& runtimeDirectory, const std::string& dataDirectory);

    // The running program's own executable and the CMake build folder that
    // holds it (the nearest parent with a CMakeCache.txt).
    static Options forRunningProgram(std::filesystem::path privateDirectory);

    explicit RebuildRestart(Options options);

    // Failures are console lines only, as nothing is waiting for them.
    void trigger(const std::string& workDirectory) const;

    std::string scriptText(const std::string& workDirectory) const;

    // Creates the folder 0700, or accepts an existing one that is a real
    // folder owned by this user with no access for others.
    static Expected<void> ensurePrivateDirectory(const std::filesystem::path& directory);

    static Expected<void> launchDetached(const std::filesystem::path& script, const std::filesystem::path& launcherLog);

private:
    Options m_options;
};

// Quotes a text as one shell word whose characters the shell never interprets.
std::string shellQuoted(std::string_view text);

} // namespace kiv::brain
