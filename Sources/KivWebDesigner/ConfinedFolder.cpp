/*
 * Reads, writes, removes and creates entries beneath one root folder without following symbolic
 * links below it. `components` splits the path text and refuses "..", then `walk` opens one folder
 * at a time relative to its parent's descriptor. `parentOf` stops one component short, and the
 * final system call acts on that open folder plus a bare name, so renaming a folder on the path
 * meanwhile cannot redirect it.
 */
#include "KivWebDesigner/ConfinedFolder.h"

#include "KivBase/DescriptorIO.h"
#include "KivBase/FileDescriptor.h"
#include "KivBase/Random.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::webdesigner {

namespace {

using base::FileDescriptor;

// With these flags a link or a plain file standing where a folder is expected makes the open fail.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Expected<FileDescriptor> openDirectory(int parent, const std::string& name, bool create, const std::string& shown)
{
    FileDescriptor fd(::openat(parent, name.c_str(), kDirectoryFlags));
    if (!fd.valid() && errno == ENOENT && create) {
        // EEXIST is accepted because another process may create the folder between the two calls;
        // the second open still refuses a link there.
        if (::mkdirat(parent, name.c_str(), 0755) != 0 && errno != EEXIST)
            return std::unexpected(systemError("mkdirat", shown));
        fd.reset(::openat(parent, name.c_str(), kDirectoryFlags));
    }
    if (!fd.valid())
        return std::unexpected(systemError("openat", shown));
    return fd;
}

// The folder holding the last component, and that component.
struct Parent {
    FileDescriptor folder;
    std::string name;
};

Expected<FileDescriptor> walk(const std::string& root, const std::vector<std::string>& parts, std::size_t count, bool create)
{
    FileDescriptor current(::open(root.c_str(), kDirectoryFlags));
    if (!current.valid())
        return std::unexpected(systemError("open", root));
    std::string shown = root;
    for (std::size_t index = 0; index < count; ++index) {
        shown += "/" + parts[index];
        // The child is opened through `current` before it replaces it. For "a/b/c.txt" with a
        // count of 2 this opens a, then b inside a.
        current = KIV_TRY(openDirectory(current.get(), parts[index], create, shown));
    }
    return current;
}

Expected<Parent> parentOf(const std::string& root, std::string_view relative, bool create)
{
    auto parts = ConfinedFolder::components(relative);
    if (!parts)
        return fail("The path " + std::string(relative) + " climbs out of its folder; use a path inside the project.");
    // Also keeps `size() - 1` below from wrapping around on an empty list.
    if (parts->empty())
        return fail("The path " + std::string(relative) + " names the folder itself; name a file inside it.");
    auto folder = KIV_TRY(walk(root, *parts, parts->size() - 1, create));
    return Parent { std::move(folder), parts->back() };
}

// Deletes depth first, since a folder must be empty before it can be removed. A link is unlinked
// itself and its target left alone. The first failure ends the work, and what was already deleted
// stays deleted.
Expected<void> removeBelow(int parent, const std::string& name, const std::string& shown)
{
    struct stat info {};
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(systemError("fstatat", shown));
    if (!S_ISDIR(info.st_mode)) {
        if (::unlinkat(parent, name.c_str(), 0) != 0)
            return std::unexpected(systemError("unlinkat", shown));
        return {};
    }
    FileDescriptor folder(::openat(parent, name.c_str(), kDirectoryFlags));
    if (!folder.valid())
        return std::unexpected(systemError("openat", shown));
    // `closedir` closes the descriptor it was given, so the listing gets a duplicate and `folder`
    // stays usable for the entries.
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::fdopendir(::dup(folder.get())), ::closedir);
    if (!listing)
        return std::unexpected(systemError("fdopendir", shown));
    // Names are gathered first, so the folder does not change while it is being read.
    std::vector<std::string> entries;
    while (auto* entry = ::readdir(listing.get())) {
        std::string entryName = entry->d_name;
        if (entryName != "." && entryName != "..")
            entries.push_back(std::move(entryName));
    }
    for (const auto& entry : entries)
        KIV_TRY(removeBelow(folder.get(), entry, shown + "/" + entry));
    if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0)
        return std::unexpected(systemError("unlinkat", shown));
    return {};
}

} // namespace

