#include "KivArtVideo/StagedOutput.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace kiv::art {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kStagingPrefix = ".kiv-staging-";

} // namespace

Expected<base::FileDescriptor> openFolderNoFollow(const fs::path& path)
{
    if (!path.is_absolute())
        return fail(fmt::format("{} is not an absolute path", path.string()));
    base::FileDescriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid())
        return std::unexpected(systemError("open", "/"));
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

StagedOutput::StagedOutput(base::FileDescriptor folder, base::FileDescriptor staging, fs::path path)
    : m_folder(std::move(folder))
    , m_staging(std::move(staging))
    , m_path(std::move(path))
{
}

StagedOutput::StagedOutput(StagedOutput&& other) noexcept
    : m_folder(std::move(other.m_folder))
    , m_staging(std::move(other.m_staging))
    , m_path(std::exchange(other.m_path, {}))
{
}

StagedOutput::~StagedOutput()
{
    if (m_path.empty())
        return;
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

Expected<StagedOutput> StagedOutput::in(const fs::path& folder)
{
    auto opened = KIV_TRY(openFolderNoFollow(folder));
    auto templateText = (folder / (std::string(kStagingPrefix) + "XXXXXX")).string();
    if (::mkdtemp(templateText.data()) == nullptr)
        return std::unexpected(systemError("mkdtemp", templateText));
    fs::path made(templateText);
    base::FileDescriptor staging(::openat(opened.get(), made.filename().c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!staging.valid()) {
        auto error = systemError("open", templateText);
        std::error_code ignored;
        fs::remove(made, ignored);
        return std::unexpected(error);
    }
    return StagedOutput(std::move(opened), std::move(staging), std::move(made));
}

Expected<void> StagedOutput::place(const std::string& name, const std::string& finalName) const
{
    if (::renameat(m_staging.get(), name.c_str(), m_folder.get(), finalName.c_str()) != 0)
        return std::unexpected(systemError("rename", (m_path.parent_path() / finalName).string()));
    return {};
}

} // namespace kiv::art
