/*
 * Makes RSA-signed tokens and serves the matching key sets, so that verifier tests need no
 * network. A test creates a TestRSAKey, puts its jwk into serve, and gives the result of
 * function() to the verifier in place of a real fetch. The fetcher and the functions it has handed
 * out share one State behind a mutex. A fetch is counted first, then waits at the gate, and only
 * then reads the scripted answer.
 */
#pragma once

#include "KivCrypto/Encoding.h"
#include "KivPairing/AppleJWTVerifier.h"

#include "KivBase/NlohmannJson.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace kiv::pairing::test {

// An RSA signing key as Apple holds one, for tokens the tests make.
class TestRSAKey {
public:
    explicit TestRSAKey(unsigned bits = 2048)
        : m_key(EVP_RSA_gen(bits), EVP_PKEY_free)
    {
        if (!m_key)
            throw std::runtime_error("RSA key generation failed");
    }

    std::string modulus() const { return parameter(OSSL_PKEY_PARAM_RSA_N); }
    std::string exponent() const { return parameter(OSSL_PKEY_PARAM_RSA_E); }

    nlohmann::json jwk(const std::string& kid) const
    {
        return { { "kty", "RSA" }, { "kid", kid }, { "use", "sig" }, { "alg", "RS256" }, { "n", crypto::base64UrlEncode(modulus()) },
            { "e", crypto::base64UrlEncode(exponent()) } };
    }

    std::string sign(std::string_view input) const
    {
        // The context has an owner here, so it is freed on return and also when the string
        // allocation below throws.
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, m_key.get());
        std::size_t length = 0;
        // With a null buffer this call signs nothing and only reports the largest signature size,
        // 256 bytes for a 2048-bit key. The second call writes the signature and sets the length
        // actually used.
        EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(input.data()), input.size());
        std::string signature(length, '\0');
        EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
            reinterpret_cast<const unsigned char*>(input.data()), input.size());
        signature.resize(length);
        return signature;
    }

    // A compact JWS of the header and payload objects.
    std::string token(const nlohmann::json& header, const nlohmann::json& payload) const
    {
        // The signature covers the encoded text with its dot, not the JSON. The same string must
        // therefore be signed and placed in the token.
        const auto input = crypto::base64UrlEncode(header.dump()) + "." + crypto::base64UrlEncode(payload.dump());
        return input + "." + crypto::base64UrlEncode(sign(input));
    }

private:
    std::string parameter(const char* name) const
    {
        BIGNUM* number = nullptr;
        EVP_PKEY_get_bn_param(m_key.get(), name, &number);
        std::string bytes(static_cast<std::size_t>(BN_num_bytes(number)), '\0');
        // Writes the number big-endian without leading zero bytes, the form a JWK wants before
        // encoding. The usual exponent 65537 becomes the three bytes 01 00 01.
        BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
        BN_free(number);
        return bytes;
    }

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key;
};

// The key set URL as the verifier's fetch function sees it: a scripted
// answer, a count of the fetches, and a gate that holds a fetch until the
// test opens it.
class FakeJwksFetcher {
public:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int status { 200 };
        std::string body { R"({"keys":[]})" };
        bool offline { false };
        bool held { false };
        int fetches { 0 };
    };

    // Also ends an earlier goOffline, but leaves the gate and the count as they are.
    void serve(const std::vector<nlohmann::json>& keys, int status = 200)
    {
        std::lock_guard lock(m_state->mutex);
        m_state->body = nlohmann::json { { "keys", keys } }.dump();
        m_state->status = status;
        m_state->offline = false;
    }
    void goOffline()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->offline = true;
    }
    void hold()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->held = true;
    }
    void release()
    {
        std::lock_guard lock(m_state->mutex);
        m_state->held = false;
        m_state->changed.notify_all();
    }
    // Waits until at least `count` fetches have begun.
    void waitForFetches(int count)
    {
        std::unique_lock lock(m_state->mutex);
        // The count rises before a fetch reaches the gate, so this returns even while the fetches
        // are held.
        m_state->changed.wait(lock, [&] { return m_state->fetches >= count; });
    }
    int fetches() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->fetches;
    }

    JWKSFetcher function() const
    {
        // The closure holds the shared state and not the fetcher, so it may outlive the
        // FakeJwksFetcher that made it.
        return [state = m_state](const std::string&) -> Expected<JWKSResponse> {
            std::unique_lock lock(state->mutex);
            ++state->fetches;
            state->changed.notify_all();
            // Waiting gives up the mutex, so the test can call serve or goOffline meanwhile. A
            // held fetch answers with what is set when it wakes, not with what was set when it
            // began.
            state->changed.wait(lock, [&] { return !state->held; });
            if (state->offline)
                return fail("network is down");
            return JWKSResponse { state->status, state->body };
        };
    }

private:
    std::shared_ptr<State> m_state { std::make_shared<State>() };
};

} // namespace kiv::pairing::test
