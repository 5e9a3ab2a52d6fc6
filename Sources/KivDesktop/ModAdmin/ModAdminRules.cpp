/*
 * Turns catalogue, payout, submission and soak data into the texts, colour names and rows that the
 * admin page shows. Each function works from its arguments; the only data kept between calls is
 * two constant status tables, which must stay in the same order because an index into one is used
 * for the other. A missing catalogue or validation is an ordinary input here and leads to an empty
 * result or a neutral hint, not to an error.
 */
#include "KivDesktop/ModAdmin/ModAdminRules.h"

#include "KivText/Text.h"
#include "KivVirUrodo/PublicCatalogManager.h"

#include <algorithm>

namespace kiv::desktop::modadmin {

namespace {

using Kind = virurodo::PayoutStatus::Kind;
using Status = virurodo::Submission::Status;

constexpr std::size_t kShortKeyDigits = 32;
constexpr double kSecondsPerHour = 3600;

} // namespace

SectionTitle sectionTitle(std::string_view title, std::optional<int> count)
{
    return { text::uppercased(title), count ? std::to_string(*count) : std::string() };
}

std::string shortenedKey(std::string_view pubkey)
{
    // substr stops at the end of a shorter key, and the ellipsis is added whatever the length: a
    // key of 10 digits comes back whole with the ellipsis after it.
    return std::string(pubkey.substr(0, kShortKeyDigits)) + "\u2026";
}

std::optional<HandleHint> handleHint(std::string_view draft, const std::optional<virurodo::HandleValidation>& validation)
{
    // Both validation branches require a draft, so a result left over from earlier text cannot put
    // a red or green line under an emptied field; that field gets the gray format rules.
    if (validation && !validation->ok && validation->error && !draft.empty())
        return HandleHint { *validation->error, "red" };
    if (!draft.empty() && validation && validation->ok)
        return HandleHint { "Available locally — Stripe-gated claim lands in Phase 2.", "green" };
    if (draft.empty())
        return HandleHint { "Lowercase a–z, 0–9, hyphens. 3–20 characters. No leading/trailing/consecutive hyphens.", "gray" };
    // Reached with a draft that has no validation yet, or one that failed without an error text;
    // neither has anything to tell.
    return std::nullopt;
}

bool canClaim(const std::optional<virurodo::HandleValidation>& validation)
{
    return validation && validation->ok;
}

std::string claimedMessage(std::string_view normalized)
{
    return "Claimed @" + std::string(normalized) + " locally. Next forge_publish stamps it into the manifest.";
}

Pill payoutPill(const virurodo::PayoutStatus& status)
{
    // Without a default label the compiler can warn when a new kind is not handled. The return
    // after the switch covers a value outside the enumerators and reads like unknown.
    switch (status.kind) {
    case Kind::unknown:
        return { "NOT CHECKED", "gray" };
    case Kind::notStarted:
        return { "NOT SET UP", "gray" };
    case Kind::started:
        return { "ONBOARDING", "orange" };
    case Kind::pendingVerification:
        return { "VERIFYING", "orange" };
    case Kind::verified:
        return { "ACTIVE", "green" };
    case Kind::restricted:
        return { "RESTRICTED", "red" };
    case Kind::unavailable:
        return { "NOT LIVE YET", "gray" };
    case Kind::error:
        return { "ERROR", "red" };
    }
    return { "NOT CHECKED", "gray" };
}

std::pair<std::string, std::string> payoutTexts(const virurodo::PayoutStatus& status)
{
    switch (status.kind) {
    case Kind::started:
        return { "Finish onboarding in your browser", "Complete KYC + bank details in the Stripe tab, then refresh." };
    case Kind::pendingVerification:
        return { "Stripe is verifying your account", "No action needed — refresh to check whether Stripe cleared it." };
    case Kind::verified:
        return { "Payouts active", "Stripe Connect is verified — sales pay out per the monthly payout job." };
    case Kind::restricted:
        return { "Account restricted by Stripe", "Open your Stripe dashboard to resolve the flag, then refresh." };
    // Takes in unknown, notStarted, unavailable and error: these four share the invitation to
    // connect, and only the pill from payoutPill tells them apart.
    default:
        return { "Get paid for your mods", "Connect a Stripe account to receive your 75% revenue share." };
    }
}

Pill submissionPill(Status status)
{
    switch (status) {
    case Status::pending:
        return { "Pending", "orange" };
    case Status::approved:
        return { "Approved", "green" };
    case Status::rejected:
        return { "Rejected", "red" };
    case Status::withdrawn:
        return { "Withdrawn", "gray" };
    }
    return { "Pending", "orange" };
}

const std::vector<std::string>& statusLabels()
{
    static const std::vector<std::string> labels { "Public", "Coming Soon", "Private" };
    return labels;
}

namespace {

const std::vector<std::string_view>& statusValues()
{
    // Entry n is the stored value behind entry n of statusLabels, so index 1 is "comingSoon" here
    // and "Coming Soon" there. Add or move entries in both lists together.
    static const std::vector<std::string_view> values { virurodo::kStatusPublic, "comingSoon", "private" };
    return values;
}

} // namespace

int statusIndex(std::string_view status)
{
    const auto& values = statusValues();
    auto found = std::ranges::find(values, status);
    // The match is exact and case-sensitive: "private" gives 2, while the label "Private" gives
    // -1.
    return found == values.end() ? -1 : static_cast<int>(found - values.begin());
}

std::string statusAt(int index)
{
    const auto& values = statusValues();
    // The -1 that statusIndex returns for an unlisted status also lands here and becomes the
    // public status, so such a status does not survive a trip through both functions.
    if (index < 0 || index >= static_cast<int>(values.size()))
        return std::string(virurodo::kStatusPublic);
    return std::string(values[static_cast<std::size_t>(index)]);
}

std::vector<CatalogRow> catalogRows(const std::optional<virurodo::Catalog>& catalog)
{
    std::vector<CatalogRow> rows;
    if (!catalog)
        return rows;
    for (const auto& id : catalog->curation) {
        // The curation list sets the order and the map supplies the entry. With five curated ids
        // of which one has no entry, this gives four rows while catalogCount still says 5.
        if (auto found = catalog->mods.find(id); found != catalog->mods.end())
            rows.push_back({ id, found->second });
    }
    return rows;
}

std::optional<int> catalogCount(const std::optional<virurodo::Catalog>& catalog)
{
    if (!catalog)
        return std::nullopt;
    return static_cast<int>(catalog->curation.size());
}

std::string noPublishedBundle(std::string_view displayName)
{
    return "Not added: " + std::string(displayName)
        + " has no bundle published on this computer, and the store installs only a verified bundle, so it cannot go public. Publish it "
          "first, then add it.";
}

std::string catalogRowNote(const virurodo::CatalogMod& mod)
{
    // Only a public entry can hold up a push, so the other statuses get no note even when they
    // have no bundle.
    if (mod.status != virurodo::kStatusPublic || virurodo::hasBundle(mod))
        return {};
    return "No bundle to install, so it cannot go public: a push is refused while it is Public.";
}

void sortByName(std::vector<RegisteredApp>& apps)
{
    // The lower-casing is a projection used for comparing alone; the stored display names keep
    // their capitals.
    std::ranges::stable_sort(apps, {}, [](const RegisteredApp& app) { return text::lowercased(app.displayName); });
}

SoakRow soakRow(const virurodo::SoakTelemetry& telemetry)
{
    // The cast drops the fraction instead of rounding: one failure in three is a rate of 0.333,
    // shown as 33%, and 0.999 shows as 99%.
    auto percent = static_cast<long long>(telemetry.failureRate * 100);
    auto counts = std::to_string(telemetry.totalAttempts) + " installs, " + std::to_string(telemetry.failedAttempts) + " failed ("
        + std::to_string(percent) + "%)";
    // Hours are cut down to whole ones as well: 172799 seconds show as 47h, and 1800 seconds as 0h
    // remaining. The window reads as closed only once no seconds are left.
    auto window = telemetry.secondsRemaining > 0
        ? "Soak window: " + std::to_string(static_cast<long long>(telemetry.secondsRemaining / kSecondsPerHour)) + "h remaining"
        : std::string("Soak window: closed");
    return { telemetry.modId, telemetry.currentVersion, telemetry.rolledBack, std::move(counts), std::move(window) };
}

std::vector<SoakRow> soakRows(const virurodo::SoakWindowLedger& ledger)
{
    std::vector<SoakRow> rows;
    for (const auto& [id, state] : ledger.states()) {
        auto telemetry = ledger.telemetry(id);
        // A window without attempts has nothing to report unless it was rolled back; the rollback
        // alone is enough to keep the row.
        if (telemetry && (telemetry->totalAttempts > 0 || telemetry->rolledBack))
            rows.push_back(soakRow(*telemetry));
    }
    // Sorting by id gives the rows a fixed order that does not depend on how the ledger iterates
    // its states.
    std::ranges::sort(rows, {}, &SoakRow::modId);
    return rows;
}

} // namespace kiv::desktop::modadmin
