#pragma once

#include "KivBase/Error.h"
#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"

#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::base {

// What a store found in its one file.
template <typename T>
struct KeptFileRead {
    // Nothing when the file is missing or was set aside.
    std::optional<T> value;
    // The file name an unreadable file was kept under, when it was.
    std::optional<std::string> keptAs;
    // Why it could not be read (also when it could not be set aside).
    std::optional<std::string> problem;
};

// Reads a store's file with `decode`. A file that is too large (over
// `maxBytes`), cannot be opened or does not decode is renamed
// "<name>.corrupt-<stamp>" before the store writes anything, so no save
// ever overwrites it, and one line in the log says so under `tag`.
template <typename T, typename Decode>
KeptFileRead<T> readKeptFile(const std::string& path, std::size_t maxBytes, Decode decode, std::chrono::system_clock::time_point now, std::string_view tag)
{
    KeptFileRead<T> read;
    if (!fileExists(path))
        return read;
    Expected<T> decoded = std::unexpected(Error { "the file is larger than it may be" });
    if (auto bytes = readRegularFile(path); !bytes)
        decoded = std::unexpected(Error { "the file could not be opened" });
    else if (bytes->size() <= maxBytes)
        decoded = decode(*bytes);
    if (decoded) {
        read.value = std::move(*decoded);
        return read;
    }
    read.problem = decoded.error().message;
    auto kept = setAsideUnreadable(path, now);
    if (!kept) {
        KIVLog::error(fmt::format("{} could not be read ({}) nor set aside: {}", path, decoded.error().message, kept.error().message), tag);
        return read;
    }
    read.keptAs = std::filesystem::path(*kept).filename().string();
    KIVLog::error(fmt::format("{} could not be read ({}); it was kept as {}", path, decoded.error().message, *read.keptAs), tag);
    return read;
}

} // namespace kiv::base
