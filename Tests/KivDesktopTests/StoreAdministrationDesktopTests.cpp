// The store administration's services in the running program: the bridge
// over the forge's publishing identity, handle and module loader, the
// soak-window ledger on the program's clock, the submission queue and the
// public catalogue manager on the program's folders.

#include "ModuleToolsProgram.h"

#include "KivBase/Files.h"
#include "KivBrain/Assembly/BrainShared.h"
#include "KivDesktop/Forge/ForgeAssembly.h"
#include "KivDesktop/VirUrodo/VirUrodoAssembly.h"
#include "KivDidOdura/Drafts/ModuleForgeServices.h"
#include "KivDidOdura/Signing/PublishingIdentity.h"
#include "KivKeychain/Keychain.h"
#include "KivVirUrodo/ModAdminBridge.h"
#include "KivVirUrodo/ModuleSubmissionsStore.h"
#include "KivVirUrodo/PublicCatalogManager.h"
#include "KivVirUrodo/SoakWindowLedger.h"

#include <gtest/gtest.h>

namespace kiv::desktop::test {
namespace {

using Result = virurodo::SoakAttempt::Result;

// Capitals fail, so a key spelt in upper case is refused even when its value is the same. The
// length counts characters, not bytes.
bool isLowerHex(const std::string& text, std::size_t length)
{
    return text.size() == length && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(StoreAdministrationDesktopTest, TheBridgeAnswersThePublishingIdentityAndClaimsHandles)
{
    ShellProgram program;
    auto& bridge = program.app->virUrodo().bridge();
    // These members are tested as values before they are called, so an unset one ends the test
    // here instead of failing inside a call.
    ASSERT_TRUE(bridge.identityStatus && bridge.claimHandle && bridge.validateHandle && bridge.clearHandle);
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));

    auto identity = bridge.identityStatus();
    // Has to be an ASSERT: the lines below dereference these optionals, which is undefined when
    // they are empty.
    ASSERT_TRUE(identity.pubkeyHex && identity.creatorNamespace && identity.fingerprintFull);
    EXPECT_TRUE(isLowerHex(*identity.pubkeyHex, 64)) << *identity.pubkeyHex;
    // A missing key on the forge's side becomes an empty string, which cannot equal the 64 digits
    // checked above.
    EXPECT_EQ(*identity.pubkeyHex, program.app->forge().services().identity().publicKeyHex().value_or(""));
    EXPECT_TRUE(isLowerHex(*identity.creatorNamespace, 16));
    EXPECT_FALSE(identity.handle);

    auto refused = bridge.validateHandle("ab");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "1- and 2-letter handles are reserved; use 3+ characters");
    // Outer white space and the leading @ go and capitals are lowered, while the inner hyphen
    // stays: " @Maker-One\n" gives "maker-one".
    EXPECT_EQ(bridge.validateHandle(" @Maker-One\n"), (virurodo::HandleValidation { true, "maker-one", std::nullopt }));

    auto claimed = bridge.claimHandle(" @maker-one ");
    EXPECT_EQ(claimed, (virurodo::HandleValidation { true, "maker-one", std::nullopt }));
    // The status shows the handle with its @, while the keychain below holds it bare. Code that
    // compares the two has to allow for that.
    EXPECT_EQ(bridge.identityStatus().handle, "@maker-one");
    auto stored = program.app->core().shared->keychain->get("ai.qavo.virurodo.handle", "handle.claimed");
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, "maker-one");
    // The same claim is read through a tool call, so the bridge and the tool must agree on one
    // handle.
    auto statusCall = startToolCall(*program.app, "forge_handle_status", nlohmann::json::object());
    auto status = nlohmann::json::parse(finish(statusCall));
    EXPECT_EQ(status["claimedHandle"], "@maker-one");

    bridge.clearHandle();
    EXPECT_FALSE(bridge.identityStatus().handle);
}

TEST(StoreAdministrationDesktopTest, PreviewInstallsTheNewestPublishedBundle)
{
    // Declared before the program so that the variable is set when the program starts and outlives
    // it.
    kiv::test::ScopedEnv sdk("KIV_PACKAGE_ROOT", KIV_HOST_SDK_DIR);
    ShellProgram program;
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    auto call = [&](const std::string& name, const nlohmann::json& arguments) {
        auto answer = startToolCall(*program.app, name, arguments);
        return finish(answer);
    };
    // With exceptions off, an answer that is not JSON parses to a discarded value, which the
    // object check catches before the draft's id is read.
    auto draft = nlohmann::json::parse(call("forge_draft_create", { { "name", "Tide Clock" } }), nullptr, false);
    ASSERT_TRUE(draft.is_object()) << draft;
    auto receipt = nlohmann::json::parse(call("forge_publish", { { "id", draft.value("id", "") } }), nullptr, false);
    ASSERT_EQ(receipt.value("targetAppId", ""), "kiv.draft.tide_clock") << receipt;

    auto& bridge = program.app->virUrodo().bridge();
    ASSERT_TRUE(bridge.previewSubmission);
    // Empty means no answer yet, which keeps a late callback apart from one that reported false.
    std::optional<bool> installed;
    bridge.previewSubmission("kiv.draft.tide_clock", [&](bool ok) { installed = ok; });
    ASSERT_TRUE(waitFor([&] { return installed.has_value(); }, std::chrono::minutes(5)));
    EXPECT_TRUE(*installed);
    EXPECT_TRUE(program.app->shell().parts().registry.app("kiv.draft.tide_clock"));

    // An id without a published bundle must still get its callback, with false, or a caller would
    // wait forever.
    std::optional<bool> none;
    bridge.previewSubmission("kiv.draft.never_published", [&](bool ok) { none = ok; });
    ASSERT_TRUE(waitFor([&] { return none.has_value(); }));
    EXPECT_FALSE(*none);
}

