/*
 * Seals payloads to another node and opens envelopes addressed to this one, with the keys the
 * identity holds. Both methods hold m_mutex from the key check through the crypto call, which is
 * why they ask nodeIDLocked() for the node ID.
 */
#include "KivMesh/MeshIdentity.h"

namespace kiv::mesh {

std::optional<SealedEnvelope> MeshIdentity::sealEnvelope(
    std::string_view payload, std::string_view recipientNodeID, std::string_view recipientKeyAgreementPublicKeyHex) const
{
    std::lock_guard lock(m_mutex);
    if (!m_initialized || !m_privateKeyHex || !m_publicKeyHex)
        return std::nullopt;
    auto envelope = SealedEnvelopeCrypto::seal(
        payload, recipientKeyAgreementPublicKeyHex, recipientNodeID, nodeIDLocked(), *m_publicKeyHex, *m_privateKeyHex);
    if (!envelope)
        return std::nullopt;
    return std::move(*envelope);
}

std::optional<SealedEnvelopeOpened> MeshIdentity::openSealedEnvelope(const SealedEnvelope& envelope) const
{
    std::lock_guard lock(m_mutex);
    // Opening needs the key agreement private key, not the pair that sealing checks; an empty
    // string counts as no key.
    if (!m_initialized || !m_keyAgreementPrivateHex || m_keyAgreementPrivateHex->empty())
        return std::nullopt;
    auto opened = SealedEnvelopeCrypto::open(envelope, *m_keyAgreementPrivateHex, nodeIDLocked());
    if (!opened)
        return std::nullopt;
    return std::move(*opened);
}

} // namespace kiv::mesh
