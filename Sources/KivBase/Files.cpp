#include "KivBase/Files.h"

#include "KivBase/Ascii.h"
#include "KivBase/DataFolderIdentity.h"
#include "KivBase/DescriptorIO.h"
#include "KivBase/FileDescriptor.h"
#include "KivBase/Time.h"

#include <algorithm>
#include <filesystem>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::base {

namespace {

constexpr std::string_view kAtomicWriteMarker = ".tmp-";
// What mkostemp puts in place of its template's X's.
constexpr std::size_t kAtomicWriteUniqueCharacters = 6;

} // namespace

Expected<std::string> readFile(const std::string& path)
{
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return std::unexpected(systemError("open", path));
    std::string contents;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(systemError("read", path));
        if (n == 0)
            break;
        contents.append(buffer, static_cast<size_t>(n));
    }
    return contents;
}

std::optional<std::string> readRegularFile(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    auto contents = readFile(path);
    if (!contents)
        return std::nullopt;
    return std::move(*contents);
}

std::optional<std::string> readRegularFileNoFollow(const std::string& path, std::size_t maxBytes)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    return readRegularCapped(file.get(), maxBytes);
}

std::optional<std::uintmax_t> regularFileBytesNoFollow(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::uintmax_t>(info.st_size);
}

bool fileExists(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

static bool isPlainFileNameCharacter(char c)
{
    return isAsciiLetterOrDigit(c) || c == '.' || c == '-' || c == '_';
}

std::string safeFileName(std::string_view name)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    if (name.empty())
        return "%00";
    std::string encoded;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (isPlainFileNameCharacter(c) && !(i == 0 && c == '.')) {
            encoded += c;
            continue;
        }
        auto byte = static_cast<unsigned char>(c);
        encoded += '%';
        encoded += kHex[byte >> 4];
        encoded += kHex[byte & 0xF];
    }
    return encoded;
}

std::string parentDirectory(const std::string& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool isAtomicWriteTemporary(std::string_view fileName)
{
    const std::size_t marker = fileName.rfind(kAtomicWriteMarker);
    return marker != std::string_view::npos && marker > 0
        && fileName.size() - marker - kAtomicWriteMarker.size() == kAtomicWriteUniqueCharacters;
}

std::size_t removeAtomicWriteTemporaries(const std::string& directory)
{
    std::size_t removed = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator walk(directory, error), end; !error && walk != end; walk.increment(error)) {
        std::error_code statusError;
        if (!walk->is_regular_file(statusError) || !isAtomicWriteTemporary(walk->path().filename().string()))
            continue;
        if (std::filesystem::remove(walk->path(), statusError))
            ++removed;
    }
    return removed;
}

Expected<void> writeFileAtomically(const std::string& path, std::string_view contents, mode_t mode)
{
    std::string temporary = path + std::string(kAtomicWriteMarker) + std::string(kAtomicWriteUniqueCharacters, 'X');
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.valid())
        return std::unexpected(systemError("mkostemp", temporary));
    auto discard = [&] { ::unlink(temporary.c_str()); };
    if (::fchmod(fd.get(), mode) != 0) {
        auto error = systemError("fchmod", temporary);
        discard();
        return std::unexpected(error);
    }
    if (auto written = writeAll(fd.get(), contents, temporary); !written) {
        discard();
        return written;
    }
    if (::fsync(fd.get()) != 0) {
        auto error = systemError("fsync", temporary);
        discard();
        return std::unexpected(error);
    }
    fd.reset();
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        auto error = systemError("rename", path);
        discard();
        return std::unexpected(error);
    }
    return {};
}

Expected<std::string> setAsideUnreadable(const std::string& path, std::chrono::system_clock::time_point now)
{
    auto aside = path + ".corrupt-" + time::fileNameStamp(now);
    std::error_code error;
    std::filesystem::rename(path, aside, error);
    if (error)
        return fail("could not rename " + path + " to " + aside + ": " + error.message());
    return aside;
}

Expected<void> createDirectories(const std::string& path, mode_t mode)
{
    if (path.empty())
        return fail("createDirectories: the path is empty; pass the folder to create.");
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return {};
        return fail(path + " exists and is not a directory; move the file away so the folder can be created.");
    }
    // A data folder moved away while Kiv runs is not made again at its
    // place: the person's data would be split over two folders.
    if (auto moved = DataFolderIdentity::changedHolding(path))
        return fail("the data folder " + moved->folder() + " cannot be written: " + moved->change().value_or("it was moved") + "; " + moved->fix());
    std::string parent = parentDirectory(path);
    if (parent != path && parent != "." && parent != "/")
        KIV_TRY(createDirectories(parent, mode));
    if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST)
        return std::unexpected(systemError("mkdir", path));
    return {};
}

Expected<std::string> writeNewFile(const std::string& path, std::string_view contents, mode_t mode)
{
    const std::filesystem::path destination(path);
    for (int attempt = 1; attempt <= newFileAttempts; ++attempt) {
        auto target = destination;
        if (attempt > 1)
            target.replace_filename(destination.stem().string() + "-" + std::to_string(attempt) + destination.extension().string());
        FileDescriptor file(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!file.valid()) {
            if (errno == EEXIST)
                continue;
            return std::unexpected(systemError("open", target.string()));
        }
        auto written = writeAll(file.get(), contents, target.string());
        if (written && ::close(file.release()) == 0)
            return target.string();
        auto failure = written ? systemError("close", target.string()) : written.error();
        ::unlink(target.c_str());
        return std::unexpected(std::move(failure));
    }
    return std::unexpected(Error { "Every name like " + path + " is taken; remove old files from its folder." });
}

} // namespace kiv::base
