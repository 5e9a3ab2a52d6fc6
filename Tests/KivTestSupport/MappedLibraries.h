#pragma once

#include <set>
#include <string>
#include <string_view>

#include <sys/types.h>
#include <unistd.h>

namespace kiv::test {

// The distinct shared libraries a process has mapped, by path, from its
// /proc/<pid>/maps; empty when that cannot be read.
std::set<std::string> mappedLibraries(pid_t pid = ::getpid());

// The path of the mapped library whose file name starts with `fileName`
// ("libavcodec.so." finds any version), or empty when none is.
std::string mappedLibrary(std::string_view fileName, pid_t pid = ::getpid());

} // namespace kiv::test
