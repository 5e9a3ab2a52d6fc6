/*
 * Gives a job a hidden folder beside its results, so that output reaches its final name by one
 * rename or not at all. `in` makes the folder under one prefix, locks it, and renames it to the
 * other; `place` and `placeNew` then move files out through descriptors opened at that time. The
 * lock lasts as long as the object, and the removal functions read a lock they can take as proof
 * that no job is using the folder.
 */
#include "KivArtVideo/StagedOutput.h"

#include <fmt/format.h>

#include <chrono>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

namespace kiv::art {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagingPrefix = ".kiv-staging-";
// A staging folder is made and locked under this name and only then takes
// its own, so a folder under the staging name that no job holds is always
// one a killed job left, however recently it changed.
constexpr std::string_view kMakingPrefix = ".kiv-making-";

// Making a folder and locking it are two steps, so a folder changed this
// recently may be one another program has just made and not yet locked.
constexpr auto kSettlingTime = std::chrono::minutes(1);

bool changedRecently(const fs::path& folder)
{
    // A write time that cannot be read counts as not recent, which leaves the decision to the
    // lock. A time in the future gives a negative age, so such a folder counts as recent and
    // stays.
    std::error_code error;
    const auto written = fs::last_write_time(folder, error);
    return !error && fs::file_time_type::clock::now() - written < kSettlingTime;
}

} // namespace

Expected<base::FileDescriptor> openFolderNoFollow(const fs::path& path)
{
    if (!path.is_absolute())
        return fail(fmt::format("{} is not an absolute path", path.string()));
    base::FileDescriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return std::unexpected(systemError("open", "/"));
    // `O_NOFOLLOW` guards just the last part of a path, so each part is opened by itself from the
    // folder before it. For `/srv/out/` that is `/`, then `srv`, then `out`; the trailing slash
    // yields an empty part, which is skipped.
    for (const auto& part : path.relative_path()) {
        if (part.empty())
            continue;
        base::FileDescriptor next(::openat(folder.get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid())
            return std::unexpected(systemError("open", path.string()));
        folder = std::move(next);
    }
    return folder;
}

Expected<base::FileDescriptor> lockFolder(const fs::path& folder)
{
    // `flock` refuses a descriptor opened with `O_PATH`, hence the plain read-only open.
    // `O_CLOEXEC` matters too: a child program that inherited the descriptor would keep the lock
    // alive after this job had ended.
    base::FileDescriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!opened.valid())
        return std::unexpected(systemError("open", folder.string()));
    // `LOCK_NB` makes a held lock an immediate failure instead of a wait, which is what lets
    // callers use this as a test.
    if (::flock(opened.get(), LOCK_EX | LOCK_NB) != 0)
        return std::unexpected(systemError("lock", folder.string()));
    return opened;
}

bool removeIfAbandoned(const fs::path& folder)
{
    if (changedRecently(folder))
        return false;
    // The lock stays held through the removal, so no other sweep can take the same folder
    // meanwhile.
    auto lock = lockFolder(folder);
    if (!lock)
        return false;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return true;
}

// Removes `folder` when no living job holds its lock.
bool removeIfUnheld(const fs::path& folder)
{
    auto lock = lockFolder(folder);
    if (!lock)
        return false;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return true;
}

bool removeAbandonedStaging(const fs::path& folder)
{
    bool allGone = true;
    std::error_code error;
    for (auto entry = fs::directory_iterator(folder, error); !error && entry != fs::directory_iterator(); entry.increment(error)) {
        std::error_code kind;
        // `is_directory` follows links, so the second test is what keeps a link to a folder from
        // being treated as one.
        if (!entry->is_directory(kind) || entry->is_symlink(kind))
            continue;
        const auto name = entry->path().filename().string();
        // The call stands left of `&&` on purpose: with `allGone` first, one folder still in use
        // would stop the later ones from being tried.
        if (name.starts_with(kStagingPrefix))
            allGone = removeIfUnheld(entry->path()) && allGone;
        else if (name.starts_with(kMakingPrefix))
            allGone = removeIfAbandoned(entry->path()) && allGone;
    }
    return allGone;
}

StagedOutput::StagedOutput(base::FileDescriptor folder, base::FileDescriptor staging, base::FileDescriptor lock, fs::path path)
    : m_folder(std::move(folder))
    , m_staging(std::move(staging))
    , m_lock(std::move(lock))
    , m_path(std::move(path))
{
}

// The source's path is emptied explicitly because its destructor takes an empty path to mean that
// it owns no folder. Otherwise the moved-from object could delete the folder the new one is using.
StagedOutput::StagedOutput(StagedOutput&& other) noexcept
    : m_folder(std::move(other.m_folder))
    , m_staging(std::move(other.m_staging))
    , m_lock(std::move(other.m_lock))
    , m_path(std::exchange(other.m_path, {}))
{
}

StagedOutput::~StagedOutput()
{
    // The members are destroyed after this body, so the lock is still held while the folder is
    // removed.
    if (m_path.empty())
        return;
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

Expected<StagedOutput> StagedOutput::in(const fs::path& folder)
{
    auto opened = KIV_TRY(openFolderNoFollow(folder));
    auto templateText = (folder / (std::string(kMakingPrefix) + "XXXXXX")).string();
    if (::mkdtemp(templateText.data()) == nullptr)
        return std::unexpected(systemError("mkdtemp", templateText));
    fs::path making(templateText);
    auto removeMade = [](const fs::path& made, Error error) -> Expected<StagedOutput> {
        std::error_code ignored;
        fs::remove(made, ignored);
        return std::unexpected(std::move(error));
    };
    auto lock = lockFolder(making);
    if (!lock)
        return removeMade(making, lock.error());
    base::FileDescriptor staging(::openat(opened.get(), making.filename().c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!staging.valid())
        return removeMade(making, systemError("open", templateText));
    // The random ending carries over: `.kiv-making-a1B2c3` becomes `.kiv-staging-a1B2c3`. The lock
    // belongs to the open folder and not to its name, so it survives the rename.
    auto named = folder / (std::string(kStagingPrefix) + making.filename().string().substr(kMakingPrefix.size()));
    if (::renameat2(opened.get(), making.filename().c_str(), opened.get(), named.filename().c_str(), RENAME_NOREPLACE) != 0)
        return removeMade(making, systemError("rename", named.string()));
    return StagedOutput(std::move(opened), std::move(staging), std::move(*lock), std::move(named));
}

Expected<void> StagedOutput::place(const std::string& name, const std::string& finalName) const
{
    if (::renameat(m_staging.get(), name.c_str(), m_folder.get(), finalName.c_str()) != 0)
        return std::unexpected(systemError("rename", (m_path.parent_path() / finalName).string()));
    return {};
}

Expected<void> StagedOutput::placeNew(const std::string& name) const
{
    // `RENAME_NOREPLACE` makes the test and the move one step in the kernel, whereas an answer
    // from `taken` can be out of date by the time of the move.
    if (::renameat2(m_staging.get(), name.c_str(), m_folder.get(), name.c_str(), RENAME_NOREPLACE) != 0)
        return std::unexpected(systemError("rename", (m_path.parent_path() / name).string()));
    return {};
}

std::vector<std::string> StagedOutput::taken(const std::vector<std::string>& names) const
{
    std::vector<std::string> present;
    struct stat status {};
    // Links are not followed, so even a link that points nowhere counts as holding its name.
    for (const auto& name : names)
        if (::fstatat(m_folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
            present.push_back(name);
    return present;
}

} // namespace kiv::art
