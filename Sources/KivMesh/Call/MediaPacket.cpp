/*
 * Writes and reads the 12-byte media header, puts inbound packets in sequence order, refuses
 * repeated ones, and splits or joins video units. Packets enter the jitter buffer through insert,
 * which keeps them sorted, and leave through drain, which also sets the number expected next. Both
 * classes hold the state of one stream and take no lock, so calls on one object must not overlap.
 */
#include "KivMesh/Call/MediaPacket.h"

#include <algorithm>

namespace kiv::mesh {

namespace {

// Highest byte first: 0x0102 in two bytes starts at shift 8 and gives 01, then 02.
void putBigEndian(std::string& out, std::uint64_t value, int bytes)
{
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// The caller makes sure that `at + count` lies within the view. Without the unsigned cast a byte
// of 0xFF could widen to 0xFFFFFFFF and overwrite the bytes already gathered.
std::uint32_t readBigEndian(std::string_view bytes, std::size_t at, int count)
{
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

bool isPacketType(unsigned char byte) { return byte >= 1 && byte <= 4; }

// Whether a start code begins at `at`, and its length (0 when none).
std::size_t startCodeAt(std::string_view bytes, std::size_t at)
{
    const auto n = bytes.size();
    // The four-byte form is matched at its first zero, so that zero is not left at the tail of the
    // unit before it.
    if (at + 3 < n && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 0 && bytes[at + 3] == 1)
        return 4;
    if (at + 2 < n && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1)
        return 3;
    return 0;
}

} // namespace

std::string MediaPacketHeader::serialize() const
{
    std::string out;
    out.reserve(size);
    out.push_back(static_cast<char>(packetType));
    putBigEndian(out, sequenceNumber, 4);
    putBigEndian(out, timestamp, 4);
    out.push_back(static_cast<char>(flags));
    putBigEndian(out, payloadLength, 2);
    return out;
}

std::optional<MediaPacketHeader> MediaPacketHeader::deserialize(std::string_view bytes)
{
    if (bytes.size() < size || !isPacketType(static_cast<unsigned char>(bytes[0])))
        return std::nullopt;
    MediaPacketHeader header;
    header.packetType = static_cast<MediaPacketType>(bytes[0]);
    header.sequenceNumber = readBigEndian(bytes, 1, 4);
    header.timestamp = readBigEndian(bytes, 5, 4);
    header.flags = static_cast<std::uint8_t>(bytes[9]);
    header.payloadLength = static_cast<std::uint16_t>(readBigEndian(bytes, 10, 2));
    return header;
}

// At least 1, because with 0 the trim in insert would erase every packet just stored.
JitterBuffer::JitterBuffer(int maxDelayPackets)
    : m_maxDelay(std::max(maxDelayPackets, 1))
{
}

void JitterBuffer::insert(std::uint32_t seq, std::string data, std::uint32_t timestamp)
{
    // Summed in 64 bits so it cannot wrap. With a delay of 5 and 100 expected next, 89 is dropped
    // (89 + 10 < 100) and 90 is kept.
    const auto window = 2 * static_cast<std::uint64_t>(m_maxDelay);
    if (m_nextExpectedSeq != 0 && static_cast<std::uint64_t>(seq) + window < m_nextExpectedSeq)
        return;
    m_buffer.push_back({ seq, std::move(data), timestamp });
    std::stable_sort(m_buffer.begin(), m_buffer.end(), [](const Entry& a, const Entry& b) { return a.sequenceNumber < b.sequenceNumber; });
    // Bounds the buffer when drain is not called: with a delay of 5, the 16th packet makes the
    // lowest 6 go and leaves 10.
    if (m_buffer.size() > 3 * static_cast<std::size_t>(m_maxDelay))
        m_buffer.erase(m_buffer.begin(), m_buffer.end() - static_cast<std::ptrdiff_t>(2 * m_maxDelay));
}

// Stops at a gap while fewer than `m_maxDelay` packets wait. With a delay of 3 and 5 expected
// next, 7 and 8 stay; once 9 arrives all three go out and 10 is expected.
std::vector<std::pair<std::uint32_t, std::string>> JitterBuffer::drain()
{
    std::vector<std::pair<std::uint32_t, std::string>> released;
    std::size_t taken = 0;
    while (taken < m_buffer.size()) {
        auto& lowest = m_buffer[taken];
        const auto waiting = m_buffer.size() - taken;
        if (m_nextExpectedSeq != 0 && m_nextExpectedSeq < lowest.sequenceNumber && waiting < static_cast<std::size_t>(m_maxDelay))
            break;
        m_nextExpectedSeq = lowest.sequenceNumber + 1; // wraps to 0 after the last number
        released.emplace_back(lowest.sequenceNumber, std::move(lowest.payload));
        ++taken;
    }
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(taken));
    return released;
}

void JitterBuffer::reset()
{
    m_buffer.clear();
    m_nextExpectedSeq = 0;
}

bool MediaReplayWindow::accept(std::uint32_t seq)
{
    if (!m_any) {
        m_any = true;
        m_highest = seq;
        m_seen.reset();
        m_seen.set(0);
        return true;
    }
    // Serial-number distance, so the window follows the counter across its wrap.
    const auto ahead = static_cast<std::int32_t>(seq - m_highest);
    if (ahead > 0) {
        // Marks move up by the distance: going from 100 to 103 puts the mark of 100 at bit 3. A
        // jump of the full width or more leaves no old mark in range.
        m_seen = ahead >= static_cast<std::int32_t>(kWidth) ? std::bitset<kWidth> {} : m_seen << static_cast<std::size_t>(ahead);
        m_seen.set(0);
        m_highest = seq;
        return true;
    }
    const auto behind = static_cast<std::uint32_t>(-static_cast<std::int64_t>(ahead));
    if (behind >= kWidth || m_seen.test(behind))
        return false;
    m_seen.set(behind);
    return true;
}

std::vector<std::string> splitAnnexB(std::string_view bytes)
{
    std::vector<std::string> units;
    const auto n = bytes.size();
    if (n < 4)
        return units;
    std::size_t i = 0;
    while (i + 3 < n) {
        const auto code = startCodeAt(bytes, i);
        if (code == 0) {
            ++i;
            continue;
        }
        const auto begin = i + code;
        // A unit at the very end needs two bytes, so 00 00 01 65 alone yields nothing.
        if (begin > n - 2)
            break;
        auto end = n;
        for (auto j = begin; j + 3 <= n; ++j) {
            if (startCodeAt(bytes, j) != 0) {
                end = j;
                break;
            }
        }
        if (end > begin)
            units.emplace_back(bytes.substr(begin, end - begin));
        i = end;
    }
    return units;
}

std::vector<std::string> unitsOfLengthPrefixedSample(std::string_view sample)
{
    std::vector<std::string> units;
    std::size_t offset = 0;
    // The size test keeps `size() - 4` from wrapping below zero, and the strict comparison asks
    // for at least one byte behind the prefix.
    while (sample.size() >= 4 && offset < sample.size() - 4) {
        const auto length = readBigEndian(sample, offset, 4);
        const auto begin = offset + 4;
        if (length > sample.size() - begin)
            break;
        units.emplace_back(sample.substr(begin, length));
        offset = begin + length;
    }
    return units;
}

std::string annexBFrame(bool keyframe, std::string_view sps, std::string_view pps, const std::vector<std::string>& units)
{
    std::string out;
    auto append = [&](std::string_view unit) {
        out.append(kAnnexBStartCode);
        out.append(unit);
    };
    // A decoder that starts at this keyframe needs the parameter sets before the units that refer
    // to them.
    if (keyframe) {
        for (auto set : { sps, pps })
            if (!set.empty() && set.size() <= 1024)
                append(set);
    }
    for (const auto& unit : units)
        append(unit);
    return out;
}

} // namespace kiv::mesh
