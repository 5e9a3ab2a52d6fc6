#pragma once

#include "KivVirUrodo/Catalog.h"
#include "KivVirUrodo/ModAdminBridge.h"
#include "KivVirUrodo/ModuleSubmissionsStore.h"
#include "KivVirUrodo/SoakWindowLedger.h"
#include "KivVirUrodo/StripeConnectClient.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::desktop::modadmin {

// A capsule's text and its fixed colour name ("gray", "orange", "green", "red").
struct Pill {
    std::string label;
    std::string colour;

    friend bool operator==(const Pill&, const Pill&) = default;
};

inline constexpr std::string_view kHeaderTitle = "Zav Ovudu";
inline constexpr std::string_view kHeaderSubtitle = "Dev-only — manage the Vir Urodo catalog and submission queue.";
inline constexpr std::string_view kIdentityNotWired = "Identity bridge not wired — KivDesktop boot may have skipped the registration.";
inline constexpr std::string_view kClaimNotWired = "Claim bridge not wired.";
inline constexpr std::string_view kPreviewNotWired
    = "preview: bridge not wired — KivDesktop didn't register the previewSubmission closure at boot";
inline constexpr std::string_view kClaimFirst = "Claim your @handle above first — payouts attach to your handle + publishing key.";
inline constexpr std::string_view kSubmissionIcon = "shippingbox";
inline constexpr std::string_view kSubmissionDescription = "Submitted via Vaz Evuvi.";
inline constexpr std::string_view kRegisteredDescription = "Available in the Kiv Vir Urodo.";
inline constexpr std::string_view kDraftPrefix = "kiv.draft.";

// The heading of a section: its title in capitals and, when given, the count.
struct SectionTitle {
    std::string title;
    std::string count;

    friend bool operator==(const SectionTitle&, const SectionTitle&) = default;
};
SectionTitle sectionTitle(std::string_view title, std::optional<int> count);

// The first 32 digits of the key and an ellipsis.
std::string shortenedKey(std::string_view pubkey);

// The line under the handle field, and its colour ("red", "green", "gray"),
// or nothing.
struct HandleHint {
    std::string text;
    std::string colour;

    friend bool operator==(const HandleHint&, const HandleHint&) = default;
};
std::optional<HandleHint> handleHint(std::string_view draft, const std::optional<virurodo::HandleValidation>& validation);
// Claim is possible only for a draft whose live check passed.
bool canClaim(const std::optional<virurodo::HandleValidation>& validation);
std::string claimedMessage(std::string_view normalized);

Pill payoutPill(const virurodo::PayoutStatus& status);
// The headline and detail of the payouts row.
std::pair<std::string, std::string> payoutTexts(const virurodo::PayoutStatus& status);

Pill submissionPill(virurodo::Submission::Status status);

// The three statuses the pickers offer, "Public", "Coming Soon", "Private".
const std::vector<std::string>& statusLabels();
// The picker's index of a status, or -1 for one it does not offer.
int statusIndex(std::string_view status);
std::string statusAt(int index);

// The catalogue's rows: its curation order, ids without an entry skipped.
struct CatalogRow {
    std::string id;
    virurodo::CatalogMod mod;
};
std::vector<CatalogRow> catalogRows(const std::optional<virurodo::Catalog>& catalog);
// The curation's length, skipped ids included; none without a catalogue.
std::optional<int> catalogCount(const std::optional<virurodo::Catalog>& catalog);

// Why an app or a submission with nothing published on this computer is not
// added to the catalogue.
std::string noPublishedBundle(std::string_view displayName);
// What a catalogue row says under its name: why a public entry without a
// bundle stops the push, or nothing.
std::string catalogRowNote(const virurodo::CatalogMod& mod);

// An app of the registry as the registered mods section lists it.
struct RegisteredApp {
    std::string id;
    std::string displayName;
    std::string icon;
};
// By lower-cased name; apps of equal lower-cased names keep their order.
void sortByName(std::vector<RegisteredApp>& apps);

// One soak window as its row shows it.
struct SoakRow {
    std::string modId;
    std::string version;
    bool rolledBack { false };
    // "3 installs, 1 failed (33%)".
    std::string counts;
    // "Soak window: 47h remaining" or "Soak window: closed".
    std::string window;

    friend bool operator==(const SoakRow&, const SoakRow&) = default;
};
SoakRow soakRow(const virurodo::SoakTelemetry& telemetry);
// The modules with attempts or a rollback, by id.
std::vector<SoakRow> soakRows(const virurodo::SoakWindowLedger& ledger);

} // namespace kiv::desktop::modadmin
