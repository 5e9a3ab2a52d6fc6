#include "KivShell/GitRun.h"

#include "KivShell/AsyncProcess.h"
#include "KivShell/ShellTools.h"

#include <array>
#include <string_view>

namespace kiv::shell {

namespace {

constexpr std::size_t kGitOutputCap = 1024 * 1024;

// Every setting through which a repository's own configuration could name a
// program for these runs to start; the command line wins over the repository.
constexpr std::array<std::string_view, 9> kSafetyArguments {
    "--no-pager", "-c", "core.fsmonitor=", "-c", "core.hooksPath=/dev/null", "-c", "diff.external=", "-c", "core.pager=cat",
};
// A diff driver's command or text conversion program is named by the
// repository's attributes and configuration alike.
constexpr std::array<std::string_view, 2> kDiffSafetyArguments { "--no-ext-diff", "--no-textconv" };

Environment gitEnvironment()
{
    auto environment = ShellTools::commandEnvironment();
    // Moved in whole: g++ 12 at -O3 reports a false overlap (-Wrestrict)
    // when a literal is assigned over the map's fresh string.
    environment.insert_or_assign("GIT_CONFIG_NOSYSTEM", std::string(1, '1'));
    environment.insert_or_assign("GIT_TERMINAL_PROMPT", std::string(1, '0'));
    return environment;
}

} // namespace

GitRunResult runGit(const std::string& workingDirectory, std::vector<std::string> arguments, int timeoutSeconds)
{
    std::vector<std::string> words(kSafetyArguments.begin(), kSafetyArguments.end());
    bool diff = !arguments.empty() && arguments.front() == "diff";
    auto subcommandEnd = arguments.begin() + (diff ? 1 : 0);
    words.insert(words.end(), arguments.begin(), subcommandEnd);
    if (diff)
        words.insert(words.end(), kDiffSafetyArguments.begin(), kDiffSafetyArguments.end());
    words.insert(words.end(), subcommandEnd, arguments.end());

    auto output = AsyncProcess::runCommand("git",
        { .args = std::move(words), .cwd = workingDirectory, .env = gitEnvironment(), .timeout = timeoutSeconds, .maxOutput = kGitOutputCap });
    return { std::move(output.stdout), std::move(output.stderr), output.exitCode };
}

} // namespace kiv::shell
