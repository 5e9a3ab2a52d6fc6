#pragma once

#include <string>
#include <vector>

namespace kiv::shell {

// What one git run left: standard output, standard error and the exit code.
struct GitRunResult {
    std::string output;
    std::string error;
    int exitCode { 0 };
};

// Runs git, found on the program's search path, in `workingDirectory`. The
// repository may be anyone's, so git is kept from running programs its own
// configuration names (file-system monitor, hooks, external diff and text
// conversion programs, pager), reads no system-wide configuration, never
// prompts, and gets the program's environment without its secrets.
GitRunResult runGit(const std::string& workingDirectory, std::vector<std::string> arguments, int timeoutSeconds);

} // namespace kiv::shell
