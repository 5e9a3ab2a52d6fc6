#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::settings {

// What a decoded and verified invite holds, as the accept panel shows it.
struct InvitePreview {
    std::string nodeID;
    std::string label;
    std::optional<std::string> keyAgreementPublicKeyHex;
    std::vector<std::string> relayEndpoints;
    // Seconds since 1970.
    double expiresAtEpoch { 0 };
    std::string invitationID;
};

// `ownInvite`: this computer minted it; a node does not trust itself.
enum class InviteCodeError { malformedString, signatureInvalid, nodeIDMismatch, expired, malformedKey, signFailed, alreadyConsumed, ownInvite, other };

// The panel's line for each failure.
std::string inviteErrorText(InviteCodeError error);

// The mesh layer's invite decoding and signature check, and its record of
// invites already accepted on this machine.
class InviteVerifier {
public:
    virtual ~InviteVerifier() = default;
    virtual std::expected<InvitePreview, InviteCodeError> decodeAndVerify(std::string_view text, std::chrono::system_clock::time_point now) const = 0;
    virtual bool isConsumed(const std::string& invitationID, const std::string& signerNodeID) const = 0;
};

// Which side effects an accepted invite set off.
struct InviteAcceptFlags {
    bool trusted { false };
    bool metadataAppliedToPairedDevice { false };
    bool relayPumpRegistered { false };
};

// The accept panel of the Mesh section, without its view: the field's text,
// the verified invite awaiting "Accept invite", and the red and green lines.
// Calls arrive on the main thread; the consumed check and the accept hook
// run through `offMain`, their answers coming back through `onMain`.
class MeshInviteAccept {
public:
    using Hook = std::function<InviteAcceptFlags(const InvitePreview&)>;
    struct Services {
        // Absent until the mesh layer is part of the program.
        std::shared_ptr<const InviteVerifier> verifier;
        // Reads the desktop's accept slot at the moment of each accept; an
        // empty answer means no hook is installed.
        std::function<Hook()> hook;
        std::function<void(std::function<void()>)> offMain;
        std::function<void(std::function<void()>)> onMain;
        std::function<std::chrono::system_clock::time_point()> wallClock;
        // The relays an accepted invite may hand on: ws or wss with a host
        // that the peer screen admits.
        std::function<bool(const std::string& url)> relayAllowed;
        std::function<void()> changed;
    };

    static constexpr std::size_t kMaximumInviteBytes = 16 * 1024;
    static constexpr std::string_view kNotInstalled = "Mesh accept coordinator isn't installed yet \u2014 restart the app.";
    static constexpr std::string_view kAlreadyAccepted = "This invite has already been accepted on this device. Ask the inviter to mint a fresh one.";

    explicit MeshInviteAccept(Services services);
    ~MeshInviteAccept();

    const std::string& rawInvite() const { return m_rawInvite; }
    const std::optional<InvitePreview>& preview() const { return m_preview; }
    const std::optional<std::string>& error() const { return m_error; }
    const std::optional<std::string>& status() const { return m_status; }
    bool accepting() const { return m_accepting; }

    // An edit, a paste or a scan: the field holds `text` and is decoded.
    void setRawInvite(std::string text);
    void clear();
    void accept();

    // {label, value} rows of the preview, the expiry counted against `now`.
    std::vector<std::pair<std::string, std::string>> previewRows(std::chrono::system_clock::time_point now) const;

private:
    void decodeIfReady(bool emptiedByAccept);
    void askConsumed(std::string trimmed, InvitePreview preview);
    void finishAccept(const InvitePreview& invite, InviteAcceptFlags flags);
    void setError(std::string text);

    Services m_services;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
    std::string m_rawInvite;
    std::optional<InvitePreview> m_preview;
    std::optional<std::string> m_error;
    std::optional<std::string> m_status;
    bool m_accepting { false };
};

// "Accepted: trusted in registry, relay pump armed." and the other outcome texts.
std::string acceptOutcomeText(const InviteAcceptFlags& flags, bool hasRelayKey);

// Display form of an invite's label: without control characters and the
// bidirectional overrides that could make it read as another name.
std::string displayLabel(std::string_view label);

} // namespace kiv::settings
