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
// The same from the user-dirs file of `configHome`.
std::optional<std::string> xdgUserDirectory(std::string_view key, const std::string& configHome);

// The user's Videos folder: the XDG_VIDEOS_DIR of the user-dirs file in
// `configHome` unless that names `home` itself (as it does for a folder the
// user removed) or a folder that holds it, else <home>/Videos.
std::string userVideosDirectory(std::string_view home, const std::string& configHome);

} // namespace kiv::base
