#pragma once

#include "KivBase/Hash.h"

#include <fstream>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::base {

// SHA-256 of the file at `path` as 64 lower-case hexadecimal digits, read
// in pieces; nothing when it cannot be opened.
inline std::optional<std::string> sha256HexOfFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    Sha256Hasher hasher;
    std::string buffer(64 * 1024, '\0');
    while (file.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || file.gcount() > 0)
        hasher.update(std::string_view(buffer.data(), static_cast<std::size_t>(file.gcount())));
    return hasher.finishHex();
}

} // namespace kiv::base
