/*
 * Answers whether a public key is trusted, whether an issue time is acceptable, and whether a
 * (key, signature) pair was already seen. One mutex guards the checker and the replay record,
 * whose deque holds expiry times and whose hash set gives quick lookup; the two must change
 * together. sawAndMark does not judge the issue time, which is isWithinClockSkew's separate test.
 */
#include "KivBrain/Gateway/FederationTrustStore.h"
#include "KivText/Text.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <limits>

namespace kiv::brain {

namespace {

double systemNow()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Lowercasing makes "AB" and "ab" one key, so resending the same hex in another case still counts
// as seen.
std::string replayKey(std::string_view pubHex, std::string_view sigHex)
{
    return text::asciiLowercased(pubHex) + ":" + text::asciiLowercased(sigHex);
}

} // namespace

FederationTrustStore::FederationTrustStore(Clock clock)
    : m_clock(clock ? std::move(clock) : Clock(systemNow))
{
}

void FederationTrustStore::registerChecker(TrustChecker checker)
{
    std::lock_guard lock(m_mutex);
    m_checker = std::move(checker);
}

bool FederationTrustStore::isConfigured() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<bool>(m_checker);
}

bool FederationTrustStore::isTrusted(const std::string& publicKeyHex) const
{
    TrustChecker checker;
    {
        std::lock_guard lock(m_mutex);
        // Copied so the checker runs unlocked: it may be slow or call back into the store without
        // deadlocking on m_mutex.
        checker = m_checker;
    }
    return checker && checker(publicKeyHex);
}

double FederationTrustStore::now() const
{
    return m_clock();
}

bool FederationTrustStore::isWithinClockSkew(double iat) const
{
    const double current = now();
    // With the clock at 1000, issue times from 700 to 1060 pass, both ends included.
    return iat <= current + maxForwardSkew && iat >= current - maxBackwardSkew;
}

// The caller must hold m_mutex.
void FederationTrustStore::prune(double now)
{
    if (now < m_earliestExpiry)
        return;
    // Entries lie in marking order, not expiry order, so the whole deque is searched. Partitioning
    // keeps the expired entries intact at the back, where their keys are still readable for the
    // set.
    auto expired = std::stable_partition(m_replayEntries.begin(), m_replayEntries.end(),
        [&](const ReplayEntry& entry) { return entry.expiresAt > now; });
    for (auto it = expired; it != m_replayEntries.end(); ++it)
        m_replayKeys.erase(it->key);
    m_replayEntries.erase(expired, m_replayEntries.end());
    m_earliestExpiry = std::numeric_limits<double>::infinity();
    for (const auto& entry : m_replayEntries)
        m_earliestExpiry = std::min(m_earliestExpiry, entry.expiresAt);
}

void FederationTrustStore::unmark(std::string_view pubHex, std::string_view sigHex)
{
    auto key = replayKey(pubHex, sigHex);
    std::lock_guard lock(m_mutex);
    if (!m_replayKeys.erase(key))
        return;
    // The newest entries are at the back, and the one marked a moment ago with them.
    auto entry = std::find_if(m_replayEntries.rbegin(), m_replayEntries.rend(), [&key](const ReplayEntry& kept) { return kept.key == key; });
    if (entry != m_replayEntries.rend())
        m_replayEntries.erase(std::next(entry).base());
}

bool FederationTrustStore::sawAndMark(std::string_view pubHex, std::string_view sigHex, double iat)
{
    const double current = now();
    std::string key = replayKey(pubHex, sigHex);

    std::lock_guard lock(m_mutex);
    if (!m_replayEntries.empty())
        prune(current);
    if (m_replayKeys.contains(key))
        return true;
    // A full table refuses every new envelope until entries expire.
    if (m_replayEntries.size() >= maxReplayEntries)
        return true;
    m_replayKeys.insert(key);
    const double expiresAt = iat + maxBackwardSkew;
    // With no entries left, the old minimum is stale and is replaced, not compared.
    m_earliestExpiry = m_replayEntries.empty() ? expiresAt : std::min(m_earliestExpiry, expiresAt);
    m_replayEntries.push_back({ std::move(key), expiresAt });
    return false;
}

} // namespace kiv::brain
