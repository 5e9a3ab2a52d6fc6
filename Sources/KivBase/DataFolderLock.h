#pragma once

#include "KivBase/FileDescriptor.h"

#include <expected>
#include <string>

namespace kiv::base {

struct DataLayout;

// One Kiv per data folder. Each program that serves a data folder (and each
// import into it) holds the folder itself with flock for as long as it
// lives; the kernel lets go when the process ends, however it ends, so a
// lock left by a Kiv that died is free again. The folder, not a file in it,
// is what is locked, so no file put in the way and no folder removed while
// Kiv runs lets a second Kiv in. The holder's process id is noted in the run
// folder's lock file, and a second start learns from it which process holds
// the folder.
class DataFolderLock {
public:
    struct Refusal {
        enum class Kind {
            // Another process holds the folder.
            heldElsewhere,
            // The lock file could not be made or locked (a folder only to
            // be read): the stores then say why they cannot open.
            unavailable,
        };
        Kind kind { Kind::unavailable };
        std::string message;
    };

    static std::expected<DataFolderLock, Refusal> take(const DataLayout& layout);

    static std::string lockFile(const DataLayout& layout);

private:
    explicit DataFolderLock(FileDescriptor folder)
        : m_folder(std::move(folder))
    {
    }

    FileDescriptor m_folder;
};

} // namespace kiv::base
