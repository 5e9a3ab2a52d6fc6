/*
 * Replaces a file inside a skill's folder by walking down to that folder one open descriptor at a
 * time and then swapping in a finished temporary file. Each folder is opened relative to the
 * descriptor before it, so renaming a parent midway cannot redirect the later steps. Contents are
 * written, flushed and closed before the rename, so the target name leads to either the old file
 * or the whole new one.
 */
#include "KivAutonomy/Research/SkillPromptFile.h"

#include "KivBase/DescriptorIO.h"
#include "KivBase/FileDescriptor.h"
#include "KivBase/Uuid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>

namespace kiv::autonomy::research {

namespace {

constexpr mode_t kPromptFileMode = 0644;

Error systemError(std::string_view call, std::string_view what)
{
    // Reads errno, so it must run straight after the failed call.
    return Error { fmt::format("{} failed for {}: {}", call, what, std::strerror(errno)) };
}

Expected<base::FileDescriptor> openFolder(int parent, const std::string& name, bool followLinks)
{
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    base::FileDescriptor folder(::openat(parent, name.c_str(), flags));
    if (!folder.valid())
        return std::unexpected(systemError("open", name));
    return folder;
}

} // namespace

Expected<void> writeSkillPromptFile(const std::string& baseDir, std::string_view skill, std::string_view file, std::string_view contents)
{
    auto baseFolder = KIV_TRY(openFolder(AT_FDCWD, baseDir, true));
    auto kivFolder = KIV_TRY(openFolder(baseFolder.get(), "KIV", false));
    auto skills = KIV_TRY(openFolder(kivFolder.get(), "skills", false));
    auto folder = KIV_TRY(openFolder(skills.get(), std::string(skill), false));

    return replaceFileInFolder(folder.get(), std::string(file), contents);
}

Expected<void> replaceFileInFolder(int folder, const std::string& name, std::string_view contents)
{
    const std::string temporary = fmt::format(".{}.tmp-{}", name, Uuid::random().text().substr(0, 8));
    // O_EXCL makes the open fail when the temporary name already exists, so an existing file is
    // never written into.
    base::FileDescriptor out(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPromptFileMode));
    if (!out.valid())
        return std::unexpected(systemError("open", temporary));
    auto discard = [&] { ::unlinkat(folder, temporary.c_str(), 0); };
    if (auto written = base::writeAll(out.get(), contents, temporary); !written) {
        discard();
        return written;
    }
    if (::fsync(out.get()) != 0) {
        // The error is built before the cleanup, since unlinkat may overwrite errno.
        auto error = systemError("fsync", temporary);
        discard();
        return std::unexpected(error);
    }
    out.reset();
    // The rename replaces a link at the target itself; it never writes through one.
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        auto error = systemError("rename", name);
        discard();
        return std::unexpected(error);
    }
    return {};
}

} // namespace kiv::autonomy::research
