#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace kiv::test {

// Overwrites every page of the SQLite file at `path` after the first with
// random bytes, as a failing disk leaves one: the header and the schema's
// first page still read, so only a read of the other pages finds the damage.
// Answers the number of pages overwritten.
inline std::size_t damagePagesAfterTheFirst(const std::string& path, unsigned seed = 313)
{
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!file)
        return 0;
    unsigned char header[18] {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    // Bytes 16 and 17 hold the page size, big-endian; 1 stands for 65536.
    std::size_t pageSize = (static_cast<std::size_t>(header[16]) << 8) | header[17];
    if (pageSize == 1)
        pageSize = 65536;
    const auto size = std::filesystem::file_size(path);
    if (pageSize < 512 || size <= pageSize)
        return 0;
    std::mt19937 bytes(seed);
    std::size_t pages = 0;
    for (std::uintmax_t at = pageSize; at < size; at += pageSize, ++pages) {
        file.seekp(static_cast<std::streamoff>(at));
        for (std::size_t i = 0; i < pageSize && at + i < size; ++i)
            file.put(static_cast<char>(bytes() & 0xff));
    }
    return pages;
}

} // namespace kiv::test
