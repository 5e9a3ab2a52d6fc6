#pragma once

#include "KivProcess/ChildProcess.h"

#include <optional>
#include <string>
#include <vector>

namespace kiv::process {

// What a confined program may reach of the file system. Everything else is
// closed to it and to whatever it starts, and so are TCP connections and, on
// kernels that scope them, abstract sockets and signals to other programs.
struct FileConfinement {
    // Folders the program may read, change and add to.
    std::vector<std::string> writable {};
    // Folders and files it may read and run.
    std::vector<std::string> readable {};
    // Device files it may read and write, such as /dev/null.
    std::vector<std::string> devices {};
    // Refuses it every socket but a local (AF_UNIX) one, on every kernel,
    // since Landlock governs TCP only from its fourth version and UDP never.
    bool localSocketsOnly { false };
    // The highest Landlock version to use, below the kernel's own, so a test
    // can hold the program to what an older kernel offers.
    std::optional<int> landlockVersionLimit {};
};

struct ConfinedChild {
    ChildProcess child;
    // The Landlock version the child is confined with.
    int landlockVersion { 0 };
};

// The Landlock ABI version the kernel offers, 0 where it offers none.
int landlockVersion();

// Starts the program inside `confinement`. Where the kernel offers no
// Landlock (or the limit is 0) it is not started: an error says so.
// A path in the confinement that does not exist is skipped.
Expected<ConfinedChild> spawnConfined(const SpawnOptions& options, const FileConfinement& confinement);

} // namespace kiv::process
