#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::base {

// The folder the user-dirs file (<xdgConfigHome>/user-dirs.dirs) gives
// `key` ("XDG_DOCUMENTS_DIR", "XDG_VIDEOS_DIR"), read as xdg-user-dir reads
// it: "$HOME/..." or an absolute path in double quotes; nothing when the file
// or the entry is missing or malformed.
std::optional<std::string> xdgUserDirectory(std::string_view key);

} // namespace kiv::base
