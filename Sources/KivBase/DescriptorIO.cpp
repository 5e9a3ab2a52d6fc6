#include "KivBase/DescriptorIO.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::base {

Expected<void> writeAll(int fd, std::string_view data, std::string_view shown)
{
    while (!data.empty()) {
        auto written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return std::unexpected(systemError("write", shown));
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::optional<std::string> readRegularCapped(int fd, std::size_t maxBytes)
{
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<std::size_t>(info.st_size) > maxBytes)
        return std::nullopt;
    // A file that grew since fstat is read only up to one byte past the cap.
    const std::size_t limit = maxBytes + 1;
    std::string contents(std::min(static_cast<std::size_t>(info.st_size) + 1, limit), '\0');
    std::size_t filled = 0;
    for (;;) {
        if (filled == contents.size()) {
            if (contents.size() == limit)
                break;
            contents.resize(std::min(contents.size() * 2, limit));
        }
        auto got = ::read(fd, contents.data() + filled, contents.size() - filled);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > maxBytes)
        return std::nullopt;
    contents.resize(filled);
    return contents;
}

} // namespace kiv::base
