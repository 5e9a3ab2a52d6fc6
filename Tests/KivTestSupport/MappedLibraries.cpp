/*
 * Reads a process's memory map from /proc and reduces it to the shared libraries in it; the search
 * by name runs on that same set, reading the map afresh at each call.
 */
#include "KivTestSupport/MappedLibraries.h"

#include <fstream>
#include <sstream>

namespace kiv::test {

namespace {

std::string_view fileNameOf(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool isSharedLibrary(std::string_view path)
{
    const std::string_view name = fileNameOf(path);
    // Both "libz.so" and "libz.so.1" pass, while a bracketed entry such as "[heap]" fails for want
    // of a leading slash.
    return path.starts_with('/') && (name.ends_with(".so") || name.find(".so.") != std::string_view::npos);
}

} // namespace

std::set<std::string> mappedLibraries(pid_t pid)
{
    std::set<std::string> libraries;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // address, permissions, offset, device and inode come before the path.
        std::istringstream fields(line);
        std::string skipped;
        for (int field = 0; field < 5; ++field)
            fields >> skipped;
        std::string path;
        // Taking the rest of the line keeps a path with spaces whole; an anonymous mapping leaves
        // it empty.
        std::getline(fields >> std::ws, path);
        if (isSharedLibrary(path))
            libraries.insert(path);
    }
    return libraries;
}

std::string mappedLibrary(std::string_view fileName, pid_t pid)
{
    for (const std::string& path : mappedLibraries(pid)) {
        if (fileNameOf(path).starts_with(fileName))
            return path;
    }
    return {};
}

} // namespace kiv::test
