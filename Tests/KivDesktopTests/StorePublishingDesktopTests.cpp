// The store administration's road to the public site in the running
// program: a module published through the forge's tools staged into the
// catalogue site folder, the site deployed through a stand-in wrangler, and
// the creator payouts client against a local HTTPS stand-in of its backend.

#include "ModuleToolsProgram.h"
#include "StoreStandIns.h"

#include "KivBase/Files.h"
#include "KivBase/Hash.h"
#include "KivDesktop/Forge/ForgeAssembly.h"
#include "KivDesktop/VirUrodo/VirUrodoAssembly.h"
#include "KivDidOdura/Drafts/ModuleForgeServices.h"
#include "KivDidOdura/Signing/PublishingIdentity.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivText/Text.h"
#include "KivVirUrodo/ModAdminBridge.h"
#include "KivVirUrodo/PublicCatalogManager.h"
#include "KivVirUrodo/StripeConnectClient.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace kiv::desktop::test {
namespace {

namespace fs = std::filesystem;
using kiv::test::ReceivedRequest;
using kiv::test::ScriptedReply;
using kiv::test::TestHttpServer;
using kiv::test::Transport;
using virurodo::PayoutStatus;
using Kind = PayoutStatus::Kind;

// Drives the program's publishing side from end to end: a draft published through the forge's
// tools and staged with its hash, the site folder pushed through a scripted wrangler, and creator
// payouts against a local HTTPS backend. The tests change variables that the options callbacks
// captured by reference, such as the clock, the deploy limit and the launcher's refusal, to steer
// a program already running or about to be relaunched. These variables are therefore declared
// before the program, which must not outlive them. Asynchronous work is started, then waited for
// until its callback has reported, and only then are state, files and received requests compared.
std::string call(KivDesktopApp& app, const std::string& name, const nlohmann::json& arguments)
{
    auto answer = startToolCall(app, name, arguments);
    return finish(answer);
}

// Uses the iterator's error-code form, so a folder that does not exist gives an empty list instead
// of an exception. The order is whatever the file system returns; callers that need one must sort.
std::vector<std::string> namesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    return names;
}

