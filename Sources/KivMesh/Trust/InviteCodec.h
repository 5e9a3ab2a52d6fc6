#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::mesh {

class MeshConsumedInvitesRegistry;

enum class InviteCodeError {
    malformedString,
    signatureInvalid,
    nodeIDMismatch,
    expired,
    malformedKey,
    signFailed,
    alreadyConsumed,
};

// What the inviter signs. A payload made here has its label cleaned; one
// read from an invite keeps the label as received, since it was signed.
struct InvitePayload {
    std::string nodeID;
    std::string signingPublicKeyHex;
    std::optional<std::string> keyAgreementPublicKeyHex;
    std::string label;
    std::vector<std::string> relayEndpoints;
    // Seconds since 1970 with a fraction.
    double expiresAtEpoch { 0 };
    std::string invitationID;

    std::string canonicalBytes() const;
    // The label as it may be shown or stored.
    std::string displayLabel() const;
    friend bool operator==(const InvitePayload&, const InvitePayload&) = default;
};

struct InviteCode {
    InvitePayload payload;
    std::string signatureHex;
    std::string wireVersion { "1" };

    friend bool operator==(const InviteCode&, const InviteCode&) = default;
};

template <class T>
using InviteExpected = std::expected<T, InviteCodeError>;

// The signed invite one node hands another to be trusted by it, and its text.
// Holds no state; any thread.
class InviteCodec {
public:
    static constexpr double defaultExpiresInSeconds = 1800;
    // Texts, relay lists and relay URLs beyond these are refused unread.
    static constexpr std::size_t maxTextBytes = 8 * 1024;
    static constexpr std::size_t maxRelayEndpoints = 8;
    static constexpr std::size_t maxRelayURLBytes = 2048;

    static InviteExpected<InviteCode> mint(std::string_view nodeID, std::string_view signingPublicKeyHex, std::string_view signingPrivateKeyHex,
        std::optional<std::string_view> keyAgreementPublicKeyHex, std::string_view label, std::vector<std::string> relayEndpoints,
        double expiresInSeconds, double nowEpochSeconds);
    static InviteExpected<InviteCode> mint(std::string_view nodeID, std::string_view signingPublicKeyHex, std::string_view signingPrivateKeyHex,
        std::optional<std::string_view> keyAgreementPublicKeyHex, std::string_view label, std::vector<std::string> relayEndpoints,
        double expiresInSeconds = defaultExpiresInSeconds);

    static InviteExpected<InvitePayload> verify(const InviteCode& code, double nowEpochSeconds);
    // verify(), then refused when this signer's invitation id was accepted
    // here before. Does not record it: the accepting side does, once trusted.
    static InviteExpected<InvitePayload> verify(const InviteCode& code, MeshConsumedInvitesRegistry& consumedLedger, double nowEpochSeconds);

    static std::string encode(const InviteCode& code);
    static InviteExpected<InviteCode> decode(std::string_view text);

    // The expiry as the canonical text writes it: the shortest decimal that
    // reads back as the same number, always with a fraction ("1800.0").
    static std::string expiryText(double expiresAtEpoch);
    static double nowEpochSeconds();
    // The text the settings shows for each error.
    static std::string_view message(InviteCodeError error);

private:
    static InviteExpected<std::string> sign(std::string_view canonical, std::string_view ed25519PrivHex);
};

} // namespace kiv::mesh
