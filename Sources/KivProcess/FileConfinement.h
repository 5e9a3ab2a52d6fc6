#pragma once

#include "KivProcess/ChildProcess.h"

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
};

struct ConfinedChild {
    ChildProcess child;
    // False where the kernel offers no Landlock and the program runs as
    // spawn() would start it.
    bool confined { false };
};

// The Landlock ABI version the kernel offers, 0 where it offers none.
int landlockVersion();

// Starts the program inside `confinement` where the kernel offers Landlock.
// A path in the confinement that does not exist is skipped.
Expected<ConfinedChild> spawnConfined(const SpawnOptions& options, const FileConfinement& confinement);

} // namespace kiv::process
