#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kiv::shell {

// <data home>/applications, then <dir>/applications for each of $XDG_DATA_DIRS.
std::vector<std::filesystem::path> xdgApplicationFolders();

// Finds the desktop entry that starts an installed app, by the entry's file
// name or its Name= line, in the XDG application folders in order.
std::optional<std::filesystem::path> findDesktopEntry(
    const std::vector<std::filesystem::path>& applicationFolders, const std::string& appName);

} // namespace kiv::shell
