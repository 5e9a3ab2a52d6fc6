// A catalogue install in the running program, through the store's install
// slot: a draft published through the forge's tools, zipped and served over
// HTTPS beside a catalogue in the store's format, then downloaded, checked,
// unpacked and built by the program's own module loader.

#include "ModuleToolsProgram.h"
#include "ZipArchive.h"

#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/Files.h"
#include "KivBase/Hash.h"
#include "KivDesktop/VirUrodo/VirUrodoAssembly.h"
#include "KivDidOdura/Signing/ManifestSigner.h"
#include "KivTestSupport/TempDir.h"
#include "KivVirUrodo/Catalog.h"
#include "KivVirUrodo/ModAdminBridge.h"
#include "KivVirUrodo/RemoteCatalogStore.h"

#include <gtest/gtest.h>

#include <QThread>

#include <filesystem>

namespace kiv::desktop::test {
namespace {

namespace fs = std::filesystem;
using Kind = virurodo::CatalogInstallEvent::Kind;

// The bundle is made, signed and installed by the same program, so the test holds no key of its
// own. It reads the publisher's key out of the published manifest and gives it to the catalogue,
// then follows the install from the first download event to the app in the registry.
TEST(CatalogInstallDesktopTest, APublishedBundleFromTheCatalogueInstallsWithItsEventsInOrderOnTheMainThread)
{
    // Both variables are declared before the program, so they are in place while it launches and
    // are restored only after it has been destroyed.
    kiv::test::ScopedEnv sdk("KIV_PACKAGE_ROOT", KIV_HOST_SDK_DIR);
    kiv::test::ScopedEnv modhost("KIV_MODHOST_BINARY", KIV_MODHOST_PROGRAM);
    kiv::test::TestHttpServer store(kiv::test::Transport::tls);
    ShellProgram program([&store](DesktopOptions& options) {
        options.storeCatalogueURL = store.url("/catalog.json");
        options.storeCatalogueCAFile = store.caFile();
        options.outsideURLScreen = [](std::string_view url) -> std::expected<std::optional<http::PinnedAddresses>, std::string> {
            // Only addresses on the loopback host with an explicit port pass, which is what the
            // test server's URLs look like. Any other URL is answered with an error.
            if (url.find("://127.0.0.1:") == std::string_view::npos)
                return std::unexpected("not admitted: " + std::string(url));
            return std::nullopt;
        };
    });
    ASSERT_TRUE(settle(program));
    auto& app = *program.app;

    // With exceptions turned off, an answer that is not JSON parses to a discarded value, so the
    // is_object() check fails with a message instead of a throw.
    auto draft = nlohmann::json::parse(callTool(app, "forge_draft_create", { { "name", "Tide Clock" } }), nullptr, false);
    ASSERT_TRUE(draft.is_object());
    auto receipt = nlohmann::json::parse(callTool(app, "forge_publish", { { "id", draft.value("id", "") } }), nullptr, false);
    ASSERT_TRUE(receipt.is_object()) << receipt;
    // The receipt's manifestURL is used as a plain file path here; its parent is the published
    // folder that gets zipped.
    const fs::path bundle = fs::path(receipt.value("manifestURL", "")).parent_path();
    auto manifest = nlohmann::json::parse(base::readFile((bundle / "manifest.json").string()).value_or(""), nullptr, false);
    auto signingKey = didodura::ManifestSigner::publisherKey(manifest).value_or("");
    ASSERT_FALSE(signingKey.empty());

    // The hash below is taken over these exact bytes, so the served archive and the hashed one
    // must be the same string. Zipping the folder a second time could give other bytes.
    auto zip = zipOfFolder(bundle);
    store.reply("GET", "/bundles/tide.zip", { .body = zip });
    virurodo::Catalog catalogue;
    virurodo::CatalogMod tide;
    tide.displayName = "Tide Clock";
    tide.icon = "clock";
    tide.status = "public";
    tide.description = "Tides.";
    tide.creatorHandle = "maker-one";
    tide.creatorPubkey = signingKey;
    tide.bundleURL = store.url("/bundles/tide.zip");
    tide.bundleHash = base::sha256Hex(zip);
    catalogue.mods["@maker-one/tide-clock"] = tide;
    virurodo::HandleBinding binding;
    binding.pubkey = signingKey;
    // The handle table is optional, so it has to be created before an entry can be put into it.
    // Its keys carry no @, unlike the module IDs.
    catalogue.handles.emplace();
    catalogue.handles->emplace("maker-one", binding);
    // The catalogue can only be written now, because the bundle's hash and key exist only after
    // publishing. The program is already running by then, hence the explicit refresh.
    store.reply("GET", "/catalog.json", { .body = virurodo::encodeCatalog(catalogue) });
    bool fetched = false;
    // The callback says that the fetch has ended, not that it worked; the lookup after it tells
    // the two apart.
    app.virUrodo().catalogue().refresh([&fetched] { fetched = true; });
    ASSERT_TRUE(waitFor([&fetched] { return fetched; }));
    ASSERT_TRUE(app.virUrodo().catalogue().mod("@maker-one/tide-clock")) << app.virUrodo().catalogue().lastFetchError().value_or("");

    std::vector<virurodo::CatalogInstallEvent> events;
    bool offMainThread = false;
    std::optional<bool> installed;
    const auto& entry = *app.virUrodo().catalogue().mod("@maker-one/tide-clock");
    app.virUrodo().bridge().installFromCatalog("@maker-one/tide-clock", *entry.bundleURL, entry.bundleHash,
        [&](const virurodo::CatalogInstallEvent& event) {
            // The flag only ever goes from false to true, so one call on a wrong thread is not
            // hidden by later ones.
            offMainThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
            events.push_back(event);
        },
        [&](bool done) { installed = done; });
    ASSERT_TRUE(waitFor([&installed] { return installed.has_value(); }, std::chrono::minutes(5)));
    ASSERT_EQ(installed, true) << (events.empty() ? "" : events.back().text);
    EXPECT_FALSE(offMainThread);

    // Five events are one opening download and the four of the tail, so end() - 4 stays in range
    // and the first event is not part of the tail.
    ASSERT_GE(events.size(), 5u);
    EXPECT_EQ(events.front(), virurodo::CatalogInstallEvent::downloading(0));
    std::vector<virurodo::CatalogInstallEvent> tail(events.end() - 4, events.end());
    EXPECT_EQ(tail, (std::vector { virurodo::CatalogInstallEvent::downloading(1), virurodo::CatalogInstallEvent::verifying(),
                        virurodo::CatalogInstallEvent::installing(), virurodo::CatalogInstallEvent::succeeded("Tide Clock") }));
    EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const auto& e) { return e.kind == Kind::succeeded; }), 1);
    // Leaving out the last three events leaves the downloads. Repeated values pass, a falling one
    // does not: 0, 0.5, 0.5, 1 is fine, 0, 0.6, 0.5, 1 fails.
    EXPECT_TRUE(std::is_sorted(events.begin(), events.end() - 3, [](const auto& a, const auto& b) { return a.progress < b.progress; }));

    EXPECT_TRUE(app.shell().parts().registry.app(receipt.value("targetAppId", "")));
    EXPECT_TRUE(app.shell().parts().registry.isInstalled(receipt.value("targetAppId", ""))) << "the module's app is in Your Mods and the dock";
    std::size_t unpacked = 0;
    std::error_code error;
    for (const auto& file : fs::recursive_directory_iterator(program.home.path(), error)) {
        EXPECT_NE(file.path().filename(), "bundle.zip");
        // The folder name is the module ID with its @ dropped and its slash turned into an
        // underscore. Only manifests below that folder count, so the forge's own published copy is
        // left out.
        unpacked += file.path().string().find("/virurodo-quarantine/maker-one_tide-clock/") != std::string::npos && file.path().filename() == "manifest.json";
    }
    EXPECT_EQ(unpacked, 1u) << "the installed bundle stays in its quarantine folder";
}

} // namespace
} // namespace kiv::desktop::test
