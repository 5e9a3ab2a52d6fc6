// Loading built modules outside this process and the boot pass: a module
// host started for a module, its apps registered as proxies, channel calls,
// the host's own confinement, and the problems a pass reports.

#include "LoaderTestSupport.h"

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivDidOdura/BundleIdentity.h"
#include "KivDidOdura/XPCProxyApp.h"
#include "KivModXPC/ModSubprocess.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::didodura::test {
namespace {

namespace fs = std::filesystem;

#ifdef KIV_MODHOST_PROGRAM
// Built only when a module host program is available, because the install really starts one and
// talks to it. The load mode in the manifest decides this path, and the apps that the module lists
// over its channel become proxies in this process's registry.
TEST(ModuleLoadTest, AModuleInAHostGetsOneProxyPerCompleteListedApp)
{
    LoaderHome home;
    home.useFakeToolchain(3);
    auto manifest = home.copyBundle("Hello", home.home.file("mine"), "Lister", home.manifestWith(R"("trust":"author-signed","load_mode":"xpc")"));
    auto loader = home.makeLoader();
    auto row = loader->install(manifest, std::nullopt);
    ASSERT_TRUE(row) << row.error().description();
    EXPECT_EQ(row->loadMode, ModuleLoadMode::xpc);
    EXPECT_TRUE(loader->hasModuleHost(row->id));
    // The cast gives null for anything but a proxy, so an app registered by loading the library
    // into this process would fail here.
    auto proxy = std::dynamic_pointer_cast<XPCProxyApp>(home.registry.app("a"));
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->displayName(), "A");
    EXPECT_EQ(proxy->icon(), "questionmark.app.dashed");
    EXPECT_FALSE(proxy->isRemovable());
    EXPECT_FALSE(home.registry.app("b")) << "an entry without a display name is skipped";

    // An error would turn into the question mark and show as a mismatch. The payload names the
    // app, since one host can serve several.
    EXPECT_EQ(loader->invokeXPC(row->id, "activate", R"({"appId":"a"})").value_or("?"), "ok");
    // An id without a module is refused with a text that names it, before any channel is involved.
    EXPECT_EQ(loader->invokeXPC(deterministicID("/nowhere"), "x", "").error().message, "no module with id " + deterministicID("/nowhere").text());

    // The host may never gain privileges through what it runs.
    auto pid = proxy->subprocess()->processID();
    // The id is dereferenced below, so the test has to stop here if the host is not running.
    ASSERT_TRUE(pid);
    // Read from the kernel's view of the process and not from what the host says about itself. On
    // Linux this bit cannot be cleared once set, and children inherit it, so it also covers
    // whatever the host starts.
    auto status = base::readFile("/proc/" + std::to_string(*pid) + "/status").value_or("");
    EXPECT_NE(status.find("NoNewPrivs:\t1"), std::string::npos) << status;
}
#endif

// Needs no real host program, so it stands outside the conditional block above. Both places named
// in the error are made useless: the configured path and the folder of the Kiv binary.
TEST(ModuleLoadTest, WithoutAHostProgramTheStartFailsWithItsText)
{
    LoaderHome home;
    home.useFakeToolchain(3);
    // The file exists but has no execute permission, which shows that being present is not enough.
    home.environment.modhostBinary = home.home.file("not-executable");
    ASSERT_TRUE(base::writeFileAtomically(home.home.file("not-executable"), "data"));
    // Nothing is created in this bin folder, so the search next to the program finds nothing
    // either.
    home.environment.programPath = home.home.file("bin/Kiv");
    auto manifest = home.copyBundle("Hello", home.home.file("mine"), "Lister", home.manifestWith(R"("trust":"author-signed","load_mode":"xpc")"));
    auto loader = home.makeLoader();
    auto row = loader->install(manifest, std::nullopt);
    ASSERT_FALSE(row);
    EXPECT_EQ(row.error().description(), "kiv-modhost binary not found. Set KIV_MODHOST_BINARY or place it next to the Kiv binary.");
}

// Channel calls need a module host. A module loaded into this process has none, so the call is
// refused with the module's app id and its actual load mode.
TEST(ModuleLoadTest, InvokingAnInProcessModuleSaysSo)
{
    LoaderHome home;
    home.useFakeToolchain(0);
    auto manifest = home.copyBundle("Hello", home.home.file("mine"), "Hello");
    auto loader = home.makeLoader();
    auto row = loader->install(manifest, std::nullopt);
    ASSERT_TRUE(row);
    EXPECT_EQ(loader->invokeXPC(row->id, "list-apps", "").error().message,
        "dlopen failed: module kiv.draft.hello is not in XPC mode (load_mode = in-process)");
}

// A first start with nothing to load still leaves a valid, empty index. The personal folder is
// created for later use, while a missing core folder stays missing.
TEST(BootPassTest, EmptySetupWritesTheIndexAndCreatesThePersonalFolder)
{
    LoaderHome home;
    auto loader = home.makeLoader();
    EXPECT_TRUE(loader->reloadAll(std::nullopt).empty());
    EXPECT_EQ(base::readFile(home.directories.indexFile()).value_or(""), "[]");
    EXPECT_TRUE(fs::is_directory(home.directories.personalModules));
    EXPECT_FALSE(fs::exists(home.directories.coreModules));
}

