// The install pipeline over real bundle folders, with a stand-in toolchain
// that "builds" a prebuilt module library: the gates in their order, the
// row and the loading flag, one build per module id at a time, the host
// fingerprint and the live resource swap.

#include "LoaderTestSupport.h"

#include "KivBase/Files.h"
#include "KivDidOdura/BundleIdentity.h"
#include "KivDidOdura/HostFingerprint.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

namespace kiv::didodura::test {
namespace {

namespace fs = std::filesystem;

// Folds both outcomes into one string so a single EXPECT_EQ covers them. The success text is in
// brackets, so an install that should have been refused shows up as a readable mismatch.
std::string installError(ModuleLoader& loader, const std::string& manifest)
{
    auto installed = loader.install(manifest, std::nullopt);
    return installed ? std::string("(installed)") : installed.error().description();
}

// Each refusal is compared with its full text, because that text is what tells a module's
// publisher which rule failed. The floor depends on the folder the bundle lies in, not on the
// bundle alone.
TEST(ModuleInstallTest, TrustAndKitGatesRefuseBeforeAnythingIsBuilt)
{
    LoaderHome home;
    home.useFakeToolchain(0);
    auto loader = home.makeLoader();
    auto explicitFolder = home.home.file("mine");
    auto unsignedBundle = home.copyBundle("Hello", explicitFolder, "Unsigned", home.manifestWith(R"("trust":"unsigned")"));
    // An explicit install path asks for at least author-signed, so a manifest that declares
    // unsigned is one tier short.
    EXPECT_EQ(installError(*loader, unsignedBundle),
        "Module's declared trust tier 'unsigned' is below the 'author-signed' floor required for explicit install path. Re-publish through "
        "forge_publish (which stamps author-signed) or move the bundle to a loadpath that accepts the lower tier.");
    // The same bundle with its usual author-signed manifest is refused here only because it lies
    // under core-modules, where the floor is higher.
    auto core = home.copyBundle("Hello", home.home.file("share/core-modules"), "Core");
    EXPECT_EQ(installError(*loader, core),
        "Module's declared trust tier 'author-signed' is below the 'brenn-signed' floor required for core-modules/. Re-publish through "
        "forge_publish (which stamps author-signed) or move the bundle to a loadpath that accepts the lower tier.");

    // The host kit is 1.0.0. A module at 1.1.0 shares the major version but needs a newer minor,
    // 2.0 differs in the major version, and a bare 1 does not parse, since a minor part is
    // required.
    const std::vector<std::pair<std::string, std::string>> kits {
        { "1.1.0", "Module's KivAppKit version is incompatible with host. Host=1.0.0 module=1.1.0. Module needs a newer kit minor than this "
                   "host provides.. Re-publish the module against this host's kit, or upgrade the host." },
        { "2.0", "Module's KivAppKit version is incompatible with host. Host=1.0.0 module=2.0. Major version differs — ABI break.. Re-publish "
                 "the module against this host's kit, or upgrade the host." },
        { "1", "Manifest malformed: kit_version: module kit_version='1' isn't MAJOR.MINOR[.PATCH]" },
    };
    for (const auto& [kit, expected] : kits) {
        auto manifest = home.copyBundle("Hello", explicitFolder, "Kit" + kit, home.manifestWith(R"("trust":"author-signed","kit_version":")" + kit + "\""));
        EXPECT_EQ(installError(*loader, manifest), expected) << kit;
    }
    // This must come before the accepted install below, which does run the toolchain and would
    // fill the log.
    EXPECT_EQ(home.buildLog(), "") << "no gate failure reaches the toolchain";
    // The patch part does not count: 1.0.9 is newer than the host's 1.0.0 but has the same major
    // and minor version, so it installs.
    auto compatible = home.copyBundle("Hello", explicitFolder, "Patch", home.manifestWith(R"("trust":"author-signed","kit_version":"1.0.9")"));
    EXPECT_EQ(installError(*loader, compatible), "(installed)");
    fs::remove_all(home.home.file("mine/Empty/Sources"));
    auto empty = home.copyBundle("Hello", explicitFolder, "Empty");
    // The sources go only after the copy, so the manifest still passes the trust and kit gates and
    // the install stops at the source check.
    fs::remove_all(home.home.file("mine/Empty/Sources"));
    EXPECT_EQ(installError(*loader, empty), "Bundle has no C++ source files.");
}

// Follows one successful install through its traces in the loader, the registry and the index on
// disk, then repeats it to show that a bundle keeps its identity. The id comes from the bundle's
// folder path, so installing the same folder again updates the same row.
TEST(ModuleInstallTest, InstalledModuleIsLoadedInProcessRecordedAndReinstalledInPlace)
{
    LoaderHome home;
    home.useFakeToolchain(0);
    auto manifest = home.copyBundle("Hello", home.home.file("mine"), "Hello", home.manifestWith(R"("trust":"author-signed","visibility":"private")"));
    auto loader = home.makeLoader();
    auto first = loader->install(manifest, std::nullopt);
    ASSERT_TRUE(first) << first.error().description();
    EXPECT_EQ(first->id, deterministicID(home.home.file("mine/Hello")));
    EXPECT_EQ(first->loadMode, ModuleLoadMode::inProcess);
    EXPECT_EQ(first->dylibPath, home.directories.shadowPackageDir(first->id) + "/.build/debug/libKivLoadedModule.so");
    // A load that succeeds leaves no flag behind. A flag that is still there afterwards marks a
    // load that did not finish well, as FailedLoadsKeepTheirFlagAndSayWhy shows.
    EXPECT_FALSE(fs::exists(home.directories.loadingFlag(first->id)));
    EXPECT_EQ(loader->handleCount(), 1u);
    EXPECT_TRUE(home.registry.app("kiv.draft.prebuilt")) << "the entry registered its app";
    // The visibility is kept under the app id of the manifest, while the app checked above carries
    // the id that the prebuilt library registers for itself. The two ids differ here because the
    // library is not built from the bundle's sources.
    EXPECT_EQ(home.registry.visibility("kiv.draft.hello"), appkit::AppVisibility::isPrivate);
    // A separate index reader opens the file, so this proves that the row reached the disk and not
    // just the loader's memory.
    EXPECT_EQ(InstalledIndexFile(home.directories.indexFile(), [] { return time::Clock::now(); }).read().size(), 1u);

    // Twice at once: one row, one package folder, one build after the other.
    auto again = std::async(std::launch::async, [&] { return loader->install(manifest, std::nullopt); });
    // Runs on this thread while the async call installs the same manifest, so both compete for one
    // module id. Which of them goes first does not matter to the checks below.
    auto third = loader->install(manifest, std::nullopt);
    ASSERT_TRUE(again.get());
    ASSERT_TRUE(third);
    // One begin and end pair for the first install and one for each of the two that compete.
    // Overlapping builds would show two begins in a row. It also shows that a reinstall builds
    // again instead of reusing the library.
    EXPECT_EQ(home.buildLog(), "begin\nend\nbegin\nend\nbegin\nend\n");
    EXPECT_EQ(third->shadowPackageDir, first->shadowPackageDir);
    EXPECT_EQ(loader->installed().size(), 1u);
}

// The flag is written by hand under the id the install will derive from the folder, as if an
// earlier run had crashed. The loader has no row for this module, so the flag file alone has to
// stop it.
TEST(ModuleInstallTest, ALeftoverCrashFlagRefusesTheInstallBeforeAnyProcessStarts)
{
    LoaderHome home;
    home.useFakeToolchain(0);
    auto manifest = home.copyBundle("Hello", home.home.file("mine"), "Hello");
    auto id = deterministicID(home.home.file("mine/Hello"));
    // No install has run yet in this home, so the folder for the flag has to be made first.
    fs::create_directories(home.directories.loadedModules);
    ASSERT_TRUE(base::writeFileAtomically(home.directories.crashFlag(id), "crashed"));
    auto loader = home.makeLoader();
    EXPECT_EQ(installError(*loader, manifest), "Module " + id.text()
            + " crashed during its first install before it could be indexed. It has been blocked from automatic reinstall; republish or "
              "remove it from the module loadpath.");
    EXPECT_EQ(home.buildLog(), "");
    // Nothing else remembers the block: once the file is gone, the same loader accepts the same
    // manifest.
    fs::remove(home.directories.crashFlag(id));
    EXPECT_EQ(installError(*loader, manifest), "(installed)");
}

// Two ways for a built library to fail: an entry that runs and returns an error, and a library
// without the entry. Both keep the loading flag, but only the first keeps its package folder.
TEST(ModuleInstallTest, FailedLoadsKeepTheirFlagAndSayWhy)
{
    LoaderHome home;
    home.useFakeToolchain(2);
    auto manifest = home.copyBundle("Hello", home.home.file("mine"), "Three");
    auto id = deterministicID(home.home.file("mine/Three"));
    auto loader = home.makeLoader();
    EXPECT_EQ(installError(*loader, manifest), "Module entry point returned non-zero (3).");
    EXPECT_TRUE(fs::exists(home.directories.loadingFlag(id)));
    EXPECT_TRUE(fs::exists(home.directories.shadowPackageDir(id))) << "kept after a failing entry";
    EXPECT_EQ(loader->handleCount(), 0u);
    // A missing trace file reads as empty text, so the search below fails with a message instead
    // of the test stopping on an empty optional.
    auto trace = base::readFile(home.trace.path()).value_or("");
    EXPECT_NE(trace.find("] [ReloadAll] " + id.text() + ": entry() returned non-zero rc=3"), std::string::npos) << trace;

    home.useFakeToolchain(1);
    auto missing = home.copyBundle("Hello", home.home.file("mine"), "NoEntry");
    auto missingID = deterministicID(home.home.file("mine/NoEntry"));
    auto noEntry = home.makeLoader();
    // The install is called directly here, because the kind of the error is checked as well as its
    // text.
    auto failed = noEntry->install(missing, std::nullopt);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, LoaderError::Kind::entryPointMissing);
    auto text = failed.error().description();
    // The phrase before the name, up to and including its opening quote, is 13 characters long.
    // The equality therefore holds only if the first mention of the symbol is the quoted one in
    // that sentence.
    EXPECT_EQ(text.find("kiv_module_main"), text.find("Entry point 'kiv_module_main'") + 13) << text;
    EXPECT_NE(text.find("extern \"C\" KIV_MODULE_EXPORT int32_t kiv_module_main()"), std::string::npos) << text;
    EXPECT_TRUE(fs::exists(home.directories.loadingFlag(missingID)));
    EXPECT_FALSE(fs::exists(home.directories.shadowPackageDir(missingID))) << "removed after a library that cannot load";
}

