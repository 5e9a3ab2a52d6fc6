#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv::program {

// What a start of the program is asked to do, read from its arguments
// before anything else is loaded.
enum class ProgramMode {
    run, // the desktop, or the brain alone without a display
    migrate, // import the earlier product's memory databases and exit
    help,
    version,
};

// An argument the program does not take, and the sentence that says so.
struct RefusedArgument {
    std::string argument;
    std::string message;
};

using ParsedCommandLine = std::variant<ProgramMode, RefusedArgument>;

// The arguments after the program's name. Qt's own options (-platform,
// -style and the others the toolkit reads, with their values) are left to
// the toolkit; anything else that is not one of ours is refused.
ParsedCommandLine parseCommandLine(const std::vector<std::string_view>& arguments);

// The options and environment variables, as `--help` prints them.
std::string helpText();
// "Kiv " and the version.
std::string versionText();

// What the process exits with when it refuses an argument.
inline constexpr int kUsageExitStatus = 2;

} // namespace kiv::program
