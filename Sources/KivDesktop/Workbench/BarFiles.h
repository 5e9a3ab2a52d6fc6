#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace kiv::workbench {

// The bar's layout and shortcut files are a few hundred bytes; anything
// past this is no file of ours.
inline constexpr std::size_t kMaxBarFileBytes = 64 * 1024;

// `<data>/layout`, created on every call; a failure to create it is left to
// the read or write that follows.
std::string barLayoutDirectory(const std::string& dataDirectory);

// The file's bytes; nothing when it is absent. A file that exists but cannot
// be read within the bound is set aside like a malformed one.
std::optional<std::string> readBarFile(const std::string& path);

// Renames a file the store could not use to "<name>.bad", so the next
// change, which rewrites the file from the defaults, does not destroy it
// unseen.
void setAsideMalformed(const std::string& path);

// Writes atomically; a failure leaves the change in memory only.
void writeBarFile(const std::string& path, const std::string& contents);

} // namespace kiv::workbench
