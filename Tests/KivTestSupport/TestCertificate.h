#pragma once

#include <string>

namespace kiv::test {

struct TestCertificate {
    std::string certificatePem;
    std::string privateKeyPem;
};

// A fresh P-256 key and a self-signed certificate for 127.0.0.1, localhost
// and *.pages.localhost, valid from an hour ago for a day. Throws when OpenSSL fails.
TestCertificate makeSelfSignedCertificate();

} // namespace kiv::test
