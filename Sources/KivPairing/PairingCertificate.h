#pragma once

#include "KivBase/Error.h"

#include <string>
#include <string_view>

namespace kiv::pairing {

// The pairing listener's TLS identity: a P-256 key and a self-signed
// certificate, made once and kept 0600 in the pairing folder. A phone pins
// the certificate by its fingerprint, which the QR text carries.
struct PairingCertificate {
    static constexpr std::string_view certificateFileName = "tls-certificate.pem";
    static constexpr std::string_view keyFileName = "tls-key.pem";

    std::string certificatePem;
    std::string privateKeyPem;
    // Lower-case hex SHA-256 of the certificate's DER bytes.
    std::string fingerprint;

    // The pair kept in `directory`, else a new one written there.
    static Expected<PairingCertificate> loadOrCreate(const std::string& directory);
    static Expected<PairingCertificate> create();
    // The fingerprint of a PEM certificate.
    static Expected<std::string> fingerprintOf(std::string_view certificatePem);
    // The fingerprint of DER certificate bytes.
    static std::string fingerprintOfDER(std::string_view der);
};

} // namespace kiv::pairing
