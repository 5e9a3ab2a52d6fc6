/*
 * Turns the text of an invite field into a verified preview and then, on request, into an accepted
 * invite. An edit goes through decodeIfReady on the calling thread, after which askConsumed looks
 * up the accepted record off it. accept repeats that lookup, filters the relays, runs the hook and
 * ends in finishAccept, which empties the field. Work given to offMain uses captured copies;
 * members are touched again in the onMain callbacks, once the shared m_alive flag has been read.
 */
#include "KivSettingsCore/MeshInviteAccept.h"

#include "KivSettingsCore/MeshRelays.h"
#include "KivText/Text.h"

#include <QList>
#include <QString>

namespace kiv::settings {

namespace {

std::string trimmedInvite(std::string_view text)
{
    return text::trimmedWhitespace(text);
}

// Covers the C0 controls, DEL and the C1 controls, so tab and newline count as hidden too. U+009F
// is hidden, while U+00A0, the no-break space, is kept.
bool isHiddenCharacter(char32_t character)
{
    if (character < 0x20 || (character >= 0x7F && character < 0xA0))
        return true;
    // Marks, embeddings, overrides and isolates of the bidirectional algorithm.
    return character == 0x061C || character == 0x200E || character == 0x200F || (character >= 0x202A && character <= 0x202E)
        || (character >= 0x2066 && character <= 0x2069);
}

} // namespace

// The switch has no default label, so a compiler can warn when a new enumerator lacks its line;
// `other` breaks out to the general text at the end.
std::string inviteErrorText(InviteCodeError error)
{
    switch (error) {
    case InviteCodeError::malformedString:
        return "Invite is malformed (not a valid base64url JSON).";
    case InviteCodeError::signatureInvalid:
        return "Invite signature is invalid \u2014 refusing to accept.";
    case InviteCodeError::nodeIDMismatch:
        return "Invite node ID doesn't match its embedded public key.";
    case InviteCodeError::expired:
        return "Invite has expired. Ask the inviter to re-mint.";
    case InviteCodeError::malformedKey:
        return "Invite contains a malformed public key.";
    case InviteCodeError::signFailed:
        return "Could not verify the invite (crypto failure).";
    case InviteCodeError::alreadyConsumed:
        return std::string(MeshInviteAccept::kAlreadyAccepted);
    case InviteCodeError::ownInvite:
        return "This invite is this computer's own.";
    case InviteCodeError::other:
        break;
    }
    return "Could not decode invite.";
}

// hasRelayKey matters only when no pump was registered: it tells a deferred pump from an invite
// that has nothing to arm. Trusted, no pump and a key give "Accepted: trusted in registry, relay
// pump deferred (start mesh networking to arm)."
std::string acceptOutcomeText(const InviteAcceptFlags& flags, bool hasRelayKey)
{
    std::vector<std::string> phrases;
    if (flags.trusted)
        phrases.emplace_back("trusted in registry");
    if (flags.metadataAppliedToPairedDevice)
        phrases.emplace_back("paired metadata updated");
    if (flags.relayPumpRegistered)
        phrases.emplace_back("relay pump armed");
    else if (hasRelayKey)
        phrases.emplace_back("relay pump deferred (start mesh networking to arm)");
    if (phrases.empty())
        return "Accepted \u2014 no side effects fired (no paired device matched and no relay key).";
    std::string text = "Accepted: ";
    for (std::size_t index = 0; index < phrases.size(); ++index)
        text += (index ? ", " : "") + phrases[index];
    return text + ".";
}

std::string displayLabel(std::string_view label)
{
    auto text = QString::fromUtf8(label.data(), static_cast<qsizetype>(label.size()));
    QString kept;
    // Goes by code points rather than UTF-16 units, so a character outside the basic plane is kept
    // or dropped whole. "Ann", a newline and "Bob" come out as "AnnBob".
    for (char32_t character : text.toUcs4())
        if (!isHiddenCharacter(character))
            kept += QString::fromUcs4(&character, 1);
    return kept.toStdString();
}

MeshInviteAccept::MeshInviteAccept(Services services)
    : m_services(std::move(services))
{
}

// Callbacks still queued hold their own reference to this flag and return when they find it false,
// before using `this`. It is a plain bool, so destruction belongs on the main thread, where they
// read it.
MeshInviteAccept::~MeshInviteAccept()
{
    *m_alive = false;
}

void MeshInviteAccept::setRawInvite(std::string text)
{
    m_rawInvite = std::move(text);
    decodeIfReady(false);
}

void MeshInviteAccept::clear()
{
    m_rawInvite.clear();
    m_preview.reset();
    m_error.reset();
    m_status.reset();
    m_services.changed();
}

// Leaves one line standing: an error removes the preview, so accept has nothing to act on, and the
// old status. It does not call changed; the caller does that once its own state is complete.
void MeshInviteAccept::setError(std::string text)
{
    m_preview.reset();
    m_status.reset();
    m_error = std::move(text);
}

void MeshInviteAccept::decodeIfReady(bool emptiedByAccept)
{
    auto trimmed = trimmedInvite(m_rawInvite);
    if (trimmed.empty()) {
        m_preview.reset();
        m_error.reset();
        // finishAccept empties the field itself and passes true, so the outcome it has just
        // written survives; a user emptying the field clears it.
        if (!emptiedByAccept)
            m_status.reset();
        m_services.changed();
        return;
    }
    if (!m_services.verifier) {
        setError(std::string(kNotInstalled));
        m_services.changed();
        return;
    }
    // The size limit comes before the verifier, so oversized text is never decoded: 16384 bytes
    // still go through, 16385 count as malformed.
    auto decoded = trimmed.size() > kMaximumInviteBytes ? std::unexpected(InviteCodeError::malformedString)
                                                        : m_services.verifier->decodeAndVerify(trimmed, m_services.wallClock());
    if (!decoded) {
        setError(inviteErrorText(decoded.error()));
        m_services.changed();
        return;
    }
    m_preview = *decoded;
    m_error.reset();
    m_status.reset();
    m_services.changed();
    // The preview is already visible while this lookup runs, so an invite accepted earlier can
    // show briefly before the error replaces it.
    askConsumed(std::move(trimmed), std::move(*decoded));
}

void MeshInviteAccept::askConsumed(std::string trimmed, InvitePreview preview)
{
    // The worker part uses only captures. Holding the verifier by shared pointer and onMain by
    // copy lets it finish even when the panel is destroyed meanwhile.
    m_services.offMain([this, alive = m_alive, verifier = m_services.verifier, onMain = m_services.onMain, trimmed = std::move(trimmed),
                           preview = std::move(preview)] {
        auto consumed = verifier->isConsumed(preview.invitationID, preview.nodeID);
        onMain([this, alive, consumed, trimmed] {
            // An answer for a text the field no longer holds is dropped.
            if (!*alive || !consumed || trimmedInvite(m_rawInvite) != trimmed)
                return;
            setError(std::string(kAlreadyAccepted));
            m_services.changed();
        });
    });
}

// Ignored while another accept is running or without a verified preview. m_accepting goes up
// before the work is queued, and each callback that finds the panel alive lowers it again.
void MeshInviteAccept::accept()
{
    if (m_accepting || !m_preview)
        return;
    m_accepting = true;
    m_status.reset();
    m_error.reset();
    m_services.changed();
    // A copy, because an edit during the accept can replace or reset m_preview.
    auto invite = *m_preview;
    auto hook = m_services.hook ? m_services.hook() : Hook();
    m_services.offMain([this, alive = m_alive, verifier = m_services.verifier, onMain = m_services.onMain, relayAllowed = m_services.relayAllowed,
                           hook = std::move(hook), invite = std::move(invite)]() mutable {
        // Asked again here because accept can be called before askConsumed has answered, or long
        // after it did.
        if (verifier->isConsumed(invite.invitationID, invite.nodeID)) {
            onMain([this, alive] {
                if (!*alive)
                    return;
                m_accepting = false;
                setError(std::string(kAlreadyAccepted));
                m_services.changed();
            });
            return;
        }
        if (!hook) {
            onMain([this, alive] {
                if (!*alive)
                    return;
                m_accepting = false;
                // Sets the error directly instead of through setError, so the preview stays and
                // accept can be tried again.
                m_error = std::string(kNotInstalled);
                m_services.changed();
            });
            return;
        }
        // Must precede the hook, which then sees only admitted relays. An invite left with no
        // relays still goes ahead.
        std::erase_if(invite.relayEndpoints, [&](const std::string& url) { return !relayAllowed(url); });
        auto flags = hook(invite);
        onMain([this, alive, invite, flags] {
            if (*alive)
                finishAccept(invite, flags);
        });
    });
}

// The status is written before the field is emptied; decodeIfReady(true) then drops the preview,
// keeps the status and calls changed.
void MeshInviteAccept::finishAccept(const InvitePreview& invite, InviteAcceptFlags flags)
{
    m_accepting = false;
    auto hasKey = invite.keyAgreementPublicKeyHex && !invite.keyAgreementPublicKeyHex->empty();
    m_status = acceptOutcomeText(flags, hasKey);
    m_rawInvite.clear();
    decodeIfReady(true);
}

std::vector<std::pair<std::string, std::string>> MeshInviteAccept::previewRows(std::chrono::system_clock::time_point now) const
{
    std::vector<std::pair<std::string, std::string>> rows;
    if (!m_preview)
        return rows;
    const auto& invite = *m_preview;
    rows.emplace_back("Label", displayLabel(invite.label));
    rows.emplace_back("Node ID", invite.nodeID);
    // An empty key is treated like an absent one. The ellipsis follows the first 24 characters
    // even when the key is no longer than that.
    if (invite.keyAgreementPublicKeyHex && !invite.keyAgreementPublicKeyHex->empty())
        rows.emplace_back("X25519 key", QString::fromStdString(*invite.keyAgreementPublicKeyHex).left(24).toStdString() + std::string(text::kEllipsis));
    std::string relays;
    for (const auto& url : invite.relayEndpoints) {
        // The mark affects display only; relayAllowed decides in accept which relays reach the
        // hook.
        auto line = isValidRelayURL(url) ? url : "(ignored: " + url + ")";
        relays += (relays.empty() ? "" : "\n") + line;
    }
    rows.emplace_back("Relays", relays.empty() ? "(none)" : relays);
    auto nowEpoch = std::chrono::duration<double>(now.time_since_epoch()).count();
    rows.emplace_back("Expires", formatInviteRemaining(invite.expiresAtEpoch - nowEpoch));
    return rows;
}

} // namespace kiv::settings
