// The desktop program makes the module drafts, publishing and the store
// install gate: a draft created through it is published into a signed,
// indexed bundle under the program's own data folder.

#include "DesktopTestSupport.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivBase/NlohmannJson.h"
#include "RunningDesktop.h"
#include "KivDesktop/Canvas/CanvasChromeBarModel.h"
#include "KivDidOdura/Drafts/DraftPublisher.h"
#include "KivDidOdura/Drafts/ModuleDraftStore.h"
#include "KivDidOdura/Drafts/ModuleForgeServices.h"
#include "KivDidOdura/Publishing/PublishedIndex.h"
#include "KivDidOdura/Publishing/VirUrodoGate.h"
#include "KivDidOdura/Signing/ManifestSigner.h"
#include "KivDidOdura/Signing/PublishingIdentity.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::desktop::test {
namespace {

namespace fs = std::filesystem;

// Builds a program whose data lives under the given folder and whose wall clock stands still at
// the given time, so the times it writes can be compared exactly. The caller keeps the folder
// alive longer than the program by declaring it first.
std::unique_ptr<KivDesktopApp> programAt(const kiv::test::TempDir& home, time::TimePoint now)
{
    application();
    auto options = desktopOptions({ .root = home.path() });
    // The time is captured by value, since the clock is still read after this function has
    // returned.
    options.wallClock = [now] { return now; };
    return std::make_unique<KivDesktopApp>(std::move(options));
}

TEST(ModuleForgeWiringTest, ADraftMadeThroughTheProgramPublishesIntoItsSignedIndexedTree)
{
    kiv::test::TempDir home;
    auto program = programAt(home, time::parseIso8601("2026-05-05T03:26:03Z").value());
    // These references point into the program and hold no longer than it does.
    auto& forge = program->forge().services();
    auto& store = forge.draftStore();

    // One name yields two forms: "Weather Orb" becomes weather_orb in the app id and WeatherOrb in
    // the class name checked below.
    auto draft = store.create("Weather Orb").value();
    EXPECT_EQ(draft.targetAppId, "kiv.draft.weather_orb");
    EXPECT_EQ(draft.icon, "shippingbox");
    EXPECT_EQ(store.activeDraftId(), draft.id);
    // The working folder is named after the draft's own id, while the published bundle further
    // down goes under the target app id.
    auto folder = home.path() + "/data/Kiv/module-drafts/" + draft.id.text();
    EXPECT_EQ(store.draftsDirectory(), home.path() + "/data/Kiv/module-drafts");
    for (const char* file : { "manifest.json", "README.md", "Sources/ModuleEntry.cpp" })
        EXPECT_TRUE(fs::is_regular_file(folder + "/" + file)) << file;
    EXPECT_NE(base::readFile(folder + "/Sources/ModuleEntry.cpp").value().find("class WeatherOrbApp final"), std::string::npos);

    auto receipt = store.publish(draft.id);
    ASSERT_TRUE(receipt) << receipt.error().message;
    // The folder name is the frozen time with its colons turned into hyphens, as a colon is not
    // allowed in a Windows file name. The manifest keeps the usual form, 03:26:03.
    auto bundle = home.path() + "/data/published-modules/kiv.draft.weather_orb/2026-05-05T03-26-03Z";
    EXPECT_EQ(receipt->manifestPath, bundle + "/manifest.json");
    auto manifest = json::parse(base::readFile(receipt->manifestPath).value()).value();
    EXPECT_EQ(manifest["publishedAt"], "2026-05-05T03:26:03Z");
    EXPECT_EQ(manifest["schemaVersion"], 7);
    EXPECT_EQ(manifest["trust"], "author-signed");
    // Just the source is listed, with one digest to match; the manifest and the README are not in
    // the list.
    EXPECT_EQ(manifest["files"], (nlohmann::json { "Sources/ModuleEntry.cpp" }));
    EXPECT_EQ(manifest["fileDigests"].size(), 1u);
    EXPECT_TRUE(didodura::ManifestSigner::verify(manifest));

    auto index = forge.publishedIndex().read();
    ASSERT_TRUE(index);
    ASSERT_EQ(index->bundles.size(), 1u);
    EXPECT_EQ(index->bundles[0].isSigned, true);
    // Ties the index to the signer: its creator key is the public key of the identity this program
    // holds.
    EXPECT_EQ(index->creatorPubkey, forge.identity().publicKeyHex().value());
    // The identity lives in the program's own keychain folder.
    EXPECT_TRUE(fs::exists(home.path() + "/data/keychain"));

    EXPECT_TRUE(forge.gate().isAcceptable(receipt->manifestPath));
    auto quarantined = home.path() + "/data/virurodo-quarantine/weather";
    fs::create_directories(quarantined);
    // The target folder already exists, so the contents of the bundle are copied straight into it
    // and the manifest lands at its top. The gate accepting this copy shows that the verdict does
    // not depend on the published path.
    fs::copy(bundle, quarantined, fs::copy_options::recursive);
    EXPECT_TRUE(forge.gate().isAcceptable(quarantined + "/manifest.json"));
    // The manifest is left as it was, so the refusal below can come only from the changed source.
    // The write itself must succeed, or the gate would be looking at an unchanged copy.
    ASSERT_TRUE(base::writeFileAtomically(quarantined + "/Sources/ModuleEntry.cpp", "int changed;"));
    EXPECT_FALSE(forge.gate().isAcceptable(quarantined + "/manifest.json"));
}

} // namespace
} // namespace kiv::desktop::test

namespace kiv::desktop::test {
namespace {

// "Make Module" on the canvas's chrome bar makes a draft of the canvas's page
// in the program's own draft store.
TEST(ModuleForgeWiringTest, TheCanvasMakeModuleMakesADraftOfThePageInTheProgramsStore)
{
    kiv::test::TempDir home;
    auto program = programAt(home, time::Clock::now());
    program->launch();
    auto& canvas = *program->core().canvasStore;
    // The page's title becomes the name of the draft, so it has to be set before the button is
    // pressed.
    canvas.title.set("Orbit");
    canvas.content.set("<html>orbit</html>");
    program->canvas().chromeBar().makeModule();
    auto& store = program->forge().services().draftStore();
    // The draft may arrive after makeModule has returned, so the test waits for it. It stops here
    // if none comes, because the next lines read the first element.
    ASSERT_TRUE(waitFor([&] { return !store.drafts().empty(); }));
    EXPECT_EQ(store.drafts()[0].name, "Orbit");
    EXPECT_NE(store.drafts()[0].icon, didodura::ModuleDraft::kDefaultIcon) << "a draft of a page wears the canvas's icon";
}

} // namespace
} // namespace kiv::desktop::test
