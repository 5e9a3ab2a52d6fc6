// Zav Ovudu, part one, in the running desktop under Xvfb: it comes and goes
// with the title bar's developer switch, its frame, the creator identity and
// handle, payouts against a local HTTPS stand-in of the payouts backend, and
// the submission queue whose approval stages the published bundle.

#include "LabelColour.h"
#include "StoreAdminDesktop.h"
#include "StoreStandIns.h"

#include "KivDesktop/Forge/ForgeAssembly.h"
#include "KivDesktop/Shell/BuiltinApps.h"
#include "KivDidOdura/Drafts/ModuleForgeServices.h"
#include "KivDidOdura/Signing/PublishingIdentity.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivUserDefaults/UserDefaults.h"
#include "KivVirUrodo/ModuleSubmissionsStore.h"
#include "KivVirUrodo/PublicCatalogManager.h"

#include <QClipboard>

#include <filesystem>

namespace kiv::desktop::test {
namespace {

// Hint expected once the marker is gone. The identity test types "ab", which counts as available
// while the marker is there, and expects this text for the same two letters after the marker file
// is removed.
constexpr auto kReserved = "1- and 2-letter handles are reserved; use 3+ characters";

// Two desktops run one after the other. The inner block ends the first, which has the setting but
// no marker, before the second starts. The second turns the switch on and off again, and the
// registry is checked after each turn.
TEST(StoreAdminAppDesktopTest, ZavOvuduComesAndGoesWithDeveloperModeAndShowsItsFrame)
{
    {
        // The setting alone is not developer mode.
        StoreAdminDesktop plain([](DesktopOptions& options) {
            (void)defaults::UserDefaults(*options.homeDirectory + "/config/ai.qavo.Kiv.json").setBool("kiv.dev.unshippedApps", true);
        }, StoreAdminDesktop::Marker::absent);
        ASSERT_TRUE(plain.boot());
        EXPECT_FALSE(plain.registry().app("kiv.modadmin"));
    }

    StoreAdminDesktop desk;
    ASSERT_TRUE(desk.boot());
    auto& registry = desk.registry();
    EXPECT_FALSE(registry.app("kiv.modadmin")) << "the switch is off";
    // The reconciliation's own notice carries no user information; the
    // registry's for an install names the app.
    int plainNotices = 0;
    // A notice with empty userInfo adds 1 and any other adds 0, so a notice that names an app
    // leaves the count alone. The callback holds plainNotices by reference; the counter is
    // declared first and so is destroyed after the token.
    auto token = desk.program.app->core().center.addObserver(appkit::KivAppRegistry::kInstalledAppsDidChange,
        [&](const notify::Notification& notice) { plainNotices += notice.userInfo.empty() ? 1 : 0; });

    desk.turnDevSwitch();
    EXPECT_TRUE(registry.isInstalled("kiv.modadmin"));
    auto* model = desk.open();
    ASSERT_TRUE(model);
    EXPECT_EQ(plainNotices, 1) << "one notice for the turn";
    EXPECT_EQ(registry.app("kiv.modadmin")->displayName(), "Zav Ovudu");
    EXPECT_FALSE(registry.app("kiv.modadmin")->isRemovable());
    EXPECT_EQ(desk.text("kiv.modadmin.header.title"), "Zav Ovudu");
    EXPECT_EQ(desk.text("kiv.modadmin.header.subtitle"), "Dev-only — manage the Vir Urodo catalog and submission queue.");

    // The sections in their order, each under its heading.
    std::vector<QString> titles { "Creator Identity", "Creator Payouts", "Pending Submissions", "Public Catalog", "Soak Windows", "Registered Mods",
        "Actions" };
    // Starting below zero lets a first heading at height 0 pass the strict comparison.
    double above = -1;
    for (const auto& title : titles) {
        auto* heading = desk.item("kiv.modadmin.section." + title + ".title");
        ASSERT_TRUE(heading) << title.toStdString();
        EXPECT_EQ(heading->property("text").toString(), title.toUpper());
        // An item's own y is relative to its parent, and headings may have different parents, so
        // the heights are compared in scene coordinates.
        auto y = heading->mapToScene(QPointF(0, 0)).y();
        EXPECT_GT(y, above) << title.toStdString();
        above = y;
    }
    EXPECT_FALSE(desk.shows("kiv.modadmin.section.Creator Identity.count"));
    desk.shoot("frame");

    plainNotices = 0;
    desk.turnDevSwitch();
    EXPECT_FALSE(registry.app("kiv.modadmin"));
    EXPECT_FALSE(registry.isInstalled("kiv.modadmin"));
    // The registry is asked at once, but the tile is waited for, as the dock may follow the
    // registry's change a little later.
    EXPECT_TRUE(waitFor([&] { return desk.program.item("dockTile_kiv.modadmin") == nullptr; }));

    // A reconciliation that finds nothing to change posts nothing.
    plainNotices = 0;
    EXPECT_FALSE(reconcileModAdminRegistration(registry, desk.program.app->shell().parts().devUnlock, desk.program.app->core().center, {}));
    // Gives a queued notice the chance to arrive before the count is read; without it a zero could
    // simply mean that the test looked too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(plainNotices, 0);
}

// The steps build on one another in a single desktop: the key shown and copied, the hint for a
// short handle, the marker removed and restored with the typed text still in the field, then a
// claim, and at last the clearing of that claim. The bridge's identityStatus is read beside the
// screen to tell a stored handle from a displayed one.
TEST(StoreAdminAppDesktopTest, TheIdentitySectionShowsTheKeyAndClaimsHandles)
{
    StoreAdminDesktop desk;
    ASSERT_TRUE(desk.boot());
    desk.turnDevSwitch();
    auto* model = desk.open();
    ASSERT_TRUE(model);
    auto key = desk.program.app->forge().services().identity().publicKeyHex().value_or("");
    // A missing key has become an empty string and stops the test here. With 64 hex digits, the
    // label below shows the first 32 and an ellipsis, while the clipboard must get all 64.
    ASSERT_EQ(key.size(), 64u);
    EXPECT_EQ(desk.text("kiv.modadmin.pubkey"), QString::fromStdString(key.substr(0, 32)) + QStringLiteral("\u2026"));
    EXPECT_TRUE(desk.text("kiv.modadmin.namespace").startsWith("namespace · "));
    desk.click("kiv.modadmin.copyPubkey");
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), key);
    EXPECT_EQ(desk.text("kiv.modadmin.handleStatus"), "Copied full pubkey.");

