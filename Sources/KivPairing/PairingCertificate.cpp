/*
 * Makes the pairing key and self-signed certificate with OpenSSL, stores them as PEM and reads
 * them back. loadOrCreate accepts a stored pair only when both halves parse and belong together;
 * otherwise create builds a new one and both files are written. Both routes take the fingerprint
 * from the DER bytes, so a reloaded certificate keeps the value a phone has pinned. Owning
 * pointers hold the OpenSSL objects, so an early return on a failed step frees them.
 */
#include "KivPairing/PairingCertificate.h"

#include "KivBase/Files.h"
#include "KivBase/Hash.h"

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>

namespace kiv::pairing {

namespace {

constexpr std::size_t maxPemBytes = 64 * 1024;
// A phone whose clock runs up to an hour behind still finds a new certificate valid.
constexpr long validBeforeNowSeconds = 60 * 60;
// A phone pins the fingerprint, not the dates: ten years, so the pin never
// has to be renewed.
constexpr long validAfterNowSeconds = 10L * 365 * 24 * 60 * 60;
constexpr const char* commonName = "Kiv pairing";

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Certificate = std::unique_ptr<X509, CertificateDeleter>;
using Bio = std::unique_ptr<BIO, BioDeleter>;

// The step itself has already run when this is called, as its result is the argument; `step` only
// names it in the error.
Expected<void> check(bool ok, std::string_view step)
{
    if (!ok)
        return fail(fmt::format("making the pairing TLS certificate failed at {}", step));
    return {};
}

// `write` gets the memory BIO and must return 1 for success, as the PEM_write_bio functions do.
template <typename Write>
Expected<std::string> toPem(Write write)
{
    Bio bio(BIO_new(BIO_s_mem()));
    KIV_TRY(check(bio != nullptr, "BIO_new"));
    KIV_TRY(check(write(bio.get()) == 1, "PEM_write"));
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    // `data` points into the BIO's own buffer, so the bytes are copied before the BIO is freed on
    // return.
    return std::string(data, static_cast<std::size_t>(length));
}

Expected<Certificate> readCertificate(std::string_view pem)
{
    // The BIO reads the caller's bytes in place, so `pem` must outlive it. The explicit length
    // means no terminator is needed.
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio)
        return fail("reading the pairing TLS certificate failed at BIO_new_mem_buf");
    Certificate certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!certificate)
        return fail("the pairing TLS certificate is not a PEM certificate");
    return certificate;
}

bool keyMatches(X509* certificate, std::string_view keyPem)
{
    Bio bio(BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size())));
    if (!bio)
        return false;
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    // Compares the public half of the key with the one in the certificate, so two files that each
    // parse but come from different pairs are refused.
    return key && X509_check_private_key(certificate, key.get()) == 1;
}

std::string derOf(X509* certificate)
{
    unsigned char* der = nullptr;
    // Given a null pointer, i2d_X509 allocates the buffer itself; it is copied and then released
    // with OPENSSL_free.
    const int length = i2d_X509(certificate, &der);
    if (length <= 0)
        return {};
    std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

} // namespace

std::string PairingCertificate::fingerprintOfDER(std::string_view der) { return base::sha256Hex(der); }

Expected<std::string> PairingCertificate::fingerprintOf(std::string_view certificatePem)
{
    // Parsing and encoding again as DER makes the result independent of the PEM's line breaks and
    // any text around it.
    auto certificate = KIV_TRY(readCertificate(certificatePem));
    auto der = derOf(certificate.get());
    if (der.empty())
        return fail("the pairing TLS certificate cannot be encoded as DER");
    return fingerprintOfDER(der);
}

Expected<PairingCertificate> PairingCertificate::create()
{
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
    KIV_TRY(check(key != nullptr, "EVP_EC_gen"));
    Certificate certificate(X509_new());
    KIV_TRY(check(certificate != nullptr, "X509_new"));
    X509* cert = certificate.get();
    std::uint32_t serial = 0;
    KIV_TRY(check(RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) == 1, "RAND_bytes"));
    // X.509 versions count from zero: 2 means version 3.
    KIV_TRY(check(X509_set_version(cert, 2) == 1, "X509_set_version"));
    // The shift leaves 31 random bits, at most 2147483647, so the serial is never negative even
    // where long has 32 bits.
    KIV_TRY(check(ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(serial >> 1)) == 1, "ASN1_INTEGER_set"));
    KIV_TRY(check(X509_gmtime_adj(X509_getm_notBefore(cert), -validBeforeNowSeconds) != nullptr, "notBefore"));
    KIV_TRY(check(X509_gmtime_adj(X509_getm_notAfter(cert), validAfterNowSeconds) != nullptr, "notAfter"));
    KIV_TRY(check(X509_set_pubkey(cert, key.get()) == 1, "X509_set_pubkey"));
    // Points into the certificate, so the entry added next changes the certificate directly and
    // the name is not freed here.
    X509_NAME* name = X509_get_subject_name(cert);
    KIV_TRY(check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0) == 1,
        "X509_NAME_add_entry_by_txt"));
    // Issuer equal to subject is what a self-signed certificate has. The name is copied, so the
    // common name must be in it by now.
    KIV_TRY(check(X509_set_issuer_name(cert, name) == 1, "X509_set_issuer_name"));
    // Signing comes last because the signature covers the fields set above; changing one
    // afterwards would invalidate it. Success is the signature's size, hence the test for more
    // than 0.
    KIV_TRY(check(X509_sign(cert, key.get(), EVP_sha256()) > 0, "X509_sign"));

    PairingCertificate made;
    made.certificatePem = KIV_TRY(toPem([cert](BIO* bio) { return PEM_write_bio_X509(bio, cert); }));
    made.privateKeyPem = KIV_TRY(toPem([&key](BIO* bio) {
        // No cipher and no passphrase: the key is written unencrypted and read back without a
        // prompt, leaving the file mode to limit who can read it.
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    }));
    made.fingerprint = fingerprintOfDER(derOf(cert));
    return made;
}

Expected<PairingCertificate> PairingCertificate::loadOrCreate(const std::string& directory)
{
    const auto certificatePath = directory + "/" + std::string(certificateFileName);
    const auto keyPath = directory + "/" + std::string(keyFileName);
    auto certificatePem = base::readRegularFileNoFollow(certificatePath, maxPemBytes);
    auto keyPem = base::readRegularFileNoFollow(keyPath, maxPemBytes);
    // One missing or unreadable file is enough to have both replaced.
    if (certificatePem && keyPem) {
        if (auto certificate = readCertificate(*certificatePem); certificate && keyMatches(certificate->get(), *keyPem))
            return PairingCertificate { *certificatePem, *keyPem, fingerprintOfDER(derOf(certificate->get())) };
    }
    // A pair that does not read (or does not match) is replaced: a phone
    // that pinned the old one pairs again.
    auto made = KIV_TRY(create());
    KIV_TRY(base::createDirectories(directory, 0700));
    // A stop between the two writes can leave halves of different pairs; keyMatches refuses those
    // on the next call and a new pair is made.
    KIV_TRY(base::writeFileAtomically(keyPath, made.privateKeyPem, 0600));
    KIV_TRY(base::writeFileAtomically(certificatePath, made.certificatePem, 0600));
    return made;
}

} // namespace kiv::pairing
