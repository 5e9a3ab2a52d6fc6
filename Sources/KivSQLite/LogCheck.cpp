/*
 * Checks a write-ahead log against the shared index with plain file reads, without a call into
 * SQLite. The index header supplies the number of committed frames and the log's salts; the walk
 * then recomputes the running checksum from the log's header through each of those frames and
 * stops at the first mismatch. The same index header must be read before and after a walk for its
 * outcome to count; otherwise the walk is repeated a few times. A comparison that cannot be made
 * yields no finding rather than damage.
 */
#include "KivSQLite/LogCheck.h"

#include "KivBase/FileDescriptor.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace kiv::sqlite {

namespace {

// The log's and the shared index's layout, as SQLite's file format documents it.
constexpr std::size_t kLogHeaderBytes = 32;
constexpr std::size_t kFrameHeaderBytes = 24;
constexpr std::uint32_t kLogMagicLittleEndianSums = 0x377f0682;
constexpr std::uint32_t kLogMagicBigEndianSums = 0x377f0683;
constexpr std::size_t kIndexHeaderBytes = 48;
constexpr std::size_t kIndexMaxFrameOffset = 16;
constexpr std::size_t kIndexSaltOffset = 32;
constexpr std::size_t kIndexIsInitOffset = 12;
constexpr std::size_t kLogSaltOffset = 16;
constexpr int kReadAttempts = 3;

std::uint32_t bigEndian(const unsigned char* bytes)
{
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]);
}

std::uint32_t littleEndian(const unsigned char* bytes)
{
    return (std::uint32_t(bytes[3]) << 24) | (std::uint32_t(bytes[2]) << 16) | (std::uint32_t(bytes[1]) << 8) | std::uint32_t(bytes[0]);
}

struct Sums {
    std::uint32_t first { 0 };
    std::uint32_t second { 0 };
    friend bool operator==(const Sums&, const Sums&) = default;
};

// Each 8 bytes add two words, and each sum feeds the other, so order matters: from {0, 0}, words
// 1, 2, 3, 4 give {1, 3}, then {7, 14}. Overflow wraps modulo 2^32, as the format expects. A tail
// shorter than 8 bytes would be ignored; callers pass only multiples of 8.
Sums sumsOver(const unsigned char* bytes, std::size_t size, Sums from, bool bigEndianWords)
{
    // One branch for the whole run, so the loop over a page stays tight.
    if (bigEndianWords) {
        for (std::size_t at = 0; at + 8 <= size; at += 8) {
            from.first += bigEndian(bytes + at) + from.second;
            from.second += bigEndian(bytes + at + 4) + from.first;
        }
        return from;
    }
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
        from.first += littleEndian(bytes + at) + from.second;
        from.second += littleEndian(bytes + at + 4) + from.first;
    }
    return from;
}

