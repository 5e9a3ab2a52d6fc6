#pragma once

#include "KivBase/Error.h"
#include "KivPairing/PairingLog.h"
#include "KivPairing/PairingRecords.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv::pairing {

class PairingFiles;

// The one owner of the process's pairing state: the live code, the paired
// devices with their tokens, the linked account and the pending challenges.
// One mutex guards the state; file reads and writes happen outside it, so a
// gateway thread checking a token never waits on another caller's save.
class PairingManager {
public:
    static constexpr std::string_view codeAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    static constexpr std::size_t codeLength = 6;
    static constexpr std::chrono::seconds codeLifetime { 300 };
    static constexpr int maxFailedCodeAttempts = 5;
    static constexpr std::chrono::seconds tokenIdleExpiry { 2'592'000 }; // 30 days
    static constexpr std::chrono::seconds challengeLifetime { 300 };
    static constexpr int maxChallengeAttempts = 5;
    static constexpr std::size_t tokenBytes = 32;
    static constexpr int staleDeviceDays = 7;
    // An accepted token moves lastSeen in memory every time, on disk at most this often.
    static constexpr std::chrono::seconds lastSeenWriteInterval { 60 };

    struct Storage {
        std::function<std::vector<PairedDevice>()> loadDevices;
        std::function<void(const std::vector<PairedDevice>&)> saveDevices;
        std::function<std::optional<UserAccount>()> loadUserAccount;
        std::function<void(const UserAccount&)> saveUserAccount;
        std::function<void()> clearUserAccount;
    };
    static Storage storageOver(PairingFiles& files);

    struct AuthResult {
        std::string userID;
        std::string email;
    };
    struct AuthFailure {
        enum class Kind { authValidationFailed, authValidatorNotConfigured } kind;
        std::string text;
    };
    using AuthValidator = std::function<std::expected<AuthResult, AuthFailure>(const std::string& authToken)>;

    struct Options {
        Storage storage;
        PairingLog log {};
        std::function<TimePoint()> now { [] { return time::Clock::now(); } };
        std::function<std::string(std::size_t)> randomBytes {};
        // Absent: every account token fails as not configured.
        AuthValidator validateAuthToken {};
    };

    struct Paired {
        std::string token;
        std::string deviceId;
    };
    struct AuthPaired {
        std::string token;
        std::string deviceId;
        std::string userID;
        std::string email;
    };
    enum class CodeRefusal {
        notActive, // no live code, or its time ran out
        mismatch,
        attemptsExhausted, // this wrong code was the last allowed: the code is gone
    };
    struct CodeState {
        std::string code;
        bool active { false };
        std::optional<TimePoint> expiresAt;
        std::string qrString;
    };

    // A paired device's mesh node came or went: bound by the device, or
    // gone with the device (or replaced by its next binding).
    struct MeshBindingChange {
        enum class Kind { bound, removed };
        Kind kind;
        std::string deviceId;
        std::string meshNodeID;
        std::string deviceName;
    };
    using MeshBindingObserver = std::function<void(const MeshBindingChange&)>;

    explicit PairingManager(Options options);

    // Told of every change after it is saved, on the changing caller's
    // thread; one observer, replaced by the next.
    void observeMeshBindings(MeshBindingObserver observer);

    // Loads devices and account once, purging stale same-name duplicates.
    void bootstrap();

    // With a TLS port, the QR text names it after the fingerprint.
    std::string generateCode(std::string_view host, std::uint16_t port, const std::optional<std::string>& tlsFingerprint,
        std::optional<std::uint16_t> tlsPort = std::nullopt);
    void expireCode();
    bool sweepExpiredCode();
    CodeState codeState();

    // The code is matched and cleared in one locked step, so one code pairs
    // one device however many requests carry it.
    std::expected<Paired, CodeRefusal> pair(std::string_view code, const std::string& deviceName);
    Paired autoPair(const std::string& deviceName, const std::optional<std::string>& appleUserID);
    std::expected<AuthPaired, AuthFailure> authPair(const std::string& authToken, const std::string& deviceName);

    bool verifyToken(const std::string& token);
    bool isAuthorized(const std::string& token);
    std::optional<std::string> deviceID(const std::string& token);

    void storePendingChallenge(const std::string& deviceId, const std::string& challenge);
    std::optional<std::string> consumePendingChallenge(const std::string& deviceId);
    enum class ChallengeAnswer {
        // No live challenge for the device.
        none,
        refused,
        accepted,
    };
    // Checks an answer to the device's live challenge with `verifies`. An
    // accepted answer uses the challenge up; a refused one leaves it for the
    // right answer until it expires or `maxChallengeAttempts` have failed.
    ChallengeAnswer answerPendingChallenge(const std::string& deviceId, const std::function<bool(const std::string& challenge)>& verifies);

    std::vector<PairedDevice> listDevices();
    // True when a device with that id was removed.
    bool unpair(const std::string& deviceId);
    bool bindAppleUserIDIfMissing(const std::string& deviceId, const std::string& appleUserID);
    // A fresh token for the device; the old one stops working at once.
    std::optional<std::string> renewToken(const std::string& deviceId);
    void unpairUser(bool wipeData);
    void storeDevicePublicKey(const std::string& deviceId, const std::string& publicKey);
    // Refuses a node id already bound to another device.
    bool setMeshNodeID(const std::string& deviceId, const std::string& meshNodeID);
    std::optional<PairedDevice> deviceForMeshNodeID(const std::string& meshNodeID);
    bool setMeshInviteMetadata(const std::string& deviceId, const std::optional<std::string>& keyAgreementPublicKeyHex,
        const std::optional<std::vector<std::string>>& relayEndpoints, const std::optional<std::string>& tailscaleHostPort);
    std::optional<UserAccount> currentUserAccount();

private:
    struct PendingChallenge {
        std::string challenge;
        TimePoint expiry;
        int failedAttempts { 0 };
    };

    void log(std::string_view level, std::string_view message) const;
    std::string newToken() const;
    PairedDevice newDevice(const std::string& name, TimePoint at) const;
    void expireCodeLocked();
    bool sweepExpiredCodeLocked(TimePoint now);
    // Removes outdated same-name duplicates; the caller holds the lock.
    int purgeStaleDevicesLocked(int olderThanDays);
    PairedDevice* findLocked(const std::string& deviceId);
    PairedDevice* findByTokenLocked(const std::string& token);
    // Writes the whole current list; saves run one at a time, each taking
    // the list as it stands when it starts, so the last write is the newest.
    void saveDevices();
    void tellMeshBindings(const std::vector<MeshBindingChange>& changes);
    static void noteRemovedNodes(const std::vector<PairedDevice>& removed, std::vector<MeshBindingChange>& changes);

    Options m_options;
    std::mutex m_bootstrapMutex;
    std::mutex m_saveMutex;
    std::mutex m_mutex;
    bool m_loaded { false };
    std::vector<PairedDevice> m_devices;
    std::optional<UserAccount> m_account;
    std::string m_pairingCode;
    bool m_pairingActive { false };
    std::optional<TimePoint> m_pairingCodeExpiresAt;
    std::string m_qrString;
    int m_failedCodeAttempts { 0 };
    std::map<std::string, PendingChallenge> m_pendingChallenges;
    std::map<std::string, TimePoint> m_lastSeenWritten;
    std::mutex m_observerMutex;
    MeshBindingObserver m_meshBindingObserver;
};

} // namespace kiv::pairing