ConfinedFolder::ConfinedFolder(std::string root)
    : m_root(std::move(root))
{
}

// "a//./b/" gives a and b, while "a/../b" is refused even though it would stay inside. A leading
// slash is dropped, so "/x" means x under the root, and "" or "/" gives an empty list.
std::optional<std::vector<std::string>> ConfinedFolder::components(std::string_view relative)
{
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (begin <= relative.size()) {
        auto end = relative.find('/', begin);
        if (end == std::string_view::npos)
            end = relative.size();
        auto part = relative.substr(begin, end - begin);
        if (part == "..")
            return std::nullopt;
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        begin = end + 1;
    }
    return parts;
}

// Writes a temporary file beside the target and renames it into place, so a reader finds either
// the old content or the whole new one. Missing parent folders are created first and remain even
// if the write fails.
Expected<void> ConfinedFolder::writeFile(std::string_view relative, std::string_view content, base::Replace replace) const
{
    auto parent = KIV_TRY(parentOf(m_root, relative, true));
    const std::string shown = m_root + "/" + std::string(relative);
    auto suffix = KIV_TRY(base::randomBytes(6));
    std::string temporary = "." + parent.name + ".tmp-";
    // Takes the low four bits of each byte, so six bytes give six digits; 0xA7 adds "7".
    for (unsigned char byte : suffix)
        temporary += "0123456789abcdef"[byte & 0xF];
    FileDescriptor file(::openat(parent.folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file.valid())
        return std::unexpected(systemError("openat", shown));
    auto written = base::writeAll(file.get(), content, shown);
    // Flushed before the rename, so that after a crash the final name does not stand for data that
    // never reached the disk.
    if (written && ::fsync(file.get()) != 0)
        written = std::unexpected(systemError("fsync", shown));
    file.reset();
    // rename replaces a link at the target instead of writing through it.
    const unsigned flags = replace == base::Replace::yes ? 0 : RENAME_NOREPLACE;
    if (written && ::renameat2(parent.folder.get(), temporary.c_str(), parent.folder.get(), parent.name.c_str(), flags) != 0) {
        // Built before `fstatat`, which may overwrite errno.
        auto error = systemError("renameat2", shown);
        struct stat there {};
        const bool taken = replace == base::Replace::no && ::fstatat(parent.folder.get(), parent.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
        written = taken ? fail(shown + " already exists and was left as it is") : std::unexpected(error);
    }
    if (!written)
        ::unlinkat(parent.folder.get(), temporary.c_str(), 0);
    return written;
}

std::optional<std::string> ConfinedFolder::readFile(std::string_view relative, std::size_t maxBytes) const
{
    auto parent = parentOf(m_root, relative, false);
    if (!parent)
        return std::nullopt;
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer.
    FileDescriptor file(::openat(parent->folder.get(), parent->name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    return base::readRegularCapped(file.get(), maxBytes);
}

std::optional<std::uintmax_t> ConfinedFolder::regularFileBytes(std::string_view relative) const
{
    auto parent = parentOf(m_root, relative, false);
    struct stat info {};
    if (!parent || ::fstatat(parent->folder.get(), parent->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return static_cast<std::uintmax_t>(info.st_size);
}

// `parentOf` refuses a path without components, so the root itself cannot be removed this way.
Expected<void> ConfinedFolder::remove(std::string_view relative) const
{
    auto parent = KIV_TRY(parentOf(m_root, relative, false));
    return removeBelow(parent.folder.get(), parent.name, m_root + "/" + std::string(relative));
}

Expected<void> ConfinedFolder::makeDirectories(std::string_view relative) const
{
    auto parts = components(relative);
    if (!parts)
        return fail("The path " + std::string(relative) + " climbs out of its folder; use a path inside the project.");
    // Walks all components, and existing folders are fine. The root must already exist, as `walk`
    // creates only what lies below it.
    KIV_TRY(walk(m_root, *parts, parts->size(), true));
    return {};
}

} // namespace kiv::webdesigner