// pread may return fewer bytes than asked, so it repeats until the buffer is full. An error or the
// end of the file gives false, and `into` may then be partly written.
bool readAt(int fd, unsigned char* into, std::size_t size, off_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const auto got = ::pread(fd, into + done, size - done, offset + static_cast<off_t>(done));
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

using IndexHeader = std::array<unsigned char, kIndexHeaderBytes>;

// The index's header, when both of its copies agree (a writer changes the
// second first, so copies that differ are caught mid-write).
std::optional<IndexHeader> indexHeader(int fd)
{
    std::array<unsigned char, 2 * kIndexHeaderBytes> both {};
    if (!readAt(fd, both.data(), both.size(), 0))
        return std::nullopt;
    // A zero in this byte means the index has not been set up, so its counts say nothing yet.
    if (std::memcmp(both.data(), both.data() + kIndexHeaderBytes, kIndexHeaderBytes) != 0 || both[kIndexIsInitOffset] == 0)
        return std::nullopt;
    IndexHeader header {};
    std::memcpy(header.data(), both.data(), kIndexHeaderBytes);
    return header;
}

// The index holds its numbers in the machine's own byte order, unlike the log's big-endian fields.
// Copying avoids a misaligned read.
std::uint32_t nativeWord(const unsigned char* bytes)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

enum class Walk { sound, damaged, notComparable };

struct WalkResult {
    Walk outcome { Walk::notComparable };
    // Frames count from 1; 0 with a damaged outcome means the log's own header.
    std::uint32_t badFrame { 0 };
    std::uint32_t committedFrames { 0 };
};

// Walks the frames the index counts as committed, as recovery would: each
// carries the log's salts and the running checksum of everything before it.
WalkResult walkFrames(int log, const IndexHeader& index)
{
    const std::uint32_t committed = nativeWord(index.data() + kIndexMaxFrameOffset);
    std::array<unsigned char, kLogHeaderBytes> header {};
    if (committed == 0 || !readAt(log, header.data(), header.size(), 0))
        return {};
    const auto magic = bigEndian(header.data());
    if (magic != kLogMagicLittleEndianSums && magic != kLogMagicBigEndianSums)
        return { Walk::damaged, 0, committed };
    // A log begun again since the index was read is not the one it counts.
    if (std::memcmp(header.data() + kLogSaltOffset, index.data() + kIndexSaltOffset, 8) != 0)
        return {};
    // The magic's lowest bit names the byte order of the words summed; stored fields, checksums
    // included, are big-endian either way.
    const bool bigEndianWords = (magic & 1) != 0;
    const std::uint32_t pageSize = bigEndian(header.data() + 8);
    // Only a power of two passes: 4096 & 4095 is 0, 5000 & 4999 is not. This also bounds the frame
    // buffer sized from it below.
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return { Walk::damaged, 0, committed };
    // The header's sums cover its first 24 bytes and seed those of frame 1.
    auto sums = sumsOver(header.data(), 24, {}, bigEndianWords);
    if (sums != Sums { bigEndian(header.data() + 24), bigEndian(header.data() + 28) })
        return { Walk::damaged, 0, committed };
    std::vector<unsigned char> frame(kFrameHeaderBytes + pageSize);
    for (std::uint32_t number = 1; number <= committed; ++number) {
        // With 4096-byte pages a frame takes 4120 bytes, so frame 3 starts at 32 + 2 * 4120 =
        // 8272.
        const auto offset = static_cast<off_t>(kLogHeaderBytes + std::size_t(number - 1) * frame.size());
        // A log that ends before the committed count has lost frames, so a short read here is
        // damage.
        if (!readAt(log, frame.data(), frame.size(), offset))
            return { Walk::damaged, number, committed };
        const bool saltsMatch = std::memcmp(frame.data() + 8, header.data() + kLogSaltOffset, 8) == 0;
        // The sums cover the frame header's first 8 bytes and the page, not the salts, which is
        // why those are compared separately.
        sums = sumsOver(frame.data(), 8, sums, bigEndianWords);
        sums = sumsOver(frame.data() + kFrameHeaderBytes, pageSize, sums, bigEndianWords);
        if (!saltsMatch || bigEndian(frame.data()) == 0 || sums != Sums { bigEndian(frame.data() + 16), bigEndian(frame.data() + 20) })
            return { Walk::damaged, number, committed };
    }
    return { Walk::sound, 0, committed };
}

} // namespace

std::optional<std::string> damagedLogFinding(const std::string& databasePath)
{
    const auto logPath = databasePath + "-wal";
    base::FileDescriptor index(::open((databasePath + "-shm").c_str(), O_RDONLY | O_CLOEXEC));
    base::FileDescriptor logFile(::open(logPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!index.valid() || !logFile.valid())
        return std::nullopt;
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        auto before = indexHeader(index.get());
        if (!before)
            continue;
        const auto walked = walkFrames(logFile.get(), *before);
        // A writer that committed or began the log again meanwhile changed
        // the header: what was read may be half of each, so it is read again.
        if (indexHeader(index.get()) != before)
            continue;
        if (walked.outcome != Walk::damaged)
            return std::nullopt;
        const auto name = std::filesystem::path(logPath).filename().string();
        if (walked.badFrame == 0)
            return fmt::format("the write-ahead log {} is damaged in its header", name);
        return fmt::format("the write-ahead log {} is damaged at frame {} of {}", name, walked.badFrame, walked.committedFrames);
    }
    // No attempt saw a settled index, which is no evidence of damage.
    return std::nullopt;
}

} // namespace kiv::sqlite