    EXPECT_EQ(desk.text("kiv.modadmin.handleHint"), "Lowercase a–z, 0–9, hyphens. 3–20 characters. No leading/trailing/consecutive hyphens.");
    desk.click("kiv.modadmin.handleField");
    desk.type(" ");
    EXPECT_FALSE(desk.shows("kiv.modadmin.handleHint")) << "white space alone shows no hint";
    EXPECT_FALSE(desk.enabled("kiv.modadmin.claim"));
    // Takes the space out again, so the field holds exactly "ab" and not " ab".
    desk.press(Qt::Key_Backspace);
    desk.type("ab");
    EXPECT_TRUE(waitFor([&] { return desk.text("kiv.modadmin.handleHint") == "Available locally — Stripe-gated claim lands in Phase 2."; }))
        << desk.text("kiv.modadmin.handleHint").toStdString();
    EXPECT_TRUE(desk.enabled("kiv.modadmin.claim")) << "with the marker a short handle may be claimed";

    // The marker goes while the view is open.
    ASSERT_TRUE(std::filesystem::remove(desk.marker()));
    // Nothing here tells the model that the file has gone; it has to find out by itself, so the
    // test waits. The "ab" stays in the field, and its hint has to change without another key
    // press.
    ASSERT_TRUE(waitFor([&] { return !model->devMode(); }));
    EXPECT_EQ(desk.text("kiv.modadmin.handleHint"), kReserved);
    EXPECT_TRUE(showsHueOf(desk.item("kiv.modadmin.handleHint")->property("color").value<QColor>(), QColor("#ff3b30")));
    auto controls = desk.visibleControls();
    // A floor on the count: over an empty list the loop below would pass without checking
    // anything.
    EXPECT_GE(controls.size(), 4u);
    for (auto* control : controls)
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString() << " stays usable without developer mode";
    // The buttons are disabled by now, so the model is called directly. The handle must still be
    // empty, which shows that the refusal does not rest on the button alone.
    model->claimHandle();
    EXPECT_FALSE(desk.program.app->virUrodo().bridge().identityStatus().handle) << "an action checks developer mode itself";

