/*
 * Writes a tool's result to the path its caller chose, replacing what is there only on request.
 * The flag is read from the call's arguments, and a taken path can be refused before any work is
 * done. The write decides again at its final rename, since something may appear at the path in
 * between.
 */
#include "KivBase/OutputFile.h"

#include "KivBase/DescriptorIO.h"
#include "KivBase/FileDescriptor.h"
#include "KivBase/Files.h"

#include <fmt/format.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::base {

Replace replaceRequested(const nlohmann::json::object_t& args)
{
    auto found = args.find(std::string(replaceArgumentName));
    return found != args.end() && found->second.is_boolean() && found->second.get<bool>() ? Replace::yes : Replace::no;
}

Expected<void> refuseTaken(std::string_view key, const std::string& path, Replace replace)
{
    struct stat there {};
    if (replace == Replace::yes || ::lstat(path.c_str(), &there) != 0)
        return {};
    return fail(fmt::format("{} {} already exists and was left as it is: name a path where nothing is yet, or pass {}: true to replace it", key, path,
        replaceArgumentName));
}

Expected<void> writeResultFile(const std::string& path, std::string_view contents, Replace replace, mode_t mode)
{
    if (replace == Replace::yes)
        return writeFileAtomically(path, contents, mode);
    // The temporary's name is one removeAtomicWriteTemporaries knows.
    std::string temporary = path + ".tmp-XXXXXX";
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd.valid())
        return std::unexpected(systemError("mkostemp", temporary));
    auto written = [&]() -> Expected<void> {
        // mkostemp creates the file as 0600; fchmod sets the exact mode, unaffected by the umask.
        if (::fchmod(fd.get(), mode) != 0)
            return std::unexpected(systemError("fchmod", temporary));
        KIV_TRY(writeAll(fd.get(), contents, temporary));
        // The data reaches the disk before the name does, so a crash cannot leave `path` naming an
        // incomplete file.
        if (::fsync(fd.get()) != 0)
            return std::unexpected(systemError("fsync", temporary));
        fd.reset();
        // RENAME_NOREPLACE makes the check and the move one step in the kernel.
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
            // Taken before the lstat below, which may overwrite errno.
            auto error = systemError("rename", path);
            struct stat there {};
            return ::lstat(path.c_str(), &there) == 0 ? fail(path + " already exists and was left as it is") : std::unexpected(error);
        }
        return {};
    }();
    if (!written)
        ::unlink(temporary.c_str());
    return written;
}

} // namespace kiv::base