TEST(StorePublishingDesktopTest, TheNewestPublishedBundleIsStagedWithItsHashAndOnlyWhenItsFilesAreSigned)
{
    kiv::test::TempDir temporary;
    // Set before the program is built, so its temporary files land in a folder of this test alone,
    // and the check for leftovers further down sees no other process's files.
    kiv::test::ScopedEnv tmp("TMPDIR", temporary.path());
    auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1767000000));
    // The program reads `now` through the reference on each call, so adding an hour below moves
    // its clock without any waiting.
    ShellProgram program([&](DesktopOptions& options) { options.wallClock = [&now] { return now; }; });
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    auto& app = *program.app;
    auto site = program.home.path() + "/site";
    ASSERT_TRUE(app.core().settings.setString(virurodo::PublicCatalogManager::kSiteFolderKey, site));
    ASSERT_TRUE(app.core().settings.setString(virurodo::PublicCatalogManager::kSiteBaseURLKey, "https://store.example/"));

    // Parsing is told not to throw: an answer that is plain text, such as a refusal, becomes a
    // discarded value, and the next line fails with it in the message.
    auto draft = nlohmann::json::parse(call(app, "forge_draft_create", { { "name", "Tide Clock" } }), nullptr, false);
    ASSERT_TRUE(draft.is_object()) << draft;
    for (int stamp = 0; stamp < 2; ++stamp) {
        auto receipt = nlohmann::json::parse(call(app, "forge_publish", { { "id", draft.value("id", "") } }), nullptr, false);
        ASSERT_EQ(receipt.value("targetAppId", ""), "kiv.draft.tide_clock") << receipt;
        // The hour between the two publications keeps their time stamps apart, so each gets a
        // folder of its own and one of them is clearly the newest.
        now += std::chrono::hours(1);
    }
    auto published = app.core().layout.publishedModulesDirectory() + "/kiv.draft.tide_clock";
    auto stamps = namesIn(published);
    // Directory order is unspecified. The test relies on the stamp names sorting in time order,
    // which makes `stamps[1]` the later publication.
    std::ranges::sort(stamps);
    ASSERT_EQ(stamps.size(), 2u);

    auto& manager = app.virUrodo().catalogManager();
    ASSERT_EQ(manager.upsertFromLatestPublishedBundle({ .id = "kiv.draft.tide_clock", .displayName = "Tide Clock", .icon = "water.waves",
                  .status = "public", .description = "High water." }),
        virurodo::PublishedUpsert::written);
    ASSERT_FALSE(manager.lastStageError()) << *manager.lastStageError();
    const auto& entry = manager.catalog()->mods.at("kiv.draft.tide_clock");
    auto zip = site + "/mods/kiv.draft.tide_clock/" + stamps[1] + "/bundle.zip";
    // The base address was set with a trailing slash, and the result must still have a single
    // slash before `mods`.
    EXPECT_EQ(entry.bundleURL, "https://store.example/mods/kiv.draft.tide_clock/" + stamps[1] + "/bundle.zip");
    // The hash is worked out again from the zip in the site folder, so it is the staged file that
    // must match the entry, not merely some earlier copy of it.
    EXPECT_EQ(entry.bundleHash, base::sha256Hex(base::readFile(zip).value_or("")));
    EXPECT_TRUE(manager.dirty());
    EXPECT_TRUE(std::ranges::none_of(namesIn(temporary.path()), [](const std::string& name) { return name.starts_with("kiv-modbundle-"); }))
        << "the temporary zip is gone";

    // An id with unsafe characters stages under its path-safe name.
    auto newest = published + "/" + stamps[1];
    // The slash in the id makes two nested folders on the published side, where the raw id is
    // used. On the site side the slash becomes one underscore and the two spaces together another:
    // `a/b  c` gives `a_b_c`.
    fs::create_directories(app.core().layout.publishedModulesDirectory() + "/a/b  c");
    fs::copy(newest, app.core().layout.publishedModulesDirectory() + "/a/b  c/" + stamps[1], fs::copy_options::recursive);
    auto odd = manager.stageLatestPublishedBundle("a/b  c");
    ASSERT_TRUE(odd) << manager.lastStageError().value_or("");
    EXPECT_EQ(odd->zipPath, site + "/mods/a_b_c/" + stamps[1] + "/bundle.zip");

    // A version that leaves no folder name, and a bundle holding a link.
    auto dotted = app.core().layout.publishedModulesDirectory() + "/kiv.dotted/" + stamps[1];
    fs::create_directories(dotted);
    // As a path element `..` means the parent folder, so a version like this must never become
    // part of the staging path. The refusal has to name the module it concerns.
    ASSERT_TRUE(base::writeFileAtomically(dotted + "/manifest.json", R"({"modVersion":".."})"));
    EXPECT_FALSE(manager.stageLatestPublishedBundle("kiv.dotted"));
    EXPECT_NE(manager.lastStageError().value_or("").find("kiv.dotted"), std::string::npos) << manager.lastStageError().value_or("");

    auto linked = app.core().layout.publishedModulesDirectory() + "/kiv.linked/" + stamps[1];
    // The recursive copy creates only the last folder of its target, so the parent has to exist
    // beforehand.
    fs::create_directories(fs::path(linked).parent_path());
    fs::copy(newest, linked, fs::copy_options::recursive);
    ASSERT_TRUE(base::writeFileAtomically(program.home.path() + "/secret.txt", "private"));
    // The copied bundle is otherwise complete and signed, so the added link is the one thing that
    // can cause the refusal. Followed, it would carry a file from outside the bundle into the
    // public site.
    fs::create_symlink(program.home.path() + "/secret.txt", linked + "/Resources-secret.txt");
    EXPECT_FALSE(manager.stageLatestPublishedBundle("kiv.linked"));
    EXPECT_NE(manager.lastStageError().value_or("").find("does not match its signed file list"), std::string::npos)
        << manager.lastStageError().value_or("");
    EXPECT_FALSE(fs::exists(site + "/mods/kiv.linked"));
}

