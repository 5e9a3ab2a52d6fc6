// The rules behind Zav Ovudu's sections, without a view: headings, the
// handle hint, the pills, the status pickers, the catalogue's rows, the
// order of registered apps and the soak-window lines.

#include "KivDesktop/ModAdmin/ModAdminRules.h"

#include <gtest/gtest.h>

namespace kiv::desktop::modadmin {
namespace {

using virurodo::HandleValidation;
using Kind = virurodo::PayoutStatus::Kind;

TEST(ModAdminRulesTest, HeadingsShowTheTitleInCapitalsAndACountOnlyWhenGiven)
{
    EXPECT_EQ(sectionTitle("Submissions", 3), (SectionTitle { "SUBMISSIONS", "3" }));
    EXPECT_EQ(sectionTitle("Soak Windows", 0), (SectionTitle { "SOAK WINDOWS", "0" }));
    EXPECT_EQ(sectionTitle("Actions", std::nullopt), (SectionTitle { "ACTIONS", "" }));
    EXPECT_EQ(shortenedKey(std::string(64, 'a')), std::string(32, 'a') + "\u2026");
}

TEST(ModAdminRulesTest, TheHandleHintFollowsTheDraftAndItsCheck)
{
    const std::string rules = "Lowercase a–z, 0–9, hyphens. 3–20 characters. No leading/trailing/consecutive hyphens.";
    HandleValidation refused { false, "ab", "1- and 2-letter handles are reserved; use 3+ characters" };
    HandleValidation passed { true, "maker", std::nullopt };
    struct Case {
        std::string draft;
        std::optional<HandleValidation> check;
        std::optional<HandleHint> hint;
    } cases[] = {
        { "", std::nullopt, HandleHint { rules, "gray" } },
        { "", refused, HandleHint { rules, "gray" } },
        { "   ", std::nullopt, std::nullopt },
        { "ab", refused, HandleHint { *refused.error, "red" } },
        { "Maker", passed, HandleHint { "Available locally — Stripe-gated claim lands in Phase 2.", "green" } },
        { "x", HandleValidation { false, "x", std::nullopt }, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(handleHint(c.draft, c.check), c.hint) << "'" << c.draft << "'";
    EXPECT_FALSE(canClaim(std::nullopt));
    EXPECT_FALSE(canClaim(refused));
    EXPECT_TRUE(canClaim(passed));
    EXPECT_EQ(claimedMessage("maker1"), "Claimed @maker1 locally. Next forge_publish stamps it into the manifest.");
}

TEST(ModAdminRulesTest, PillsNameEveryPayoutAndSubmissionState)
{
    struct Case {
        Kind kind;
        Pill pill;
    } payouts[] = {
        { Kind::unknown, { "NOT CHECKED", "gray" } },
        { Kind::notStarted, { "NOT SET UP", "gray" } },
        { Kind::started, { "ONBOARDING", "orange" } },
        { Kind::pendingVerification, { "VERIFYING", "orange" } },
        { Kind::verified, { "ACTIVE", "green" } },
        { Kind::restricted, { "RESTRICTED", "red" } },
        { Kind::unavailable, { "NOT LIVE YET", "gray" } },
        { Kind::error, { "ERROR", "red" } },
    };
    for (const auto& c : payouts)
        EXPECT_EQ(payoutPill({ c.kind, "any" }), c.pill) << c.pill.label;
    EXPECT_EQ(payoutTexts({ Kind::error, "boom" }).first, "Get paid for your mods");
    EXPECT_EQ(payoutTexts({ Kind::verified, "" }).first, "Payouts active");

    using Status = virurodo::Submission::Status;
    EXPECT_EQ(submissionPill(Status::pending), (Pill { "Pending", "orange" }));
    EXPECT_EQ(submissionPill(Status::approved), (Pill { "Approved", "green" }));
    EXPECT_EQ(submissionPill(Status::rejected), (Pill { "Rejected", "red" }));
    EXPECT_EQ(submissionPill(Status::withdrawn), (Pill { "Withdrawn", "gray" }));
}

TEST(ModAdminRulesTest, TheCatalogueListsItsCurationAndThePickersKnowThreeStatuses)
{
    EXPECT_EQ(statusIndex("public"), 0);
    EXPECT_EQ(statusIndex("comingSoon"), 1);
    EXPECT_EQ(statusIndex("private"), 2);
    EXPECT_EQ(statusIndex("beta"), -1) << "an unknown status selects none";
    EXPECT_EQ(statusAt(2), "private");
    EXPECT_EQ(statusLabels(), (std::vector<std::string> { "Public", "Coming Soon", "Private" }));

    EXPECT_TRUE(catalogRows(std::nullopt).empty());
    EXPECT_EQ(catalogCount(std::nullopt), std::nullopt);
    virurodo::Catalog catalog;
    catalog.curation = { "zeta", "gone", "alpha" };
    catalog.mods["alpha"].displayName = "Alpha";
    catalog.mods["zeta"].displayName = "Zeta";
    catalog.mods["hidden"].displayName = "Not curated";
    auto rows = catalogRows(catalog);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, "zeta");
    EXPECT_EQ(rows[1].id, "alpha");
    EXPECT_EQ(catalogCount(catalog), 3) << "an id without an entry still counts";
}

TEST(ModAdminRulesTest, RegisteredAppsSortByLowerCasedNameAndKeepTheirOrderOnTies)
{
    std::vector<RegisteredApp> apps { { "1", "beta", "" }, { "2", "Alpha", "" }, { "3", "Zed", "" }, { "4", "alpha", "" } };
    sortByName(apps);
    std::vector<std::string> ids;
    for (const auto& app : apps)
        ids.push_back(app.id);
    EXPECT_EQ(ids, (std::vector<std::string> { "2", "4", "1", "3" }));
}

TEST(ModAdminRulesTest, SoakLinesRoundDownPercentagesAndHours)
{
    auto row = [](int total, int failed, double seconds) {
        return soakRow({ .modId = "m", .currentVersion = "1.1", .totalAttempts = total, .failedAttempts = failed,
            .failureRate = total > 0 ? static_cast<double>(failed) / total : 0, .secondsRemaining = seconds });
    };
    EXPECT_EQ(row(3, 1, 100).counts, "3 installs, 1 failed (33%)");
    EXPECT_EQ(row(3, 2, 100).counts, "3 installs, 2 failed (66%)");
    EXPECT_EQ(row(4, 0, 100).counts, "4 installs, 0 failed (0%)");
    EXPECT_EQ(row(0, 0, 100).counts, "0 installs, 0 failed (0%)");
    EXPECT_EQ(row(1, 0, 2 * 3600 + 59 * 60).window, "Soak window: 2h remaining");
    EXPECT_EQ(row(1, 0, 47.5 * 3600).window, "Soak window: 47h remaining");
    EXPECT_EQ(row(1, 0, 20 * 60).window, "Soak window: 0h remaining");
    EXPECT_EQ(row(1, 0, 0).window, "Soak window: closed");
}

} // namespace
} // namespace kiv::desktop::modadmin
