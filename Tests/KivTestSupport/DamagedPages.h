#pragma once

#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace kiv::test {

// Overwrites `count` pages of the SQLite file at `path` from page `first`
// on (pages count from 1, as SQLite's do) with random bytes, as a failing
// disk leaves them; with no count, every page from `first` to the end.
// Answers the number of pages overwritten.
inline std::size_t damagePages(const std::string& path, std::size_t first, std::size_t count = SIZE_MAX, unsigned seed = 313)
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
    if (pageSize < 512 || first < 1 || size <= pageSize * (first - 1))
        return 0;
    std::mt19937 bytes(seed);
    std::size_t pages = 0;
    for (std::uintmax_t at = pageSize * (first - 1); at < size && pages < count; at += pageSize, ++pages) {
        file.seekp(static_cast<std::streamoff>(at));
        for (std::size_t i = 0; i < pageSize && at + i < size; ++i)
            file.put(static_cast<char>(bytes() & 0xff));
    }
    return pages;
}

// Every page after the first: the header and the schema's first page still
// read, so only a read of the other pages finds the damage.
inline std::size_t damagePagesAfterTheFirst(const std::string& path, unsigned seed = 313)
{
    return damagePages(path, 2, SIZE_MAX, seed);
}

// Overwrites every frame of the write-ahead log at `logPath` after the
// first with random bytes, leaving the log's header and its first frame:
// SQLite's recovery keeps the log up to its first bad frame. Answers the
// number of frames overwritten.
inline std::size_t damageLogFramesAfterTheFirst(const std::string& logPath, unsigned seed = 327)
{
    std::fstream file(logPath, std::ios::binary | std::ios::in | std::ios::out);
    if (!file)
        return 0;
    unsigned char header[12] {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    const std::size_t pageSize = (static_cast<std::size_t>(header[8]) << 24) | (static_cast<std::size_t>(header[9]) << 16)
        | (static_cast<std::size_t>(header[10]) << 8) | header[11];
    constexpr std::size_t kLogHeader = 32;
    constexpr std::size_t kFrameHeader = 24;
    const std::size_t frame = kFrameHeader + pageSize;
    const auto size = std::filesystem::file_size(logPath);
    if (pageSize < 512 || size <= kLogHeader + frame)
        return 0;
    std::mt19937 bytes(seed);
    std::size_t frames = 0;
    for (std::uintmax_t at = kLogHeader + frame; at + frame <= size; at += frame, ++frames) {
        file.seekp(static_cast<std::streamoff>(at));
        for (std::size_t i = 0; i < frame; ++i)
            file.put(static_cast<char>(bytes() & 0xff));
    }
    return frames;
}

} // namespace kiv::test
