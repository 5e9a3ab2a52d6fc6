#include "KivSkills/BundleFiles.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv::skills::detail {

namespace fs = std::filesystem;

namespace {

FolderEntry::Type typeOf(const fs::directory_entry& entry)
{
    std::error_code error;
    auto status = entry.symlink_status(error);
    if (error)
        return FolderEntry::Type::other;
    if (fs::is_symlink(status))
        return FolderEntry::Type::link;
    if (fs::is_directory(status))
        return FolderEntry::Type::folder;
    if (fs::is_regular_file(status))
        return FolderEntry::Type::file;
    return FolderEntry::Type::other;
}

bool isHiddenName(const fs::path& path)
{
    auto name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

bool isWithin(const fs::path& root, const fs::path& candidate)
{
    auto rootText = root.string();
    auto candidateText = candidate.string();
    if (candidateText == rootText)
        return true;
    if (!rootText.empty() && rootText.back() != '/')
        rootText += '/';
    return candidateText.starts_with(rootText);
}

// Where a link inside `root` lands, when that is a regular file inside it.
std::optional<fs::path> fileInsideTarget(const fs::path& canonicalRoot, const fs::path& link)
{
    std::error_code error;
    auto target = fs::canonical(link, error);
    if (error || !isWithin(canonicalRoot, target))
        return std::nullopt;
    if (!fs::is_regular_file(fs::status(target, error)) || error)
        return std::nullopt;
    return target;
}

} // namespace

Expected<std::vector<FolderEntry>> walkFolder(const fs::path& root, HiddenEntries hidden)
{
    std::error_code error;
    fs::recursive_directory_iterator walker(root, fs::directory_options::none, error);
    if (error)
        return fail(fmt::format("cannot list {}: {}", root.string(), error.message()));
    std::vector<FolderEntry> entries;
    for (auto end = fs::recursive_directory_iterator(); walker != end; walker.increment(error)) {
        if (error)
            return fail(fmt::format("cannot list {}: {}", root.string(), error.message()));
        const auto& entry = *walker;
        if (hidden == HiddenEntries::skip && isHiddenName(entry.path())) {
            walker.disable_recursion_pending();
            continue;
        }
        auto type = typeOf(entry);
        if (type != FolderEntry::Type::folder)
            walker.disable_recursion_pending();
        entries.push_back(FolderEntry { entry.path(), entry.path().lexically_relative(root).generic_string(), type });
    }
    if (error)
        return fail(fmt::format("cannot list {}: {}", root.string(), error.message()));
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.relative < b.relative; });
    return entries;
}

std::vector<std::string> linksLeavingFolder(const fs::path& root)
{
    std::vector<std::string> leaving;
    auto entries = walkFolder(root, HiddenEntries::include);
    if (!entries)
        return leaving;
    std::error_code error;
    auto canonicalRoot = fs::canonical(root, error);
    for (const auto& entry : *entries)
        if (entry.type == FolderEntry::Type::link && (error || !fileInsideTarget(canonicalRoot, entry.absolute)))
            leaving.push_back(entry.relative);
    return leaving;
}

Expected<void> copyFolder(const fs::path& source, const fs::path& destination)
{
    auto entries = KIV_TRY(walkFolder(source, HiddenEntries::include));
    std::error_code error;
    auto canonicalRoot = fs::canonical(source, error);
    if (error)
        return fail(fmt::format("cannot resolve {}: {}", source.string(), error.message()));

    // Decide every entry before writing anything, so a refused bundle leaves
    // no half copy behind.
    std::vector<std::pair<fs::path, const FolderEntry*>> fileSources;
    for (const auto& entry : entries) {
        if (entry.type == FolderEntry::Type::other)
            return fail(fmt::format("{} is neither a file nor a folder; remove it from the bundle", entry.relative));
        if (entry.type != FolderEntry::Type::link) {
            fileSources.emplace_back(entry.absolute, &entry);
            continue;
        }
        auto target = fileInsideTarget(canonicalRoot, entry.absolute);
        if (!target)
            return fail(fmt::format("{} is a link that leads out of the bundle or to no file; replace it with the file itself", entry.relative));
        fileSources.emplace_back(*target, &entry);
    }

    if (!fs::create_directory(destination, error) || error)
        return fail(fmt::format("cannot create {}: {}", destination.string(), error ? error.message() : "it already exists"));
    for (const auto& [from, entry] : fileSources) {
        auto to = destination / entry->relative;
        if (entry->type == FolderEntry::Type::folder)
            fs::create_directory(to, error);
        else
            fs::copy_file(from, to, fs::copy_options::none, error);
        if (error)
            return fail(fmt::format("cannot copy {}: {}", entry->relative, error.message()));
    }
    return {};
}

Expected<std::string> readRegularFile(const fs::path& path, std::size_t maxBytes)
{
    int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return std::unexpected(systemError("open", path.string()));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer { descriptor };
    struct stat info {};
    if (::fstat(descriptor, &info) != 0)
        return std::unexpected(systemError("fstat", path.string()));
    if (!S_ISREG(info.st_mode))
        return fail(fmt::format("{} is not a regular file", path.string()));
    if (static_cast<std::size_t>(info.st_size) > maxBytes)
        return fail(fmt::format("{} is larger than {} bytes", path.string(), maxBytes));
    std::string contents;
    char buffer[64 * 1024];
    while (true) {
        auto count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return std::unexpected(systemError("read", path.string()));
        if (count == 0)
            break;
        contents.append(buffer, static_cast<std::size_t>(count));
        if (contents.size() > maxBytes)
            return fail(fmt::format("{} is larger than {} bytes", path.string(), maxBytes));
    }
    return contents;
}

bool isDirectory(const fs::path& path)
{
    std::error_code error;
    return fs::is_directory(path, error);
}

bool exists(const fs::path& path)
{
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

} // namespace kiv::skills::detail
