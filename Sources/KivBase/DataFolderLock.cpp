#include "KivBase/DataFolderLock.h"

#include "KivBase/DataLayout.h"
#include "KivBase/Error.h"
#include "KivBase/Files.h"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kiv::base {

namespace {

using Refusal = DataFolderLock::Refusal;

constexpr std::size_t kHolderTextBytes = 32;

// The process id the holder wrote into the file, or 0 when it has not yet.
long holderOf(int fd)
{
    std::array<char, kHolderTextBytes> text {};
    const auto read = ::pread(fd, text.data(), text.size() - 1, 0);
    long pid = 0;
    if (read > 0)
        std::from_chars(text.data(), text.data() + read, pid);
    return pid;
}

Refusal heldElsewhere(const DataLayout& layout, long holder)
{
    const auto who = holder > 0 ? fmt::format("Another Kiv (process {})", holder) : std::string("Another Kiv");
    return { Refusal::Kind::heldElsewhere,
        fmt::format("{} is running on the data folder {}; quit it before starting Kiv again, or set KIV_DATA_DIR to a folder of this Kiv's own.",
            who, layout.data) };
}

} // namespace

std::string DataFolderLock::lockFile(const DataLayout& layout) { return layout.state + "/kiv.lock"; }

std::expected<DataFolderLock, Refusal> DataFolderLock::take(const DataLayout& layout)
{
    if (auto made = createDirectories(layout.data); !made)
        return std::unexpected(Refusal { Refusal::Kind::unavailable, made.error().message });
    // Close-on-exec: a child the program starts must not keep the folder
    // held after Kiv itself has ended.
    FileDescriptor folder(::open(layout.data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return std::unexpected(Refusal { Refusal::Kind::unavailable, systemError("open", layout.data).message });
    const auto path = lockFile(layout);
    if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            return std::unexpected(Refusal { Refusal::Kind::unavailable, systemError("flock", layout.data).message });
        FileDescriptor note(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        return std::unexpected(heldElsewhere(layout, note.valid() ? holderOf(note.get()) : 0));
    }
    // The process id only names the holder to a second start: the folder is
    // held whether or not the note could be written.
    if (createDirectories(layout.state)) {
        FileDescriptor note(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        const auto pid = std::to_string(static_cast<long>(::getpid()));
        if (note.valid() && ::ftruncate(note.get(), 0) == 0)
            (void)::pwrite(note.get(), pid.data(), pid.size(), 0);
    }
    return DataFolderLock(std::move(folder));
}

} // namespace kiv::base
