// Starts the Kiv program, whose code is the library beside this file
// (KivMain.cpp). It is opened in a scope of its own rather than linked: the
// libraries the program links (Qt, the brain's and the desktop's) then stay
// out of the global list that every library opened later searches for each
// of its symbols first. The GL driver and LLVM, which the first window opens
// and which look up about ten thousand symbols each, search a handful of
// libraries that way instead of a hundred and fifty, which took tens of
// milliseconds off the first frame. Everything the program opens later
// links what it uses itself (Qt's plugins, the modules loaded on demand).
//
// The command line is read here, before the library is opened: help, the
// version and a refused argument answer at once, and start nothing.

#include "ProgramCommandLine.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kProgramLibrary = "libKivProgram.so";
constexpr const char* kProgramEntry = "kivProgramMain";
constexpr const char* kMigrateEntry = "kivProgramMigrate";

std::string programFolder()
{
    std::string path(4096, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size())
        return ".";
    path.resize(static_cast<std::size_t>(length));
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

int runProgram(int argc, char** argv, kiv::program::ProgramMode mode)
{
    const std::string library = programFolder() + "/" + kProgramLibrary;
    void* program = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!program) {
        const char* reason = ::dlerror();
        std::fprintf(stderr, "Kiv cannot start: %s; build the program again so %s is beside it.\n", reason ? reason : library.c_str(),
            kProgramLibrary);
        return 127;
    }
    const char* entryName = mode == kiv::program::ProgramMode::migrate ? kMigrateEntry : kProgramEntry;
    void* entry = ::dlsym(program, entryName);
    if (!entry) {
        std::fprintf(stderr, "Kiv cannot start: %s has no %s; build the program again.\n", library.c_str(), entryName);
        return 127;
    }
    if (mode == kiv::program::ProgramMode::migrate)
        return reinterpret_cast<int (*)()>(entry)();
    return reinterpret_cast<int (*)(int, char**)>(entry)(argc, argv);
}

} // namespace

int main(int argc, char** argv)
{
    namespace program = kiv::program;
    const std::vector<std::string_view> arguments(argv + std::min(argc, 1), argv + argc);
    const auto parsed = program::parseCommandLine(arguments);
    if (const auto* refused = std::get_if<program::RefusedArgument>(&parsed)) {
        std::fprintf(stderr, "%s\n", refused->message.c_str());
        return program::kUsageExitStatus;
    }
    const auto mode = std::get<program::ProgramMode>(parsed);
    if (mode == program::ProgramMode::help) {
        std::fputs(program::helpText().c_str(), stdout);
        return 0;
    }
    if (mode == program::ProgramMode::version) {
        std::fputs(program::versionText().c_str(), stdout);
        return 0;
    }
    return runProgram(argc, argv, mode);
}
