#pragma once

// The companion's side of pairing with a "Kiv" program: the attestation it
// signs its pairing request with, and its JSON requests and answers.

#include "KivPairing/PairingSignatures.h"
#include "KivTestSupport/GatewayTestClient.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <string_view>

namespace kiv::companion {

// The key the program reads from KIV_PAIRING_ATTESTATION_KEY_FILE.
inline constexpr std::string_view attestationKey = "companion-attestation-key-for-the-program";

inline std::string attestationHeaders()
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const auto timestamp = std::to_string(seconds);
    return "X-Kiv-Timestamp: " + timestamp + "\r\nX-Kiv-Attest: " + pairing::hmacSHA256Hex(attestationKey, timestamp) + "\r\n";
}

// The answer to a JSON request: its status line under "status" beside the
// body's own keys (whose "status" is not needed here).
inline nlohmann::json answerOf(const std::string& answer)
{
    auto parsed = nlohmann::json::parse(test::bodyOf(answer), nullptr, false);
    if (!parsed.is_object())
        parsed = nlohmann::json::object();
    parsed["status"] = test::statusLineOf(answer);
    return parsed;
}

inline std::string jsonRequest(std::string_view method, std::string_view target, const nlohmann::json& body, std::string_view headers = {})
{
    const auto text = body.dump();
    return std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(headers)
        + "Content-Type: application/json\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
}

} // namespace kiv::companion
