/*
 * Keeps the recent attempt times of each address and admits a new one while fewer than the maximum
 * lie inside the sliding window.
 */
#include "KivPairing/PairingAttemptLimit.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv::pairing {

PairingAttemptLimit::PairingAttemptLimit(PairingLog log, Now now)
    : m_log(std::move(log))
    , m_now(std::move(now))
{
}

bool PairingAttemptLimit::admit(const std::string& address)
{
    const auto now = m_now();
    const auto cutoff = now - window;
    std::lock_guard lock(m_mutex);
    auto& times = m_attempts[address];
    // With attempts at 0, 10, 20, 30 and 40 seconds, one at 50 is refused; at 60 the first expires
    // and one passes.
    std::erase_if(times, [cutoff](auto at) { return at <= cutoff; });
    if (times.size() >= maxAttemptsPerIPPerMinute) {
        if (m_log)
            m_log("warn", fmt::format("pairing rate-limit hit for {} ({} in {}s) — refusing the attempt", address, times.size(), window.count()));
        // Refusals are not recorded, so retrying does not lengthen the wait.
        return false;
    }
    times.push_back(now);
    if (m_attempts.size() >= pruneAtAddresses) {
        for (auto it = m_attempts.begin(); it != m_attempts.end();) {
            std::erase_if(it->second, [cutoff](auto at) { return at <= cutoff; });
            it = it->second.empty() ? m_attempts.erase(it) : std::next(it);
        }
    }
    return true;
}

} // namespace kiv::pairing