    // The file is written empty, so its presence is what brings developer mode back, not its
    // contents.
    ASSERT_TRUE(base::writeFileAtomically(desk.marker(), ""));
    ASSERT_TRUE(waitFor([&] { return model->devMode(); }));
    desk.click("kiv.modadmin.handleField");
    // Two key presses remove the "ab" left from before. The new text " Maker1 " then ends as
    // "maker1": the surrounding spaces are dropped and the capital is lowered.
    desk.press(Qt::Key_Backspace);
    desk.press(Qt::Key_Backspace);
    desk.type(" Maker1 ");
    ASSERT_TRUE(waitFor([&] { return desk.enabled("kiv.modadmin.claim"); }));
    desk.press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return desk.shows("kiv.modadmin.claimedHandle"); }));
    EXPECT_EQ(desk.text("kiv.modadmin.claimedHandle"), "@maker1");
    EXPECT_EQ(desk.text("kiv.modadmin.handleStatus"), "Claimed @maker1 locally. Next forge_publish stamps it into the manifest.");
    EXPECT_TRUE(desk.shows("kiv.modadmin.identity.claimedBadge"));
    desk.click("kiv.modadmin.copyHandle");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "@maker1");

    // Clearing asks first; only the confirmation clears.
    desk.click("kiv.modadmin.clearHandle");
    ASSERT_TRUE(waitFor([&] { return desk.shows("kiv.modadmin.clearQuestion"); }));
    // With the question on screen the handle is still stored; the entry field comes back only
    // after the confirmation.
    EXPECT_TRUE(desk.program.app->virUrodo().bridge().identityStatus().handle);
    desk.click("kiv.modadmin.clearConfirm");
    ASSERT_TRUE(waitFor([&] { return desk.shows("kiv.modadmin.handleField"); }));
    EXPECT_FALSE(desk.program.app->virUrodo().bridge().identityStatus().handle);
    EXPECT_EQ(desk.text("kiv.modadmin.handleStatus"), "Local handle claim cleared. Keypair untouched.");
    desk.shoot("identity");
}

