/*
 * Maps raw type bytes to known message types and gives pipes a default size-limited receive.
 */
#include "KivMesh/Transport/MeshFrameTransport.h"

namespace kiv::mesh {

std::optional<MeshTransportMessageType> meshTransportMessageType(std::uint8_t raw)
{
    switch (raw) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x10:
        return static_cast<MeshTransportMessageType>(raw);
    default:
        return std::nullopt;
    }
}

MeshExpected<std::string> MeshFrameTransport::receiveFrameWithin(std::size_t limit)
{
    auto frame = KIV_TRY(receiveFrame());
    // The frame has been read whole by now; one of exactly `limit` bytes passes.
    if (frame.size() > limit)
        return meshFail(MeshTransportError::payloadTooLarge);
    return frame;
}

} // namespace kiv::mesh
