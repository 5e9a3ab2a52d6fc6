#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kiv::brain {

// Decides whether federation envelopes come from one of our peers and whether
// one has been seen before. The running mesh registers the trust checker.
class FederationTrustStore {
public:
    // Answers whether the node a pushed key belongs to (its node id, which
    // the route derives from the key) is a paired peer. Called without the
    // store's lock held, from any thread.
    using TrustChecker = std::function<bool(const std::string& publicKeyHex)>;
    using Clock = std::function<double()>; // seconds since 1970

    static constexpr double maxForwardSkew = 60;
    static constexpr double maxBackwardSkew = 300;
    static constexpr double maxClockSkew = 300;
    static constexpr std::size_t maxReplayEntries = 100000;

    // `clock` defaults to the system clock.
    explicit FederationTrustStore(Clock clock = {});

    void registerChecker(TrustChecker checker);
    bool isConfigured() const;
    bool isTrusted(const std::string& publicKeyHex) const;

    // The replay guard: true when this (key, signature) pair was seen within
    // its window, or when the table is full; false when it is new, and it is
    // then remembered until iat + maxBackwardSkew.
    bool sawAndMark(std::string_view pubHex, std::string_view sigHex, double iat);
    // Forgets a marked envelope whose memory could not be stored, so that
    // its sender may send it again.
    void unmark(std::string_view pubHex, std::string_view sigHex);

    // Whether an issue time lies inside the accepted window around now.
    bool isWithinClockSkew(double iat) const;

    double now() const;

private:
    struct ReplayEntry {
        std::string key;
        double expiresAt;
    };

    void prune(double now);

    Clock m_clock;
    mutable std::mutex m_mutex;
    TrustChecker m_checker;
    std::deque<ReplayEntry> m_replayEntries;
    std::unordered_set<std::string> m_replayKeys;
    // Nothing can expire before this, so most calls skip the walk.
    double m_earliestExpiry { 0 };
};

} // namespace kiv::brain
