#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace kiv::brain {

// Owner-only modes for the folders and files that hold the brain's tokens,
// scripts and logs.
inline constexpr mode_t kPrivateFolderMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// A folder (after links); false when it cannot be looked at.
inline bool isFolder(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// A dot file or dot folder, which listings of the brain's folders skip.
inline bool isHidden(const std::filesystem::path& path)
{
    return path.filename().string().starts_with('.');
}

} // namespace kiv::brain