// A build that fails comes back as an error with the compiler's message, while the complete output
// stays in the package folder for a later look.
TEST(ModuleInstallTest, AFailedBuildKeepsItsLogAndLeavesTheIndexAlone)
{
    LoaderHome home;
    auto script = home.home.file("failing-cmake");
    // One line goes to stdout and one to stderr, so the checks can tell which stream ends up
    // where.
    writeScript(script, "echo 'compiling' ; echo 'ModuleEntry.cpp:3: error: boom' >&2; exit 1\n");
    home.environment.build.cmakeOverride = script;
    home.environment.hostRoots.environmentRoot = KIV_HOST_SDK_DIR;
    auto manifest = home.copyBundle("Hello", home.home.file("mine"), "Broken");
    auto loader = home.makeLoader();
    // Only the stderr line is in the error. The stdout line appears in the log file alone, where
    // both streams are joined.
    EXPECT_EQ(installError(*loader, manifest), "swift build failed:\nModuleEntry.cpp:3: error: boom\n");
    auto id = deterministicID(home.home.file("mine/Broken"));
    EXPECT_EQ(base::readFile(home.directories.shadowPackageDir(id) + "/.build/last-build.log").value_or(""),
        "compiling\nModuleEntry.cpp:3: error: boom\n");
    EXPECT_TRUE(loader->installed().empty());
}

