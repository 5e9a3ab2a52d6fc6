#pragma once

#include "KivBase/Subscription.h"
#include "KivVirUrodo/Catalog.h"
#include "KivVirUrodo/ChangeObservers.h"
#include "KivVirUrodo/StoreFile.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kiv::virurodo {

struct SoakConfig {
    double windowSeconds { 172800 };
    double failureRateThreshold { 0.3 };
    int minimumAttempts { 5 };
};

struct SoakAttempt {
    enum class Result { ok, fail };
    std::string version {};
    Result result { Result::ok };
    std::chrono::system_clock::time_point at {};

    friend bool operator==(const SoakAttempt&, const SoakAttempt&) = default;
};

struct ModSoakState {
    std::string currentVersion {};
    std::chrono::system_clock::time_point windowStart {};
    // Recent attempts of the current version, oldest first.
    std::vector<SoakAttempt> attempts {};
    bool rolledBack { false };

    friend bool operator==(const ModSoakState&, const ModSoakState&) = default;
};

struct SoakTelemetry {
    std::string modId {};
    std::string currentVersion {};
    int totalAttempts { 0 };
    int failedAttempts { 0 };
    double failureRate { 0 };
    double secondsRemaining { 0 };
    bool rolledBack { false };

    friend bool operator==(const SoakTelemetry&, const SoakTelemetry&) = default;
};

// A bundle to install: its address and, when known, its digest.
struct ResolvedBundle {
    std::string url {};
    std::optional<std::string> hash {};

    friend bool operator==(const ResolvedBundle&, const ResolvedBundle&) = default;
};

// Watches each newly released module version through a soak window: every
// catalogue install on this computer is recorded against the version
// installed, and when too many recent installs of the current version fail
// the module is rolled back, so installs get the bundle the release replaced
// until the rollback is cleared or a newer version arrives. Kept in
// "soak-window.json" in the store's folder. Main thread only.
class SoakWindowLedger {
public:
    static constexpr std::string_view kFileName = "soak-window.json";
    static constexpr std::string_view kUnknownVersion = "unknown";

    SoakWindowLedger(std::string file, MainQueue& mainQueue, WallClock clock = {});

    const std::map<std::string, ModSoakState>& states() const { return m_states; }
    const SoakConfig& config() const { return m_config; }

    // Starts a fresh window for the version, rollback cleared.
    void versionPublished(const std::string& modId, const std::string& newVersion);
    // Records one install of `version` (the version that was installed). An
    // outcome of another version starts the watch over for it, except while
    // rolled back: then it is an install of the prior bundle and does not
    // count for the rolled-back release.
    void recordOutcome(const std::string& modId, const std::string& version, SoakAttempt::Result result);
    // Which bundle an install fetches: the prior one while rolled back, else
    // the current one, else the prior one. Only a bundle with an https
    // address and a 64-digit hex digest is answered.
    std::optional<ResolvedBundle> resolveBundle(const std::string& modId, const std::optional<std::string>& currentURL,
        const std::optional<std::string>& currentHash, const std::optional<PriorBundleSnapshot>& prior) const;
    void clearRollback(const std::string& modId);
    bool isRolledBack(const std::string& modId) const;
    bool isInSoakWindow(const std::string& modId) const;
    std::optional<SoakTelemetry> telemetry(const std::string& modId) const;

    Subscription observe(std::function<void()> changed) { return m_observers.observe(std::move(changed)); }

private:
    void load();
    void persist();
    ModSoakState freshState(const std::string& version) const;
    double secondsSince(std::chrono::system_clock::time_point moment) const;

    StoreFile m_file;
    WallClock m_clock;
    SoakConfig m_config;
    std::map<std::string, ModSoakState> m_states;
    ChangeObservers m_observers;
};

// Whether a bundle may be fetched: an https address with a host and a
// SHA-256 digest of 64 hexadecimal digits.
bool isFetchableBundle(const std::optional<std::string>& url, const std::optional<std::string>& hash);

} // namespace kiv::virurodo