TEST(StorePublishingDesktopTest, PushSavesDeploysThroughWranglerAndAnnouncesItOnce)
{
    FakeWrangler wrangler;
    // Empty for the first launch, which then has no limit set by the test; the value given before
    // the relaunch reaches the program when the options callback runs again.
    std::optional<std::chrono::milliseconds> limit;
    ShellProgram program([&](DesktopOptions& options) {
        options.publishEnvironment = { { { "PATH", wrangler.bin.path() + "::/usr/bin:/bin" } } };
        options.catalogueDeployLimit = limit;
    });
    int pushes = 0;
    auto token = notify::NotificationCenter::defaultCenter().addObserver("kiv.virurodo.didPushCatalog", [&](const notify::Notification&) { ++pushes; });
    auto site = program.home.path() + "/site";
    ASSERT_TRUE(program.app->core().settings.setString(virurodo::PublicCatalogManager::kSiteFolderKey, site));
    auto* manager = &program.app->virUrodo().catalogManager();
    // The optional keeps "not answered yet" apart from "answered false", which a plain bool could
    // not. Events are processed once more after the answer, so that an announcement still queued
    // is counted before the caller looks at `pushes`.
    auto push = [&] {
        std::optional<bool> deployed;
        manager->push([&](bool ok) { deployed = ok; });
        EXPECT_TRUE(waitFor([&] { return deployed.has_value(); }, std::chrono::minutes(2)));
        QCoreApplication::processEvents();
        return deployed.value_or(false);
    };
    manager->upsert({ .id = "m", .displayName = "M", .icon = "star", .status = "public", .description = "d",
        .bundleURL = "https://store.example/mods/m/1.0/bundle.zip", .bundleHash = std::string(64, 'a') });

    EXPECT_FALSE(push());
    EXPECT_EQ(*manager->lastDeployError(), "Not pushed: the catalogue site's folder " + site
            + " does not exist. Put the catalogue site there, or set \"qavoAIRoot\" to the folder that holds it, then try again.")
        << "a clear error, not the temporary file's";
    EXPECT_FALSE(fs::exists(site)) << "an empty folder deployed would replace the live site";
    EXPECT_EQ(wrangler.recorded(), "") << "nothing runs without a saved catalogue";

    fs::create_directories(site);
    wrangler.setMode("fail");
    EXPECT_FALSE(push());
    // The script prints twenty numbered lines with a blank one after each. The error keeps the
    // last eight that hold text, 13 to 20, and drops the blanks.
    EXPECT_EQ(*manager->lastDeployError(), "wrangler exited 1\nline 13\nline 14\nline 15\nline 16\nline 17\nline 18\nline 19\nline 20");
    EXPECT_EQ(wrangler.recorded(), site + "|pages deploy . --project-name=qavo-site --branch=main --commit-dirty=true\n");
    // A failed deploy has saved the catalogue but published nothing, so the copy must still count
    // as dirty and nobody may be told of a push.
    EXPECT_TRUE(manager->dirty());
    EXPECT_EQ(pushes, 0);

    wrangler.setMode("ok");
    EXPECT_TRUE(push());
    EXPECT_EQ(manager->lastDeployURL(), "https://abc123.qavo-site.pages.dev");
    EXPECT_FALSE(manager->lastDeployError());
    EXPECT_FALSE(manager->dirty());
    EXPECT_EQ(pushes, 1);
    EXPECT_TRUE(base::fileExists(site + "/catalog.json"));

    // An edit while the deploy runs was not uploaded: the copy stays dirty.
    wrangler.setMode("wait");
    std::optional<bool> deployed;
    // Called directly and not through the helper above, which would return only after the deploy
    // had ended and leave no moment for the edit.
    manager->push([&](bool ok) { deployed = ok; });
    EXPECT_TRUE(manager->isDeploying());
    // The script is still waiting for its release file, so this edit certainly falls inside the
    // deploy. Clearing the dirty mark at the end regardless would lose track of it.
    manager->setStatus("m", "private");
    wrangler.release();
    ASSERT_TRUE(waitFor([&] { return deployed.has_value(); }, std::chrono::minutes(2)));
    EXPECT_TRUE(*deployed);
    EXPECT_TRUE(manager->dirty());
    EXPECT_FALSE(manager->isDeploying());

    // A wrangler that never ends is stopped at the limit.
    limit = std::chrono::milliseconds(1500);
    program.relaunch();
    manager = &program.app->virUrodo().catalogManager();
    wrangler.setMode("hang");
    EXPECT_FALSE(push());
    EXPECT_EQ(*manager->lastDeployError(), "wrangler timed out after 1 s");
}