// Mixes entries that a pass skips without a word, a bundle that it refuses, and index rows whose
// bundles do not exist. Missing bundles are quarantined and reported, and their rows stay.
TEST(BootPassTest, ProblemsNameTheModuleAndQuarantineWhatCannotBeFound)
{
    LoaderHome home;
    home.useFakeToolchain(0);
    // A hidden folder, a folder without a manifest and a plain file are no bundles. None of them
    // may appear in the problems below.
    fs::create_directories(home.directories.personalModules + "/.hidden");
    fs::create_directories(home.directories.personalModules + "/NoManifest");
    ASSERT_TRUE(base::writeFileAtomically(home.directories.personalModules + "/plain-file", "x"));
    home.copyBundle("Hello", home.directories.personalModules, "Unsigned", home.manifestWith(R"("trust":"unsigned")"));

    // Makes an index row for a bundle that was never on disk. The id is derived from the folder
    // path as an install does it, so the row looks like one that a real install left behind.
    auto gone = [&](const std::string& name, bool quarantined, std::optional<std::string> reason) {
        auto bundle = home.home.file("gone/" + name);
        auto id = deterministicID(bundle);
        return toJson(InstalledModule { .id = id,
            .manifestPath = bundle + "/manifest.json",
            .bundleDir = bundle,
            .targetAppId = "kiv.draft." + name,
            .displayName = name,
            .shadowPackageDir = home.directories.shadowPackageDir(id),
            .dylibPath = home.directories.shadowPackageDir(id) + "/.build/debug/libKivLoadedModule.so",
            .installedAt = time::Clock::now(),
            .quarantined = quarantined,
            .quarantineReason = std::move(reason),
            .loadMode = ModuleLoadMode::inProcess });
    };
    fs::create_directories(home.directories.loadedModules);
    // Vanished starts as a healthy row, so the pass itself has to notice the missing manifest.
    // Crashed is quarantined already but has no reason, which is reported as unknown.
    ASSERT_TRUE(base::writeFileAtomically(home.directories.indexFile(),
        json::dump(json::Value::array({ gone("Vanished", false, std::nullopt), gone("Crashed", true, std::nullopt) }))));

    auto problems = home.makeLoader()->reloadAll(std::nullopt);
    // The folder problem comes first and stays in place. Only the entries from the index are
    // sorted, so their order among themselves is not part of the check.
    std::sort(problems.begin() + 1, problems.end());
    EXPECT_EQ(problems,
        (std::vector<std::string> { "personal-modules/Unsigned: Module's declared trust tier 'unsigned' is below the 'author-signed' floor "
                                    "required for personal-modules/. Re-publish through forge_publish (which stamps author-signed) or move "
                                    "the bundle to a loadpath that accepts the lower tier.",
            "Crashed: quarantined — unknown", "Vanished: source manifest unreachable — quarantined (not deleted)" }));
    // The first pass stored its verdict, so a new loader reports Vanished as quarantined, with the
    // manifest path in the reason, instead of discovering the loss again.
    auto next = home.makeLoader()->reloadAll(std::nullopt);
    auto reported = "Vanished: quarantined — source manifest unreachable at " + home.home.file("gone/Vanished/manifest.json");
    EXPECT_NE(std::find(next.begin(), next.end(), reported), next.end()) << "the next pass reports the stored reason";
    // The unsigned bundle stops at the trust gate and the two rows have no sources, so no build
    // may start in either pass.
    EXPECT_EQ(home.buildLog(), "");
}

// Covers three passes over one bundle: the one that installs it, a second on the same loader, and
// one on a new loader. The handle count shows double loading and the build log shows needless
// builds.
TEST(BootPassTest, InstalledModulesComeBackWithoutABuildAndAreNotLoadedTwice)
{
    LoaderHome home;
    home.useFakeToolchain(0);
    home.copyBundle("Hello", home.directories.personalModules, "Hello");
    auto loader = home.makeLoader();
    EXPECT_TRUE(loader->reloadAll(std::nullopt).empty());
    EXPECT_EQ(loader->handleCount(), 1u) << "installed and loaded once in the same pass";
    // The bundle is still in the folder and now also has a row. The pass must see that it is
    // loaded already, or the count would rise to 2.
    EXPECT_TRUE(loader->reloadAll(std::nullopt).empty());
    EXPECT_EQ(loader->handleCount(), 1u);

    // Starts without handles over the same home, so the one it ends up with comes from the stored
    // row and the library on disk.
    auto restarted = home.makeLoader();
    EXPECT_TRUE(restarted->reloadAll(std::nullopt).empty());
    EXPECT_EQ(restarted->handleCount(), 1u);
    EXPECT_EQ(home.buildLog(), "begin\nend\n") << "a later start builds nothing";
    auto rows = restarted->installed();
    // Stops the test before the row is indexed if the list is empty.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].loadMode, ModuleLoadMode::inProcess);
}

} // namespace
} // namespace kiv::didodura::test
