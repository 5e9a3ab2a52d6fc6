/*
 * Makes a fresh P-256 key and a certificate signed with that same key, and returns both as PEM
 * text. The fields are filled first, then the extensions, some of which read those fields, and the
 * signature comes last because it covers them all. Each OpenSSL step goes through one check that
 * throws with the step's name, while owning pointers free the key, certificate and BIO on the way
 * out.
 */
#include "KivTestSupport/TestCertificate.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace kiv::test {

namespace {

// The start lies an hour in the past, so a clock running somewhat behind still finds the
// certificate valid.
constexpr long kValidBeforeNowSeconds = 60 * 60;
constexpr long kValidAfterNowSeconds = 24 * 60 * 60;
constexpr const char* kHostName = "127.0.0.1";
// The first wildcard stands for a deployment's own host name under a local
// stand-in of the Pages host's domain; the second for made-up names only a
// test's proxy knows.
constexpr const char* kAlternativeNames = "IP:127.0.0.1,DNS:localhost,DNS:*.pages.localhost,DNS:*.kiv-made-up.test";

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertificateDeleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
struct BioDeleter {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

void check(bool ok, const char* step)
{
    if (!ok)
        throw std::runtime_error(std::string("making the test certificate failed at ") + step);
}

// The certificate is passed as both issuer and subject, as it signs itself. The public key must
// already be set, because the "hash" value for the subject key identifier is computed from it.
void addExtension(X509* certificate, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, "X509V3_EXT_conf_nid");
    // X509_add_ext stores a copy, so ours is freed either way, and before the check, which may
    // throw. The -1 appends it at the end.
    bool added = X509_add_ext(certificate, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    check(added, "X509_add_ext");
}

// Takes the PEM writer as a callable that returns 1 on success, so certificate and key share the
// memory BIO handling.
template <typename Write>
std::string toPem(Write write)
{
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new(BIO_s_mem()));
    check(bio != nullptr, "BIO_new");
    check(write(bio.get()) == 1, "PEM_write");
    char* data = nullptr;
    // The data pointer refers to the BIO's own memory, so the string has to be built before the
    // BIO is freed on return.
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

} // namespace

TestCertificate makeSelfSignedCertificate()
{
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_EC_gen("P-256"));
    check(key != nullptr, "EVP_EC_gen");
    std::unique_ptr<X509, CertificateDeleter> certificate(X509_new());
    check(certificate != nullptr, "X509_new");
    X509* cert = certificate.get();

    std::uint32_t serial = 0;
    check(RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) == 1, "RAND_bytes");
    // Versions are encoded from zero: 2 means X.509 v3, the version that allows extensions.
    check(X509_set_version(cert, 2) == 1, "X509_set_version");
    // Dropping one bit keeps the serial from going negative even where long has 32 bits:
    // 0xFFFFFFFF becomes 2147483647.
    check(ASN1_INTEGER_set(X509_get_serialNumber(cert), static_cast<long>(serial >> 1)) == 1, "ASN1_INTEGER_set");
    check(X509_gmtime_adj(X509_getm_notBefore(cert), -kValidBeforeNowSeconds) != nullptr, "notBefore");
    check(X509_gmtime_adj(X509_getm_notAfter(cert), kValidAfterNowSeconds) != nullptr, "notAfter");
    check(X509_set_pubkey(cert, key.get()) == 1, "X509_set_pubkey");
    X509_NAME* name = X509_get_subject_name(cert);
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(kHostName), -1, -1, 0) == 1, "CN");
    // Issuer equal to subject makes it self-issued. The name is copied, so the CN entry must be in
    // it by now.
    check(X509_set_issuer_name(cert, name) == 1, "X509_set_issuer_name");
    addExtension(cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign");
    addExtension(cert, NID_subject_key_identifier, "hash");
    addExtension(cert, NID_subject_alt_name, kAlternativeNames);
    // X509_sign returns the signature's size, not 1, hence the comparison with zero. A field
    // changed after this would no longer match the signature.
    check(X509_sign(cert, key.get(), EVP_sha256()) > 0, "X509_sign");

    TestCertificate result;
    result.certificatePem = toPem([&](BIO* bio) { return PEM_write_bio_X509(bio, cert); });
    // No cipher and no passphrase are given, so the private key is written unencrypted.
    result.privateKeyPem = toPem([&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr); });
    return result;
}

} // namespace kiv::test