TEST(StorePublishingDesktopTest, PayoutsOnboardWithASignedNonceAndMapTheBackendsAnswers)
{
    // Held by pointer so that the last step can destroy it and leave the client calling an address
    // where nothing listens.
    auto backend = std::make_unique<PayoutsBackend>();
    std::vector<std::string> opened;
    std::optional<std::string> refusal;
    ShellProgram program([&](DesktopOptions& options) {
        options.payoutsCAFile = backend->server.caFile();
        options.urlLauncher = [&opened, &refusal](const std::string& url) -> Expected<void> {
            // Recorded before the refusal is looked at, so the list counts attempts, including
            // those that the launcher then turns down.
            opened.push_back(url);
            if (refusal)
                return fail(*refusal);
            return {};
        };
    });
    auto& app = *program.app;
    ASSERT_TRUE(app.core().settings.setString(VirUrodoAssembly::kPayoutsBaseURLKey, backend->server.baseUrl()));
    auto& payouts = app.virUrodo().payouts();
    EXPECT_EQ(payouts.status(), PayoutStatus {});
    auto key = app.forge().services().identity().publicKeyHex().value_or("");
    auto run = [&](auto start) {
        bool done = false;
        start([&] { done = true; });
        EXPECT_TRUE(waitFor([&] { return done; }));
    };

    run([&](auto done) {
        // Nothing runs the event loop between this call and the next two lines, so the client must
        // be busy from the moment the call returns.
        payouts.beginOnboarding("maker-one", key, std::nullopt, done);
        EXPECT_TRUE(payouts.busy());
        payouts.refreshStatus(key); // a second call while busy does nothing
    });
    ASSERT_EQ(backend->bodies().size(), 1u);
    auto body = nlohmann::json::parse(backend->bodies()[0]);
    EXPECT_EQ(body["creatorPubkey"], key);
    EXPECT_EQ(body["handle"], "maker-one");
    EXPECT_EQ(body["nonce"], "n0nce-0123456789abcdef");
    // An address that was not given is left out of the body altogether, not sent as null.
    EXPECT_FALSE(body.contains("email"));
    auto signature = body.value("signature", "");
    EXPECT_EQ(signature, text::lowercased(signature));
    // The signature covers the nonce's text alone, and travels as hex that has to be decoded to
    // raw bytes before it is verified.
    EXPECT_TRUE(didodura::PublishingIdentity::verify("n0nce-0123456789abcdef", base::hexDecode(signature).value_or(""), key));
    EXPECT_EQ(opened, std::vector<std::string> { "https://connect.stripe.example/setup/abc" });
    EXPECT_EQ(payouts.status().kind, Kind::started);
    EXPECT_TRUE(payouts.openedOnboarding());
    auto nonceRequests = [&] {
        auto requests = backend->server.requests();
        return std::ranges::count_if(requests, [](const ReceivedRequest& r) { return r.method == "GET" && r.target.starts_with("/api/creator/onboard?"); });
    };
    // A status refresh begins with a nonce request too, so a second one here would show that the
    // call made while busy had not been ignored.
    EXPECT_EQ(nonceRequests(), 1);

    run([&](auto done) { payouts.refreshStatus(key, done); });
    EXPECT_EQ(payouts.status().kind, Kind::pendingVerification);

    // A browser that cannot start says why where the person asked, not that
    // the backend sent no link.
    refusal = "The browser refused to start because Kiv runs as root, and browsers do not run as root. Open "
              "https://connect.stripe.example/setup/abc in a browser of your own user.";
    run([&](auto done) { payouts.beginOnboarding("maker-one", key, std::nullopt, done); });
    EXPECT_EQ(opened.size(), 2u);
    // The launcher's own reason must arrive word for word as the status message, under the error
    // kind.
    EXPECT_EQ(payouts.status(), (PayoutStatus { Kind::error, *refusal }));
    refusal.reset();

    backend->setNonce(ScriptedReply { .status = 404 });
    run([&](auto done) { payouts.refreshStatus(key, done); });
    // A 404 on the nonce route is read as a backend not deployed, which is kept apart from an
    // error in the person's own request.
    EXPECT_EQ(payouts.status(), (PayoutStatus { Kind::unavailable, "Stripe payouts aren't live yet — the backend isn't deployed." }));

    const auto sent = backend->bodies().size();
    // The nonce in this answer is itself a piece of JSON text, `{"a":1}`. No signature is made for
    // it, so the onboarding stops before the POST and the count of received bodies stays the same.
    backend->setNonce(ScriptedReply { .body = R"({"nonce":"{\"a\":1}"})" });
    run([&](auto done) { payouts.beginOnboarding("maker-one", key, std::nullopt, done); });
    EXPECT_EQ(payouts.status(), (PayoutStatus { Kind::error, "Publishing key unavailable — claim your handle / generate a key first." }));
    EXPECT_EQ(backend->bodies().size(), sent) << "nothing is sent without a signature";

    backend.reset();
    run([&](auto done) { payouts.refreshStatus(key, done); });
    EXPECT_EQ(payouts.status().kind, Kind::unavailable);
    // Only the beginning is compared, since the rest is the connection's own error text.
    EXPECT_TRUE(payouts.status().message.starts_with("Couldn't reach the payouts backend: ")) << payouts.status().message;
}

} // namespace
} // namespace kiv::desktop::test
