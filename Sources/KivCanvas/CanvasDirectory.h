#pragma once

#include "KivBase/Error.h"

#include <filesystem>
#include <string>
#include <vector>

// File-system steps the canvas's persistence and backups share.
namespace kiv::canvas::detail {

// The folder's direct items whose names do not begin with ".", sorted by
// name so every run sees one order.
Expected<std::vector<std::filesystem::path>> visibleItems(const std::filesystem::path& folder);

bool exists(const std::filesystem::path& path);

// ".JSON" and ".json" alike.
bool hasJsonExtension(const std::filesystem::path& path);

Error fileError(std::string_view action, const std::filesystem::path& path, const std::error_code& code);

} // namespace kiv::canvas::detail
