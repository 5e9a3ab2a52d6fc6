#pragma once

#include "KivBase/Error.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

// Walking and copying a skill's folder without ever following a symbolic
// link: a skill must not carry a path to the user's other files.
namespace kiv::skills::detail {

struct FolderEntry {
    enum class Type { file, folder, link, other };
    std::filesystem::path absolute;
    // Relative to the walked folder, "/"-separated.
    std::string relative;
    Type type { Type::other };
};

enum class HiddenEntries { include, skip };

// Every entry under `root` (not descending into links or hidden folders when
// hidden entries are skipped), sorted by relative path by code point.
Expected<std::vector<FolderEntry>> walkFolder(const std::filesystem::path& root, HiddenEntries hidden);

// The links in `root` that leave it, dangle or name something other than a
// file inside it, as relative paths.
std::vector<std::string> linksLeavingFolder(const std::filesystem::path& root);

// Copies `source` into the new folder `destination`. A link whose target is a
// file inside `source` is copied as that file; any other link, and any entry
// that is neither file nor folder, refuses the whole copy before anything is
// written.
Expected<void> copyFolder(const std::filesystem::path& source, const std::filesystem::path& destination);

// The file's bytes when it is a regular file (not a link) of at most
// `maxBytes`; an error otherwise.
Expected<std::string> readRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

bool isDirectory(const std::filesystem::path& path);
bool exists(const std::filesystem::path& path);

} // namespace kiv::skills::detail
