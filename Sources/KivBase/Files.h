#pragma once

#include "KivBase/Error.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace kiv::base {

// Reads a whole file. A missing file is an error like any other; callers that
// treat absence as "empty" check fileExists first.
Expected<std::string> readFile(const std::string& path);

bool fileExists(const std::string& path);

// The bytes of a regular file opened without following a link at its last
// component, read only when it holds at most `maxBytes`; nothing for a link,
// a folder, a device, a larger file or a failed read.
std::optional<std::string> readRegularFileNoFollow(const std::string& path, std::size_t maxBytes);

// The size of a regular file reached without following a link at its last
// component; nothing for anything else. Lets a capped reader say that a file
// is too large instead of missing.
std::optional<std::uintmax_t> regularFileBytesNoFollow(const std::string& path);

// The bytes of a regular file (links followed); nothing for a folder, a
// device, a missing file or a failed read.
std::optional<std::string> readRegularFile(const std::string& path);

// Writes `contents` to a temporary file beside `path`, flushes it to disk and
// renames it over `path`, so a reader sees the old or the new file, never half
// of one. The new file gets `mode`.
Expected<void> writeFileAtomically(const std::string& path, std::string_view contents, mode_t mode = 0644);

// Writes `contents` to a file that did not exist before: `path`, or when that
// name is taken "<stem>-2<extension>", "-3"… (at most `newFileAttempts`
// names). Never replaces a file; a failed write leaves no file. Answers the
// path written.
inline constexpr int newFileAttempts = 100;
Expected<std::string> writeNewFile(const std::string& path, std::string_view contents, mode_t mode = 0644);

// Whether a file name is one of writeFileAtomically's temporaries ("<name>.tmp-"
// and six characters); a process killed between writing and renaming leaves one.
bool isAtomicWriteTemporary(std::string_view fileName);

// Removes the temporaries writeFileAtomically left in `directory` (not in its
// subfolders); a store calls it when it opens, before any write of its own.
// Answers how many it removed; a folder that cannot be read removes none.
std::size_t removeAtomicWriteTemporaries(const std::string& directory);

// Renames a store file that could not be read to "<path>.corrupt-<UTC stamp>",
// so the store's next save never overwrites what could still be recovered by
// hand. Answers the new path.
Expected<std::string> setAsideUnreadable(const std::string& path, std::chrono::system_clock::time_point now);

// Creates `path` and its missing parents; an existing directory is success.
// Only directories this call creates get `mode`.
Expected<void> createDirectories(const std::string& path, mode_t mode = 0755);

// `name` as one file-name component that stays inside its folder: every byte
// but letters, digits, "-", "_" and "." is %-encoded, and so is a leading "."
// (no hidden files, no "." or ".."). Distinct names give distinct results;
// the empty name becomes "%00".
std::string safeFileName(std::string_view name);

// The folder part of a path ("/a/b/c.txt" -> "/a/b"), "." when there is none.
std::string parentDirectory(const std::string& path);

} // namespace kiv::base
