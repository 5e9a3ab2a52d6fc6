#pragma once

#include "KivMesh/Relay/RelayWire.h"
#include "KivMesh/Relay/SealedEnvelope.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::mesh {

// Cuts a sealed envelope into relay-forward messages small enough for any
// relay: one whole message up to 7000 characters, else pieces of 7000
// sharing one chunk id.
namespace RelayChunker {

inline constexpr std::size_t maxChunkCharacters = 7000;

using ChunkIDProvider = std::function<std::string()>;
// A new random UUID in its upper-case text.
std::string randomChunkID();

std::vector<RelayForwardFrame> split(const SealedEnvelope& envelope, const ChunkIDProvider& chunkIDProvider = randomChunkID);

} // namespace RelayChunker

// Joins the pieces of chunked envelopes again, by chunk id alone. What the
// relay or a peer sends is outside input, so partial envelopes are bounded:
// a number of them, their total size, and their age.
class RelayReassembler {
public:
    static constexpr std::int64_t maxChunksPerEnvelope = 1024;
    struct Limits {
        std::size_t maxPartialEnvelopes { 64 };
        std::size_t maxPartialBytes { 8 * 1024 * 1024 };
        std::chrono::milliseconds maxAge { std::chrono::seconds(30) };
    };
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    RelayReassembler();
    RelayReassembler(Limits limits, Clock clock);

    // The whole ciphertext once the last missing piece is in; nothing while
    // pieces are missing or when the piece was refused (which drops its
    // partial envelope too).
    std::optional<std::string> feed(const RelayForwardFrame& frame);
    void reset();
    // Chunk ids of the partial envelopes, oldest first.
    std::vector<std::string> pendingBuffers() const;

private:
    struct Buffer {
        std::int64_t total { 0 };
        std::map<std::int64_t, std::string> pieces;
        std::size_t bytes { 0 };
        std::chrono::steady_clock::time_point firstPieceAt;
        std::uint64_t order { 0 };
    };

    void dropExpiredLocked(std::chrono::steady_clock::time_point now);
    std::map<std::string, Buffer>::iterator oldestLocked(std::string_view except);
    void eraseLocked(std::map<std::string, Buffer>::iterator buffer);

    const Limits m_limits;
    const Clock m_clock;
    mutable std::mutex m_mutex;
    std::map<std::string, Buffer> m_buffers;
    std::size_t m_partialBytes { 0 };
    std::uint64_t m_nextOrder { 0 };
};

} // namespace kiv::mesh
