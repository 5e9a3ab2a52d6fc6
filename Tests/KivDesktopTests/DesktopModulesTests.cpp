// The desktop's module loader as the composition root makes it: its first
// use at start-up recovers from a load that never finished, and its boot
// pass builds a C++ bundle of personal-modules against this build's host
// SDK, loads it into the program and registers its app, and builds nothing
// at the next start.

#include "DesktopTestSupport.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "RunningDesktop.h"
#include "KivDidOdura/BundleIdentity.h"
#include "KivDidOdura/InstalledIndexFile.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace kiv::desktop::test {
namespace {

namespace fs = std::filesystem;

// Starts a desktop on the given folder and returns only when its module pass has ended, so a test
// can read the resulting files and registry at once. The server is declared before the app and so
// outlives it on destruction.
class ModuleDesktop {
public:
    explicit ModuleDesktop(const std::string& root)
    {
        application();
        auto options = desktopOptions({ .root = root, .modelServer = models.baseUrl(), .ownHome = false });
        app = launchDesktop(std::move(options));
        // The pass has to be seen starting before its end is awaited. A constructor cannot use the
        // fatal ASSERT macros, hence EXPECT.
        EXPECT_TRUE(waitFor([this] { return app->forge().modulePassStarted(); }));
        app->forge().waitForModulePass();
    }
    kiv::test::TestHttpServer models;
    std::unique_ptr<KivDesktopApp> app;
};

std::string supportFolder(const kiv::test::TempDir& home)
{
    return home.path() + "/data/Kiv";
}

// Lays out the folder as an interrupted start would leave it, with one flag for an indexed module
// and one for a module the index does not know, and then checks what a single start makes of each.
TEST(DesktopModulesTest, StartUpQuarantinesARowWhoseLoadNeverFinished)
{
    kiv::test::TempDir home;
    auto loaded = supportFolder(home) + "/loaded-modules";
    auto bundle = home.path() + "/mine/Weather";
    // The id is derived from the bundle's path, so the row, its folders and the flag below agree
    // on it without the bundle existing on disk.
    auto id = didodura::deterministicID(bundle);
    // The row starts out not quarantined, so the quarantine read back later can only come from the
    // start-up.
    didodura::InstalledModule row { .id = id,
        .manifestPath = bundle + "/manifest.json",
        .bundleDir = bundle,
        .targetAppId = "kiv.draft.weather",
        .displayName = "Weather",
        .shadowPackageDir = loaded + "/" + id.text(),
        .dylibPath = loaded + "/" + id.text() + "/.build/debug/libKivLoadedModule.so",
        .installedAt = time::Clock::now(),
        .quarantined = false,
        .quarantineReason = std::nullopt,
        .loadMode = didodura::ModuleLoadMode::inProcess };
    didodura::InstalledIndexFile index(loaded + "/installed.json", [] { return time::Clock::now(); });
    ASSERT_TRUE(index.write({ row }));
    ASSERT_TRUE(base::writeFileAtomically(loaded + "/loading-" + id.text() + ".flag", "loading"));
    // This id has a flag but no row, so there is nothing in the index to quarantine.
    auto stranger = didodura::deterministicID(home.path() + "/mine/Never");
    ASSERT_TRUE(base::writeFileAtomically(loaded + "/loading-" + stranger.text() + ".flag", "loading"));

    ModuleDesktop desktop(home.path());
    auto rows = index.read();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].quarantined);
    EXPECT_EQ(rows[0].quarantineReason, "crashed during load on prior boot");
    EXPECT_FALSE(fs::exists(loaded + "/loading-" + id.text() + ".flag"));
    // Without a row to carry the reason, it is kept in a file named for the crashed module; the
    // indexed module's reason went into its row instead.
    EXPECT_EQ(base::readFile(loaded + "/crashed-" + stranger.text() + ".flag").value_or(""), "crashed during first install before index persisted");
    auto trace = base::readFile(home.path() + "/state/kiv-debug.log").value_or("");
    // Only the indexed module counts as a problem of the reload, hence 1 and not 2.
    EXPECT_NE(trace.find("reloadAll returned with 1 problems: Weather: quarantined — crashed during load on prior boot"), std::string::npos) << trace;
}

TEST(DesktopModulesTest, APersonalBundleIsBuiltLoadedAndListedAtEveryStartButBuiltOnce)
{
    kiv::test::TempDir home;
    // Both environment overrides are set before the first launch and last until the test ends, so
    // they cover the two starts.
    kiv::test::ScopedEnv sdk("KIV_PACKAGE_ROOT", KIV_HOST_SDK_DIR);
    auto personal = supportFolder(home) + "/personal-modules";
    // The recursive copy creates only the last folder of its target, so the parents have to exist
    // first.
    fs::create_directories(personal);
    fs::copy(std::string(KIV_FIXTURE_BUNDLES) + "/Hello", personal + "/Hello", fs::copy_options::recursive);
    // cmake through a wrapper that counts its runs.
    auto wrapper = home.path() + "/cmake-wrapper";
    // The wrapper needs its execute permission to be run as a program. It adds one line per run
    // and then hands all its arguments to the real cmake.
    ASSERT_TRUE(base::writeFileAtomically(wrapper, "#!/bin/sh\necho run >> '" + home.path() + "/cmake-runs'\nexec cmake \"$@\"\n", 0755));
    kiv::test::ScopedEnv toolchain("KIV_SWIFT_BIN", wrapper);

    // Each desktop is destroyed at the end of its round, so the second start works from what the
    // first left on disk.
    for (int start = 1; start <= 2; ++start) {
        ModuleDesktop desktop(home.path());
        auto& registry = desktop.app->shell().parts().registry;
        ASSERT_TRUE(registry.app("kiv.draft.hello")) << "start " << start;
        auto catalog = registry.catalog();
        EXPECT_TRUE(std::any_of(catalog.begin(), catalog.end(), [](const auto& app) { return app->id() == "kiv.draft.hello"; }));
        auto index = base::readFile(supportFolder(home) + "/loaded-modules/installed.json").value_or("");
        auto rows = json::parse(index);
        // The size is read only after the text has parsed as an array. One row at the second start
        // as well means the module was not listed twice.
        ASSERT_TRUE(rows && rows->is_array() && rows->size() == 1) << index;
        EXPECT_EQ((*rows)[0]["loadMode"], "in-process");
        // The module is loaded anew in each start, also in the second, which does not build it.
        EXPECT_EQ(desktop.app->forge().modules()->loader().handleCount(), 1u);
    }
    // Two lines stand for two cmake runs in total; a rebuild at the second start would add more.
    EXPECT_EQ(base::readFile(home.path() + "/cmake-runs").value_or(""), "run\nrun\n") << "configure and build once, at the first start";
}

} // namespace
} // namespace kiv::desktop::test
