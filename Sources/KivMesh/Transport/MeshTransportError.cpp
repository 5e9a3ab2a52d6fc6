/*
 * Gives the mesh's failures one value type and a printable name. A MeshError made from an enum
 * case takes its message from the name table; one made from a decoder's Error keeps that text and
 * leaves `transport` empty.
 */
#include "KivMesh/Transport/MeshTransportError.h"

#include <utility>

namespace kiv::mesh {

std::string_view meshTransportErrorName(MeshTransportError error)
{
    // Without a default label, compilers that check enum switches can point out a new case that
    // has no name here. The return below catches values outside the enumerators.
    switch (error) {
    case MeshTransportError::notStarted: return "notStarted";
    case MeshTransportError::alreadyStarted: return "alreadyStarted";
    case MeshTransportError::connectionLost: return "connectionLost";
    case MeshTransportError::malformedFrame: return "malformedFrame";
    case MeshTransportError::malformedHandshake: return "malformedHandshake";
    case MeshTransportError::identityNotInitialized: return "identityNotInitialized";
    case MeshTransportError::identityDocumentInvalid: return "identityDocumentInvalid";
    case MeshTransportError::handshakeSignatureInvalid: return "handshakeSignatureInvalid";
    case MeshTransportError::frameSignatureInvalid: return "frameSignatureInvalid";
    case MeshTransportError::sequenceMismatch: return "sequenceMismatch";
    case MeshTransportError::payloadTooLarge: return "payloadTooLarge";
    case MeshTransportError::timeout: return "timeout";
    case MeshTransportError::closed: return "closed";
    case MeshTransportError::ephemeralKeyInvalid: return "ephemeralKeyInvalid";
    case MeshTransportError::decryptionFailed: return "decryptionFailed";
    case MeshTransportError::keyDerivationFailed: return "keyDerivationFailed";
    }
    return "unknown";
}

MeshError::MeshError(MeshTransportError error)
    : transport(error)
    , message(meshTransportErrorName(error))
{
}

// The empty `transport` is what isMalformedMessage() tests, so such an error equals no enum case.
MeshError::MeshError(Error error)
    : message(std::move(error.message))
{
}

MeshError MeshError::malformedMessage(std::string why) { return MeshError(Error { std::move(why) }); }

} // namespace kiv::mesh
