#include "KivShell/SecureTempFile.h"

#include "KivBase/FileDescriptor.h"
#include "KivText/Text.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kiv::shell {

namespace {

constexpr mode_t kOwnerOnly = 0600;

struct OpenedTemp {
    base::FileDescriptor descriptor;
    std::string path;
};

std::string temporaryDirectory()
{
    std::error_code error;
    auto directory = std::filesystem::temp_directory_path(error);
    if (error)
        return "/tmp/";
    auto text = directory.string();
    if (!text.ends_with('/'))
        text += '/';
    return text;
}

// mkstemp creates the file 0600 already; the explicit fchmod keeps it so
// whatever the library's defaults.
std::optional<OpenedTemp> openUnique(std::string_view prefix)
{
    std::string name = temporaryDirectory() + std::string(prefix) + "_XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    base::FileDescriptor descriptor(::mkstemp(buffer.data()));
    if (!descriptor.valid())
        return std::nullopt;
    std::string path(buffer.data());
    if (::fchmod(descriptor.get(), kOwnerOnly) != 0) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    return OpenedTemp { std::move(descriptor), std::move(path) };
}

bool writeAll(int descriptor, std::string_view data)
{
    while (!data.empty()) {
        ssize_t written = ::write(descriptor, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return ::fsync(descriptor) == 0;
}

// The file keeps the name without the extension when it cannot be renamed.
std::string withExtension(const std::string& path, std::string_view ext)
{
    std::string target = path + "." + std::string(ext);
    if (::rename(path.c_str(), target.c_str()) != 0)
        return path;
    return target;
}

} // namespace

std::optional<std::string> SecureTempFile::create(std::string_view prefix, std::string_view ext)
{
    auto opened = openUnique(prefix);
    if (!opened)
        return std::nullopt;
    opened->descriptor.reset();
    return withExtension(opened->path, ext);
}

std::optional<std::string> SecureTempFile::writeData(std::string_view data, std::string_view prefix, std::string_view ext)
{
    // Written through the descriptor mkstemp opened, so the bytes never sit
    // in a file with wider permissions, not even for a moment.
    auto opened = openUnique(prefix);
    if (!opened)
        return std::nullopt;
    if (!writeAll(opened->descriptor.get(), data)) {
        opened->descriptor.reset();
        ::unlink(opened->path.c_str());
        return std::nullopt;
    }
    opened->descriptor.reset();
    return withExtension(opened->path, ext);
}

std::optional<std::string> SecureTempFile::writeString(std::string_view text, std::string_view prefix, std::string_view ext)
{
    if (!text::isValidUtf8(text))
        return std::nullopt;
    return writeData(text, prefix, ext);
}

} // namespace kiv::shell
