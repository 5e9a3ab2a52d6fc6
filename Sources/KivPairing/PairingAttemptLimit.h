#pragma once

#include "KivPairing/PairingLog.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kiv::pairing {

// Pairing attempts one address may make: five a minute, so a code or a
// consent prompt cannot be guessed or spammed from the network. A paired
// device's own calls are not attempts and are never counted. Every address
// counts, this machine's too: a forwarder of the TLS port on this computer
// brings every caller it relays from 127.0.0.1.
class PairingAttemptLimit {
public:
    static constexpr std::size_t maxAttemptsPerIPPerMinute = 5;
    static constexpr std::chrono::seconds window { 60 };
    static constexpr std::size_t pruneAtAddresses = 65;

    using Now = std::function<std::chrono::steady_clock::time_point()>;

    explicit PairingAttemptLimit(PairingLog log = {}, Now now = [] { return std::chrono::steady_clock::now(); });

    // Whether an attempt from `address` may go on; records it when so.
    bool admit(const std::string& address);

private:
    const PairingLog m_log;
    const Now m_now;
    std::mutex m_mutex;
    std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> m_attempts;
};

} // namespace kiv::pairing
