#pragma once

#include "KivBase/FileDescriptor.h"

#include <expected>
#include <string>

namespace kiv::base {

struct DataLayout;

// One Kiv per data folder. Each program that serves a data folder holds a
// lock file in its run folder with flock for as long as it lives; the
// kernel lets go when the process ends, however it ends, so a lock left by a
// Kiv that died is free again. A second start on the folder learns that
// another Kiv holds it and which process that is.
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
    explicit DataFolderLock(FileDescriptor file)
        : m_file(std::move(file))
    {
    }

    FileDescriptor m_file;
};

} // namespace kiv::base