TEST(ModuleInstallTest, HostKitChangeInvalidatesLibrariesThatTheNextPassRebuilds)
{
    LoaderHome home;
    home.useFakeToolchain(0);
    // The bundle lies in the personal folder, so the pass finds it without being given a manifest
    // path.
    auto manifest = home.copyBundle("Hello", home.directories.personalModules, "Hello");
    {
        // This loader is gone at the end of the block, so the next one starts from the files on
        // disk, as after a restart.
        auto loader = home.makeLoader();
        EXPECT_TRUE(loader->reloadAll(std::nullopt).empty());
    }
    auto stored = HostFingerprint::decode(base::readFile(home.directories.hostFingerprintFile()).value_or(""));
    ASSERT_TRUE(stored) << "the first launch writes the fingerprint";
    EXPECT_EQ(stored->token(), "1.0.0|shadow-v4");
    // Taken before the kit changes, so the path can be checked again after the rebuild, which puts
    // the library back in the same place.
    auto row = home.makeLoader()->installed().at(0);
    EXPECT_TRUE(fs::exists(row.dylibPath));

    // Set before the next loader is made, which then finds 1.0.0 in the stored fingerprint but
    // runs with 1.1.0.
    home.hostKitVersion = "1.1.0";
    // The changed kit invalidates the library, which the same pass rebuilds.
    auto problems = home.makeLoader()->reloadAll(std::nullopt);
    // GoogleTest evaluates the streamed part only when the check fails, so front() is reached only
    // when there is a problem to show.
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(home.buildLog(), "begin\nend\nbegin\nend\n") << "rebuilt by the same pass";
    EXPECT_TRUE(fs::exists(row.dylibPath));
    EXPECT_EQ(HostFingerprint::decode(base::readFile(home.directories.hostFingerprintFile()).value_or(""))->kitVersion, "1.1.0");
}

