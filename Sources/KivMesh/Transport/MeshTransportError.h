#pragma once

#include "KivBase/Error.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::mesh {

// Every way a pipe, the handshake, a channel, the listener or a transport
// fails. The cases carry no text of their own.
enum class MeshTransportError {
    notStarted,
    alreadyStarted,
    connectionLost,
    malformedFrame,
    malformedHandshake,
    identityNotInitialized,
    identityDocumentInvalid,
    handshakeSignatureInvalid,
    frameSignatureInvalid,
    sequenceMismatch,
    payloadTooLarge,
    timeout,
    closed,
    ephemeralKeyInvalid,
    decryptionFailed,
    keyDerivationFailed,
};

std::string_view meshTransportErrorName(MeshTransportError error);

// A failure of the mesh: one of the cases above, or a message that did not
// decode (a missing or mistyped field, a nonce that is not 64 lower-case hex
// digits), which keeps the decoder's own words.
struct MeshError {
    std::optional<MeshTransportError> transport;
    std::string message;

    MeshError(MeshTransportError error);
    // A decoding failure from the JSON helpers.
    MeshError(Error error);

    static MeshError malformedMessage(std::string why);
    bool isMalformedMessage() const { return !transport.has_value(); }
    bool operator==(MeshTransportError error) const { return transport == error; }
};

template <typename T>
using MeshExpected = std::expected<T, MeshError>;

inline std::unexpected<MeshError> meshFail(MeshTransportError error) { return std::unexpected<MeshError>(MeshError(error)); }

// Marks an object that starts once and stays stopped as started, or says why
// it cannot start. The caller holds the lock guarding both flags.
inline MeshExpected<void> claimFirstStart(bool& started, bool stopped)
{
    if (started)
        return meshFail(MeshTransportError::alreadyStarted);
    if (stopped)
        return meshFail(MeshTransportError::closed);
    started = true;
    return {};
}

} // namespace kiv::mesh