TEST(StoreAdministrationDesktopTest, TheLedgerQueueAndManagerKeepTheirFilesInTheProgramsFolders)
{
    // Declared ahead of the program because its clock reads this variable by reference: changing
    // it later moves the program's time.
    auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1767000000));
    kiv::test::TempDir documents;
    ShellProgram program([&](DesktopOptions& options) {
        options.wallClock = [&now] { return now; };
        options.documentsDirectory = documents.path();
    });
    auto& store = program.app->virUrodo();
    // Both versions share this hash, so only the URL shows which bundle the ledger chose.
    const std::string hash(64, 'c');
    virurodo::PriorBundleSnapshot prior { .bundleURL = "https://store.example/mods/m/1.0/bundle.zip", .bundleHash = hash, .modVersion = "1.0" };

    auto& ledger = store.soakLedger();
    ledger.versionPublished("m", "1.1");
    // Two failures in four attempts is half, yet nothing rolls back. The fifth outcome tips it at
    // 2 of 5, although that outcome is itself a success, so the ledger weighs the whole window and
    // not the latest result.
    for (auto result : { Result::ok, Result::fail, Result::ok, Result::fail })
        ledger.recordOutcome("m", "1.1", result);
    EXPECT_FALSE(ledger.isRolledBack("m"));
    ledger.recordOutcome("m", "1.1", Result::ok);
    EXPECT_TRUE(ledger.isRolledBack("m"));
    // Asked for 1.1, the rolled back module resolves to the prior 1.0 bundle.
    EXPECT_EQ(ledger.resolveBundle("m", "https://store.example/mods/m/1.1/bundle.zip", hash, prior),
        (virurodo::ResolvedBundle { *prior.bundleURL, hash }));
    auto soak = nlohmann::json::parse(*base::readFile(program.home.path() + "/data/KIV/mod-store/soak-window.json"));
    // 1767000000 seconds after the epoch, written as UTC: the window starts at the program's
    // clock, not the machine's.
    EXPECT_EQ(soak["outcomes"]["m"]["windowStart"], "2025-12-29T09:20:00Z");
    ledger.recordOutcome("n", "2.0", Result::fail);
    // Two days and one second, which puts the failure just recorded outside the window and leaves
    // only the success below to count.
    now += std::chrono::seconds(172801);
    ledger.recordOutcome("n", "2.0", Result::ok);
    EXPECT_EQ(ledger.telemetry("n")->totalAttempts, 1) << "the outcome older than the window is dropped";

    auto& queue = store.submissions();
    EXPECT_EQ(queue.submit("kiv.draft.tide_clock", "Tide Clock", "water.waves", std::nullopt).submission.note, "Mesh review not online yet.");
    queue.withdraw("kiv.draft.tide_clock");
    EXPECT_FALSE(queue.isSubmitted("kiv.draft.tide_clock"));
    // Withdrawing removes the entry but leaves the file. Its folder is spelt Kiv where the
    // ledger's is KIV, two different folders on a case-sensitive file system.
    EXPECT_TRUE(base::fileExists(program.home.path() + "/data/Kiv/submitted-modules.json"));

    auto& manager = store.catalogManager();
    EXPECT_EQ(manager.catalogFile(), documents.path() + "/qavo-site/catalog.json");
    // With no catalogue file in the fresh documents folder, the manager starts from an empty
    // catalogue that counts as unchanged.
    EXPECT_EQ(manager.catalog(), virurodo::Catalog {});
    EXPECT_FALSE(manager.dirty());
    manager.upsert({ .id = "m", .displayName = "M", .icon = "star", .status = "public", .description = "d",
        .bundleURL = "https://store.example/mods/m/2.0/bundle.zip", .bundleHash = hash, .modVersion = "2.0" });
    // The entry is held in memory and marks the catalogue dirty. Saving is a separate step, and it
    // does not create the folder it needs.
    EXPECT_TRUE(manager.dirty());
    EXPECT_FALSE(manager.save()) << "the site folder does not exist yet";
}

} // namespace
} // namespace kiv::desktop::test