// Three states are walked through: nothing asked yet, the backend's own reply, and a 404 for the
// nonce. A claimed handle is the precondition for the refresh button, so the test claims one
// before the first request.
TEST(StoreAdminAppDesktopTest, PayoutsShowTheBackendsStatusOnlyAfterARefresh)
{
    PayoutsBackend backend;
    // The backend is declared before the desktop and so outlives it; the callback reads the path
    // of its CA file while the desktop is being configured.
    StoreAdminDesktop desk([&](DesktopOptions& options) { options.payoutsCAFile = backend.server.caFile(); });
    ASSERT_TRUE(desk.program.app->core().settings.setString(VirUrodoAssembly::kPayoutsBaseURLKey, backend.server.baseUrl()));
    ASSERT_TRUE(desk.boot());
    desk.turnDevSwitch();
    auto* model = desk.open();
    ASSERT_TRUE(model);
    EXPECT_EQ(desk.text("kiv.modadmin.payoutPill.text"), "NOT CHECKED");
    EXPECT_TRUE(desk.shows("kiv.modadmin.payoutNote"));
    EXPECT_EQ(desk.text("kiv.modadmin.payoutNote"), "Claim your @handle above first — payouts attach to your handle + publishing key.");
    EXPECT_FALSE(desk.shows("kiv.modadmin.payoutRefresh"));

    desk.click("kiv.modadmin.handleField");
    desk.type("maker-one");
    desk.press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return desk.shows("kiv.modadmin.payoutRefresh"); }));
    EXPECT_FALSE(desk.shows("kiv.modadmin.payoutNote"));
    EXPECT_EQ(desk.text("kiv.modadmin.payoutHeadline"), "Get paid for your mods");
    EXPECT_EQ(desk.text("kiv.modadmin.payoutRefresh"), "Refresh status");
    EXPECT_TRUE(backend.server.requests().empty()) << "nothing is fetched until the person asks";

    desk.click("kiv.modadmin.payoutRefresh");
    ASSERT_TRUE(waitFor([&] { return desk.text("kiv.modadmin.payoutPill.text") == "VERIFYING"; })) << desk.text("kiv.modadmin.payoutPill.text").toStdString();
    EXPECT_EQ(desk.text("kiv.modadmin.payoutHeadline"), "Stripe is verifying your account");

    backend.setNonce(kiv::test::ScriptedReply { .status = 404 });
    // The first refresh must have ended: a click on a button still disabled would do nothing, and
    // the wait below would run out.
    ASSERT_TRUE(waitFor([&] { return desk.enabled("kiv.modadmin.payoutRefresh"); }));
    desk.click("kiv.modadmin.payoutRefresh");
    ASSERT_TRUE(waitFor([&] { return desk.text("kiv.modadmin.payoutPill.text") == "NOT LIVE YET"; }));
    EXPECT_EQ(desk.text("kiv.modadmin.payoutMessage"), "Stripe payouts aren't live yet — the backend isn't deployed.");
    // The headline returns to its first text, so the "verifying" answer of the earlier refresh
    // does not linger after a 404.
    EXPECT_EQ(desk.text("kiv.modadmin.payoutHeadline"), "Get paid for your mods");
}

