/*
 * Splits long ciphertexts into numbered frames and joins such frames again. Splitting keeps no
 * state. The reassembler gathers pieces in one buffer per chunk id under a mutex, and its running
 * byte total must match the buffers it holds, so single buffers are removed through eraseLocked.
 * Each chunk fed in first clears out expired buffers, then is checked and stored, and then either
 * completes its envelope or is held against the size limit.
 */
#include "KivMesh/Relay/RelayChunker.h"

#include "KivBase/Uuid.h"

#include <algorithm>

namespace kiv::mesh {

std::string RelayChunker::randomChunkID() { return Uuid::random().text(); }

std::vector<RelayForwardFrame> RelayChunker::split(const SealedEnvelope& envelope, const ChunkIDProvider& chunkIDProvider)
{
    const auto& text = envelope.ciphertext;
    if (text.size() <= maxChunkCharacters)
        return { RelayForwardFrame::make(envelope.to, text) };
    // Asked for once per envelope, since the shared id is what lets the receiver match the pieces.
    const auto chunkID = chunkIDProvider();
    // Rounds up: 7001 characters give 14000 / 7000 = 2 pieces, and 15000 give 21999 / 7000 = 3,
    // the last holding 1000.
    const auto total = static_cast<std::int64_t>((text.size() + maxChunkCharacters - 1) / maxChunkCharacters);
    std::vector<RelayForwardFrame> frames;
    frames.reserve(static_cast<std::size_t>(total));
    for (std::int64_t index = 0; index < total; ++index) {
        auto piece = text.substr(static_cast<std::size_t>(index) * maxChunkCharacters, maxChunkCharacters);
        frames.push_back(RelayForwardFrame::make(envelope.to, std::move(piece), chunkID, index, total));
    }
    return frames;
}

RelayReassembler::RelayReassembler()
    : RelayReassembler(Limits {}, [] { return std::chrono::steady_clock::now(); })
{
}

RelayReassembler::RelayReassembler(Limits limits, Clock clock)
    : m_limits(limits)
    , m_clock(std::move(clock))
{
}

void RelayReassembler::eraseLocked(std::map<std::string, Buffer>::iterator buffer)
{
    // Needs m_mutex held, like the other Locked methods. The bytes come off first, while the
    // iterator is still valid.
    m_partialBytes -= buffer->second.bytes;
    m_buffers.erase(buffer);
}

void RelayReassembler::dropExpiredLocked(std::chrono::steady_clock::time_point now)
{
    for (auto buffer = m_buffers.begin(); buffer != m_buffers.end();) {
        auto next = std::next(buffer);
        // Age counts from the first piece, so later pieces do not extend it.
        if (now - buffer->second.firstPieceAt >= m_limits.maxAge)
            eraseLocked(buffer);
        buffer = next;
    }
}

std::map<std::string, RelayReassembler::Buffer>::iterator RelayReassembler::oldestLocked(std::string_view except)
{
    auto oldest = m_buffers.end();
    for (auto buffer = m_buffers.begin(); buffer != m_buffers.end(); ++buffer) {
        // Compares arrival numbers and not times, as two buffers may share a clock reading.
        if (buffer->first != except && (oldest == m_buffers.end() || buffer->second.order < oldest->second.order))
            oldest = buffer;
    }
    return oldest;
}

std::optional<std::string> RelayReassembler::feed(const RelayForwardFrame& frame)
{
    if (!frame.isChunk())
        return frame.ciphertext;
    const auto& chunkID = *frame.chunkID;
    const auto index = *frame.chunkIndex;
    const auto total = *frame.chunkTotal;
    std::lock_guard lock(m_mutex);
    const auto now = m_clock();
    dropExpiredLocked(now);
    auto found = m_buffers.find(chunkID);
    // Indices run from 0 to total - 1, so index 2 of 2 is refused, as is a piece whose total
    // differs from that of the pieces before it.
    const bool refused = index < 0 || index >= total || total < 1 || total > maxChunksPerEnvelope
        || (found != m_buffers.end() && found->second.total != total);
    if (refused) {
        if (found != m_buffers.end())
            eraseLocked(found);
        return std::nullopt;
    }
    if (found == m_buffers.end()) {
        // At the default limit of 64, a 65th chunk id pushes out the oldest buffer.
        if (m_buffers.size() >= m_limits.maxPartialEnvelopes)
            eraseLocked(oldestLocked({}));
        found = m_buffers.emplace(chunkID, Buffer { total, {}, 0, now, m_nextOrder++ }).first;
    }
    auto& buffer = found->second;
    auto& slot = buffer.pieces[index];
    // A repeated index replaces its piece, so the old size comes off before the new one is added;
    // a new slot is empty and takes off 0.
    buffer.bytes -= slot.size();
    m_partialBytes -= slot.size();
    slot = frame.ciphertext;
    buffer.bytes += slot.size();
    m_partialBytes += slot.size();

    // The keys are distinct and within range, so a full count means that no index is missing. The
    // map then yields the pieces in index order, however they arrived.
    if (static_cast<std::int64_t>(buffer.pieces.size()) == buffer.total) {
        std::string joined;
        joined.reserve(static_cast<std::size_t>(buffer.total) * RelayChunker::maxChunkCharacters);
        for (const auto& [position, piece] : buffer.pieces)
            joined += piece;
        eraseLocked(found);
        return joined;
    }
    // Others go first, oldest first: they are the likeliest abandoned.
    while (m_partialBytes > m_limits.maxPartialBytes) {
        auto victim = oldestLocked(chunkID);
        if (victim == m_buffers.end()) {
            // No other buffer is left, so this envelope exceeds the limit by itself and is
            // dropped.
            eraseLocked(found);
            break;
        }
        eraseLocked(victim);
    }
    return std::nullopt;
}

void RelayReassembler::reset()
{
    std::lock_guard lock(m_mutex);
    m_buffers.clear();
    // The total must go back to zero with the buffers. m_nextOrder runs on, which keeps later
    // arrivals in order.
    m_partialBytes = 0;
}

std::vector<std::string> RelayReassembler::pendingBuffers() const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::pair<std::uint64_t, std::string>> ordered;
    for (const auto& [chunkID, buffer] : m_buffers)
        ordered.emplace_back(buffer.order, chunkID);
    // Arrival numbers are unique, so the ids do not affect the order.
    std::sort(ordered.begin(), ordered.end());
    std::vector<std::string> ids;
    for (auto& [order, chunkID] : ordered)
        ids.push_back(std::move(chunkID));
    return ids;
}

} // namespace kiv::mesh
