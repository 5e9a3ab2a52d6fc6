#include "KivBrain/Host/RebuildRestart.h"

#include "KivBase/Files.h"
#include "KivBase/Uuid.h"
#include "KivBrain/BrainFiles.h"
#include "KivBrain/Host/ConsoleLine.h"
#include "KivProcess/ChildProcess.h"

#include <fmt/format.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kiv::brain {

namespace {

constexpr mode_t kScriptMode = 0700;
constexpr mode_t kOthersAccess = 0077;

std::string shellWords(const std::vector<std::string>& words)
{
    std::string joined;
    for (const auto& word : words) {
        if (!joined.empty())
            joined += ' ';
        joined += shellQuoted(word);
    }
    return joined;
}

std::optional<std::filesystem::path> cmakeBuildFolderAbove(const std::filesystem::path& executable)
{
    std::error_code error;
    for (auto folder = executable.parent_path(); !folder.empty() && folder != folder.root_path(); folder = folder.parent_path()) {
        if (std::filesystem::exists(folder / "CMakeCache.txt", error))
            return folder;
    }
    return std::nullopt;
}

} // namespace

std::string shellQuoted(std::string_view text)
{
    std::string quoted = "'";
    for (char character : text) {
        if (character == '\'')
            quoted += "'\\''";
        else
            quoted += character;
    }
    quoted += '\'';
    return quoted;
}

std::filesystem::path RebuildRestart::privateDirectoryFor(const std::optional<std::string>& runtimeDirectory, const std::string& dataDirectory)
{
    std::error_code error;
    if (runtimeDirectory && !runtimeDirectory->empty() && std::filesystem::is_directory(*runtimeDirectory, error))
        return std::filesystem::path(*runtimeDirectory) / folderName;
    return std::filesystem::path(dataDirectory) / "run" / folderName;
}

RebuildRestart::Options RebuildRestart::forRunningProgram(std::filesystem::path privateDirectory)
{
    Options options;
    options.privateDirectory = std::move(privateDirectory);
    options.runningPid = ::getpid();
    std::error_code error;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    options.builtExecutable = executable.string();
    auto buildFolder = cmakeBuildFolderAbove(executable).value_or(std::filesystem::path("build"));
    options.buildCommand = { "cmake", "--build", buildFolder.string(), "--target", executable.filename().string() };
    options.launch = launchDetached;
    return options;
}

RebuildRestart::RebuildRestart(Options options)
    : m_options(std::move(options))
{
    if (!m_options.launch)
        m_options.launch = launchDetached;
}

Expected<void> RebuildRestart::ensurePrivateDirectory(const std::filesystem::path& directory)
{
    KIV_TRY(base::createDirectories(directory.parent_path().string()));
    if (::mkdir(directory.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST)
        return fail(fmt::format("cannot create {}: {}", directory.string(), std::strerror(errno)));
    struct stat status {};
    if (::lstat(directory.c_str(), &status) != 0)
        return fail(fmt::format("cannot inspect {}: {}", directory.string(), std::strerror(errno)));
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::getuid() || (status.st_mode & kOthersAccess) != 0)
        return fail(fmt::format("{} is not a private folder of this user; remove it and try again", directory.string()));
    return {};
}

std::string RebuildRestart::scriptText(const std::string& workDirectory) const
{
    const auto folder = m_options.privateDirectory;
    const auto buildLog = shellQuoted((folder / buildLogName).string());
    const auto runLog = shellQuoted((folder / runLogName).string());
    std::string restart = m_options.restartCommand.empty()
        ? fmt::format("nohup \"$BIN\" > {} 2>&1 < /dev/null &", runLog)
        : fmt::format("{} \"$BIN\"", shellWords(m_options.restartCommand));
    // The body is one function, read whole before it runs, so the script can
    // remove its own file at once.
    return fmt::format(R"(#!/bin/bash
umask 077
main() {{
  rm -f -- "$0"
  sleep {settle}
  cd -- {workdir} || exit 1
  BIN={binary}
  PID={pid}
  PRE=$(stat -c %y -- "$BIN" 2>/dev/null || echo 0)
  {build} > {log} 2>&1
  RC=$?
  if [ "$RC" -ne 0 ]; then
    echo "[kiv-rebuild] build failed rc=$RC — leaving running Kiv alive" >> {log}
    exit 0
  fi
  POST=$(stat -c %y -- "$BIN" 2>/dev/null || echo 0)
  if [ "$PRE" = "$POST" ]; then
    echo "[kiv-rebuild] no binary change — skipping restart" >> {log}
    exit 0
  fi
  echo "[kiv-rebuild] binary changed — restarting" >> {log}
  kill -TERM "$PID" 2>/dev/null
  for _ in $(seq 1 {waits}); do
    kill -0 "$PID" 2>/dev/null || break
    sleep 0.1
  done
  {restart}
}}
main "$@"
exit
)",
        fmt::arg("settle", m_options.settleSeconds), fmt::arg("workdir", shellQuoted(workDirectory)),
        fmt::arg("binary", shellQuoted(m_options.builtExecutable)), fmt::arg("pid", m_options.runningPid),
        fmt::arg("build", shellWords(m_options.buildCommand)), fmt::arg("log", buildLog), fmt::arg("waits", exitWaitTenths),
        fmt::arg("restart", restart));
}

void RebuildRestart::trigger(const std::string& workDirectory) const
{
    auto folder = ensurePrivateDirectory(m_options.privateDirectory);
    if (!folder) {
        consoleLine("[WT-CC] rebuild script write failed: " + folder.error().message);
        return;
    }
    auto script = m_options.privateDirectory / ("kiv-wt-rebuild-" + Uuid::random().text() + ".sh");
    auto written = base::writeFileAtomically(script.string(), scriptText(workDirectory), kScriptMode);
    if (!written) {
        consoleLine("[WT-CC] rebuild script write failed: " + written.error().message);
        return;
    }
    auto launched = m_options.launch(script, m_options.privateDirectory / launcherLogName);
    if (!launched)
        consoleLine("[WT-CC] rebuild spawn failed: " + launched.error().message);
}

Expected<void> RebuildRestart::launchDetached(const std::filesystem::path& script, const std::filesystem::path& launcherLog)
{
    // The paths travel as arguments, never as command text.
    process::SpawnOptions spawn;
    spawn.program = "/bin/bash";
    spawn.arguments = { "-c", "umask 077; nohup \"$1\" > \"$2\" 2>&1 < /dev/null &", "kiv-rebuild", script.string(), launcherLog.string() };
    auto result = KIV_TRY(process::run(spawn));
    if (!result.status.success())
        return fail(fmt::format("bash exited with status {}", result.status.code));
    return {};
}

} // namespace kiv::brain