// Four submissions cover the cases: tide_clock has a published bundle and its own icon and text,
// bare has a bundle but neither of these, unpublished has no bundle, and spam is rejected. The
// decisions are checked on the row and in the catalogue manager's working copy.
TEST(StoreAdminAppDesktopTest, ApprovingASubmissionStagesItsBundleAndRejectingKeepsTheNote)
{
    StoreAdminDesktop desk;
    auto& app = *desk.program.app;
    auto site = desk.program.home.path() + "/site";
    std::filesystem::create_directories(site);
    ASSERT_TRUE(app.core().settings.setString(virurodo::PublicCatalogManager::kSiteFolderKey, site));
    ASSERT_TRUE(app.core().settings.setString(virurodo::PublicCatalogManager::kSiteBaseURLKey, "https://store.example"));
    ASSERT_TRUE(desk.boot());
    // The arguments nullptr and false make parse return a discarded value instead of throwing, so
    // bad output from the tool fails the is_object check and is printed.
    auto draft = nlohmann::json::parse(callTool(app, "forge_draft_create", { { "name", "Tide Clock" } }), nullptr, false);
    ASSERT_TRUE(draft.is_object()) << draft;
    auto receipt = nlohmann::json::parse(callTool(app, "forge_publish", { { "id", draft.value("id", "") } }), nullptr, false);
    // The draft's name gives the id: "Tide Clock" becomes tide_clock behind the kiv.draft prefix.
    // The submission below uses this same id, which is what ties it to the published bundle.
    ASSERT_EQ(receipt.value("targetAppId", ""), "kiv.draft.tide_clock") << receipt;
    auto bare = nlohmann::json::parse(callTool(app, "forge_draft_create", { { "name", "Bare" } }), nullptr, false);
    ASSERT_TRUE(bare.is_object()) << bare;
    auto bareReceipt = nlohmann::json::parse(callTool(app, "forge_publish", { { "id", bare.value("id", "") } }), nullptr, false);
    ASSERT_EQ(bareReceipt.value("targetAppId", ""), "kiv.draft.bare") << bareReceipt;

    auto& queue = desk.store().submissions();
    queue.submit("kiv.draft.tide_clock", "Tide Clock", "water.waves", "High water, low water.");
    queue.submit("kiv.draft.bare", "Bare", std::nullopt, std::nullopt);
    queue.submit("kiv.draft.spam", "Spam", std::nullopt, "Buy now.");
    queue.submit("kiv.draft.unpublished", "Unpublished", std::nullopt, std::nullopt);

    desk.turnDevSwitch();
    auto* model = desk.open();
    ASSERT_TRUE(model);
    EXPECT_EQ(desk.text("kiv.modadmin.section.Pending Submissions.title"), "PENDING SUBMISSIONS");
    EXPECT_EQ(desk.text("kiv.modadmin.section.Pending Submissions.count"), "4");
    EXPECT_EQ(desk.text("kiv.modadmin.submission.kiv.draft.tide_clock.status.text"), "Pending");

    desk.click("kiv.modadmin.submission.kiv.draft.tide_clock.approve");
    ASSERT_TRUE(waitFor([&] { return desk.text("kiv.modadmin.submission.kiv.draft.tide_clock.status.text") == "Approved"; }));
    EXPECT_FALSE(desk.shows("kiv.modadmin.submission.kiv.draft.tide_clock.approve"));
    auto& manager = desk.store().catalogManager();
    ASSERT_TRUE(manager.catalog());
    // The reference points into the manager's catalogue and is used only until the next approval,
    // which changes that catalogue.
    const auto& entry = manager.catalog()->mods.at("kiv.draft.tide_clock");
    EXPECT_EQ(entry.status, "public");
    ASSERT_TRUE(entry.bundleURL && entry.bundleHash);
    EXPECT_TRUE(entry.bundleURL->starts_with("https://store.example/mods/kiv.draft.tide_clock/")) << *entry.bundleURL;
    EXPECT_EQ(entry.bundleHash->size(), 64u);
    EXPECT_TRUE(manager.dirty());
    EXPECT_FALSE(base::fileExists(site + "/catalog.json")) << "approving saves nothing";
    EXPECT_TRUE(desk.shows("kiv.modadmin.catalog.unpushed"));

    // Without fields of its own, the fallbacks.
    desk.click("kiv.modadmin.submission.kiv.draft.bare.approve");
    ASSERT_TRUE(waitFor([&] { return manager.catalog()->mods.contains("kiv.draft.bare"); }));
    EXPECT_EQ(manager.catalog()->mods.at("kiv.draft.bare").description, "Submitted via Vaz Evuvi.");
    EXPECT_EQ(manager.catalog()->mods.at("kiv.draft.bare").icon, "shippingbox");
    EXPECT_TRUE(manager.catalog()->mods.at("kiv.draft.bare").bundleURL);

    // Nothing published: nothing a user could install, so it waits.
    desk.click("kiv.modadmin.submission.kiv.draft.unpublished.approve");
    ASSERT_TRUE(waitFor([&] { return desk.shows("kiv.modadmin.submissions.notice"); }));
    EXPECT_EQ(desk.text("kiv.modadmin.submissions.notice"), "Not added: Unpublished has no bundle published on this computer, and the store "
                                                            "installs only a verified bundle, so it cannot go public. Publish it first, then add it.");
    EXPECT_EQ(desk.text("kiv.modadmin.submission.kiv.draft.unpublished.status.text"), "Pending");
    EXPECT_FALSE(manager.catalog()->mods.contains("kiv.draft.unpublished"));

    desk.click("kiv.modadmin.submission.kiv.draft.spam.noteField");
    desk.type("Not a module.");
    desk.click("kiv.modadmin.submission.kiv.draft.spam.reject");
    ASSERT_TRUE(waitFor([&] { return desk.text("kiv.modadmin.submission.kiv.draft.spam.status.text") == "Rejected"; }));
    EXPECT_TRUE(desk.text("kiv.modadmin.submission.kiv.draft.spam.note").endsWith(" · Not a module.")) << desk.text("kiv.modadmin.submission.kiv.draft.spam.note").toStdString();
    EXPECT_FALSE(manager.catalog()->mods.contains("kiv.draft.spam")) << "rejecting leaves the catalogue alone";
    // Index 2 is the third one submitted, after tide_clock at 0 and bare at 1; the decisions on
    // the others have not moved it.
    EXPECT_EQ(queue.submissions()[2].note, "Not a module.");
    desk.shoot("submissions");
}

} // namespace
} // namespace kiv::desktop::test