// No install happens here. The package folder is laid out by hand, and the loader has to find the
// module through the app id quoted in its ModuleEntry.cpp.
TEST(ModuleInstallTest, ResourceSwapWritesIntoTheModulesOwnBundleFirst)
{
    LoaderHome home;
    auto loader = home.makeLoader();
    auto shadowDir = home.directories.loadedModules + "/" + deterministicID("/x/swap").text();
    auto debug = shadowDir + "/.build/debug";
    // Both bundles hold a page.html. This one comes first by name and has the file at a shallower
    // depth, so neither plain name order nor depth would pick the right one.
    fs::create_directories(debug + "/Another.bundle/Resources");
    fs::create_directories(debug + "/KivLoadedModule_KivLoadedModule.bundle/Resources/deep");
    ASSERT_TRUE(base::writeFileAtomically(debug + "/Another.bundle/Resources/page.html", "other"));
    ASSERT_TRUE(base::writeFileAtomically(debug + "/KivLoadedModule_KivLoadedModule.bundle/Resources/deep/page.html", "old"));
    fs::create_directories(shadowDir + "/Sources/KivLoadedModule");
    ASSERT_TRUE(base::writeFileAtomically(shadowDir + "/Sources/KivLoadedModule/ModuleEntry.cpp", "return \"kiv.draft.swap\";"));

    // The folder x exists in neither bundle, so the match rests on the file name: page.html is
    // found under deep. The answer is the id of the app whose module took the content.
    EXPECT_EQ(loader->hotSwapResource("kiv.draft.swap", "Resources/x/page.html", "new"), "kiv.draft.swap");
    EXPECT_EQ(base::readFile(debug + "/KivLoadedModule_KivLoadedModule.bundle/Resources/deep/page.html").value_or(""), "new");
    EXPECT_EQ(base::readFile(debug + "/Another.bundle/Resources/page.html").value_or(""), "other");
    // Two ways to get no swap: a known app without a file of that name, and an app id that no
    // module source quotes. Neither counts as an error.
    EXPECT_EQ(loader->hotSwapResource("kiv.draft.swap", "missing.css", "x"), std::nullopt);
    EXPECT_EQ(loader->hotSwapResource("kiv.draft.other", "page.html", "x"), std::nullopt);
}

} // namespace
} // namespace kiv::didodura::test
