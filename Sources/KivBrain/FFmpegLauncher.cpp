#include "KivBrain/FFmpegLauncher.h"

#include "KivBase/Environment.h"
#include "KivProcess/Executable.h"
#include "KivProcess/ChildProcess.h"
#include "KivText/Text.h"

#include <filesystem>
#include <unistd.h>

namespace kiv::brain {

FFmpegLauncher::Environment FFmpegLauncher::Environment::read()
{
    auto named = base::shellVariable();
    if (!named)
        named = base::accountLoginShell();
    // A login shell that cannot start would make ffmpeg seem missing.
    std::vector<std::string_view> shells;
    if (named)
        shells.push_back(*named);
    shells.push_back(defaultShell);
    return { base::environmentValue("KIV_FFMPEG_BIN"), process::firstShellThatStarts(shells) };
}

FFmpegLauncher::FFmpegLauncher(Environment environment)
    : m_environment(std::move(environment))
{
}

std::optional<std::string> FFmpegLauncher::resolveBinary() const
{
    if (m_environment.override && process::isExecutableFile(*m_environment.override))
        return m_environment.override;
    {
        std::lock_guard lock(m_mutex);
        if (m_found && process::isExecutableFile(*m_found))
            return m_found;
    }
    // The shell runs unlocked; two callers missing at once may both look.
    auto found = whichFFmpeg();
    std::lock_guard lock(m_mutex);
    m_found = found;
    return found;
}

std::optional<std::string> FFmpegLauncher::whichFFmpeg() const
{
    process::SpawnOptions spawn;
    spawn.program = m_environment.shell.value_or(std::string(defaultShell));
    spawn.arguments = { "-l", "-c", "command -v ffmpeg" };
    spawn.error = process::OutputMode::Null;
    process::RunOptions run;
    run.timeout = lookupTimeout;
    auto result = process::run(spawn, run);
    if (!result || !result->status.success())
        return std::nullopt;
    auto path = text::trimmedWhitespace(text::validUtf8(result->standardOutput));
    // A file of a program's mode that cannot start is no ffmpeg.
    if (!process::programStarts(path, { "-hide_banner", "-version" }))
        return std::nullopt;
    return path;
}

} // namespace kiv::brain
