#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kiv::shell {

// What one git run left: standard output, standard error and the exit code.
struct GitRunResult {
    std::string output;
    std::string error;
    int exitCode { 0 };
    // Bytes of standard output past the run's cap, which were dropped.
    std::size_t outputDropped { 0 };
};

// Runs git, found on the program's search path, in `workingDirectory`. The
// repository may be anyone's, so git reads no system-wide or user
// configuration, never prompts, reaches no other repository, and gets the
// program's environment without its secrets; and every setting of the
// repository's own that names a program (file-system monitor, hooks, pager,
// filters, diff and merge drivers, text conversion, ssh and proxy commands,
// credential helpers, signing programs, aliases) is blanked for the run, the
// drivers by the names the repository's configuration gives them.
GitRunResult runGit(const std::string& workingDirectory, std::vector<std::string> arguments, int timeoutSeconds);

} // namespace kiv::shell
