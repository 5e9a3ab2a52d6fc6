// Starts the Kiv program, whose code is the library beside this file
// (KivMain.cpp). It is opened in a scope of its own rather than linked: the
// libraries the program links (Qt, the brain's and the desktop's) then stay
// out of the global list that every library opened later searches for each
// of its symbols first. The GL driver and LLVM, which the first window opens
// and which look up about ten thousand symbols each, search a handful of
// libraries that way instead of a hundred and fifty, which took tens of
// milliseconds off the first frame. Everything the program opens later
// links what it uses itself (Qt's plugins, the modules loaded on demand).

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr const char* kProgramLibrary = "libKivProgram.so";
constexpr const char* kProgramEntry = "kivProgramMain";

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

} // namespace

int main(int argc, char** argv)
{
    const std::string library = programFolder() + "/" + kProgramLibrary;
    void* program = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!program) {
        const char* reason = ::dlerror();
        std::fprintf(stderr, "Kiv cannot start: %s; build the program again so %s is beside it.\n", reason ? reason : library.c_str(),
            kProgramLibrary);
        return 127;
    }
    using Entry = int(int, char**);
    auto* entry = reinterpret_cast<Entry*>(::dlsym(program, kProgramEntry));
    if (!entry) {
        std::fprintf(stderr, "Kiv cannot start: %s has no %s; build the program again.\n", library.c_str(), kProgramEntry);
        return 127;
    }
    return entry(argc, argv);
}
