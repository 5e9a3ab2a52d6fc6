#pragma once

#include "KivBase/Time.h"

#include "KivBase/NlohmannJson.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kiv::pairing {

using TimePoint = time::TimePoint;

// A companion device that paired with this machine.
struct PairedDevice {
    static constexpr std::chrono::seconds defaultExpiryInterval { 7'776'000 }; // 90 days
    static constexpr std::chrono::seconds recentWindow { 300 };

    std::string id; // upper-case UUID
    std::string name;
    std::string token; // 43 characters of URL-safe base64
    TimePoint pairedAt;
    std::optional<TimePoint> lastSeen;
    std::optional<std::string> userID;
    std::optional<std::string> appleUserID;
    std::optional<std::string> publicKey;
    std::optional<TimePoint> expiresAt;
    std::optional<std::string> meshNodeID; // lower case
    std::optional<std::string> meshKeyAgreementPublicKeyHex;
    std::optional<std::vector<std::string>> relayEndpoints;
    std::optional<std::string> tailscaleHostPort;

    TimePoint expiry() const { return expiresAt.value_or(pairedAt + defaultExpiryInterval); }
    // Strictly after the expiry: at the instant itself the pairing still holds.
    bool isAbsolutelyExpired(TimePoint now) const { return now > expiry(); }
    bool isRecent(TimePoint now) const { return lastSeen && now - *lastSeen < recentWindow; }
    // When the device was last active: seen, else paired.
    TimePoint activityTime() const { return lastSeen.value_or(pairedAt); }

    friend bool operator==(const PairedDevice&, const PairedDevice&) = default;
};

// The account linked through account-token pairing.
struct UserAccount {
    std::string userID;
    std::string email;
    TimePoint pairedAt;
    TimePoint lastValidated;

    friend bool operator==(const UserAccount&, const UserAccount&) = default;
};

// ISO 8601 in UTC with whole seconds ("2025-01-31T12:00:00Z"); a fraction or
// an offset other than "Z" is refused.
std::string pairingDateText(TimePoint moment);
std::optional<TimePoint> parsePairingDate(std::string_view text);

nlohmann::json toJSON(const PairedDevice& device);
nlohmann::json toJSON(const UserAccount& account);
// Nothing when a required key is missing or any key has the wrong type;
// optional keys may be missing or null.
std::optional<PairedDevice> pairedDeviceFromJSON(const nlohmann::json& object);
std::optional<UserAccount> userAccountFromJSON(const nlohmann::json& object);

} // namespace kiv::pairing
