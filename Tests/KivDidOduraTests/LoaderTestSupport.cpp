/*
 * Gives loader tests a complete loader whose builds take a fraction of a second, because a shell
 * script stands in for cmake and copies a finished library. The constructor makes its registry the
 * process-wide shared one and the destructor withdraws it, so only one home should be alive at a
 * time. A test that needs builds calls useFakeToolchain before makeLoader, which passes on the
 * environment as it then stands, and reads the traces of those builds through buildLog.
 */
#include "LoaderTestSupport.h"

#include "KivBase/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace kiv::didodura::test {

namespace fs = std::filesystem;

std::string prebuiltModule(int variant)
{
    return std::string(KIV_FIXTURE_PREBUILT_DIR) + "/libKivDidOduraPrebuilt" + std::to_string(variant) + ".so";
}

// The body comes without the #! line, which is added here; mode 0755 lets the script be run as a
// program.
void writeScript(const std::string& path, const std::string& body)
{
    ASSERT_TRUE(base::writeFileAtomically(path, "#!/bin/sh\n" + body, 0755));
}

LoaderHome::LoaderHome()
    : directories(ModuleDirectories::under(home.path()))
    , registry(appkit::KivAppRegistryPaths {}, notify::NotificationCenter::defaultCenter(), mainQueue)
    , hosts(modxpc::ModuleHosts::Settings { .modhostBinary = {}, .logDirectory = home.path() + "/logs" })
    , trace(home.path() + "/trace.log")
{
    appkit::KivAppRegistry::setShared(&registry);
    environment.build = BuildSettings::fromEnvironment();
    environment.hostRoots = {};
#ifdef KIV_MODHOST_PROGRAM
    environment.modhostBinary = KIV_MODHOST_PROGRAM;
#endif
}

LoaderHome::~LoaderHome()
{
    // Hosts stop while the registry and trace still exist, and the shared pointer is cleared
    // before the registry it points to is destroyed.
    hosts.stopAll();
    appkit::KivAppRegistry::setShared(nullptr);
}

// The loader gets plain pointers to members of this home, so it must be destroyed first.
std::unique_ptr<ModuleLoader> LoaderHome::makeLoader()
{
    return std::make_unique<ModuleLoader>(ModuleLoader::Dependencies { .directories = directories,
        .environment = environment,
        .now = [] { return time::Clock::now(); },
        .appRegistry = &registry,
        .moduleHosts = &hosts,
        .trace = &trace,
        .hostKitVersion = hostKitVersion,
        .appVersion = "test" });
}

void LoaderHome::useFakeToolchain(int variant)
{
    auto script = home.file("fake-cmake");
    // Configuring is recognised by -S as first argument, with the build folder fourth; otherwise
    // the second argument is the build folder. Builds in turn log begin, end, begin, end;
    // overlapping ones log two begins in a row.
    writeScript(script,
        "log='" + home.file("builds.log") + "'\n"
        "if [ \"$1\" = \"-S\" ]; then mkdir -p \"$4\"; env > \"$4/environment.txt\"; exit 0; fi\n"
        "echo begin >> \"$log\"\n"
        // A build takes a moment, long enough for a second one to overlap
        // it if the loader let it.
        "sleep 0.2\n"
        "cp '" + prebuiltModule(variant) + "' \"$2/libKivLoadedModule.so\"\n"
        "echo end >> \"$log\"\n");
    environment.build.cmakeOverride = script;
    environment.hostRoots.environmentRoot = KIV_HOST_SDK_DIR;
}

std::string LoaderHome::buildLog() const
{
    return base::readFile(home.file("builds.log")).value_or("");
}

std::string LoaderHome::copyBundle(const std::string& name, const std::string& folder, const std::string& as, const std::string& manifest)
{
    auto target = fs::path(folder) / as;
    fs::create_directories(target.parent_path());
    fs::copy(fs::path(KIV_FIXTURE_BUNDLES) / name, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    if (!manifest.empty()) {
        EXPECT_TRUE(base::writeFileAtomically((target / "manifest.json").string(), manifest));
    }
    return (target / "manifest.json").string();
}

std::string LoaderHome::manifestWith(const std::string& fields) const
{
    // The fields are raw JSON members; the comma is added only when there are some, since a
    // trailing one would not parse.
    return R"({"targetAppId":"kiv.draft.hello","displayName":"Hello","schemaVersion":3)" + (fields.empty() ? "" : "," + fields) + "}";
}

} // namespace kiv::didodura::test
