// The static analysis gate over a bundle of 200 source files, and the boot
// pass of a start-up with 10 installed modules whose libraries are built
// (their loads included: each library is a copy of one small module).

#include "KivAppKit/KivAppRegistry.h"
#include "KivBase/Files.h"
#include "KivBase/MainQueue.h"
#include "KivDidOdura/BundleIdentity.h"
#include "KivDidOdura/HostFingerprint.h"
#include "KivDidOdura/InstalledIndexFile.h"
#include "KivDidOdura/ModuleLoader.h"
#include "KivDidOdura/StaticAnalysisGate.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TempDir.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace kiv::didodura;

// Both the loop that writes the files and the expected warning count derive from this, so changing
// it keeps the check right as long as it stays a multiple of ten.
constexpr int kSourceFiles = 200;
constexpr int kModules = 10;

// Ordinary module code with one suspicious call every tenth file.
std::string sourceFile(int index)
{
    std::string text = "#include <KivAppKit/KivApp.h>\n#include <string>\n\nnamespace {\n";
    for (int line = 0; line < 60; ++line)
        text += "int value" + std::to_string(line) + "(int x) { return x * " + std::to_string(line) + " + 1; } // plain arithmetic\n";
    // Indexes 0, 10, ... 190 get this line, so 200 files hold 20 suspicious ones. gateScan expects
    // exactly that number of warnings, so the two tens must change together.
    if (index % 10 == 0)
        text += "auto path = \"/etc/hosts\";\n";
    return text + "} // namespace\n";
}

// Writes the bundle once before the loop, so the measured time covers the scan and the check of
// its report, not the file creation.
void gateScan(benchmark::State& state)
{
    kiv::test::TempDir bundle;
    for (int index = 0; index < kSourceFiles; ++index) {
        // Twenty files share a folder: index 45 becomes Sources/Part2/File45.cpp, and 200 files
        // fill Part0 to Part9.
        auto path = bundle.path() + "/Sources/Part" + std::to_string(index / 20) + "/File" + std::to_string(index) + ".cpp";
        fs::create_directories(fs::path(path).parent_path());
        (void)kiv::base::writeFileAtomically(path, sourceFile(index));
    }
    for (auto _ : state) {
        auto report = StaticAnalysisGate::scan(bundle.path());
        benchmark::DoNotOptimize(report);
        // A scan that fails, or finds more or fewer than 200 / 10 = 20 warnings, marks the run as
        // an error instead of reporting a time for the wrong work.
        if (!report || report->warningCount() != kSourceFiles / 10)
            state.SkipWithError("unexpected report");
    }
}
BENCHMARK(gateScan)->Unit(benchmark::kMillisecond);

// Lays out on disk what an earlier installation would have left (bundles, built libraries, index
// and host fingerprint), then times a new loader going through it.
void bootPassWithoutRebuild(benchmark::State& state)
{
    kiv::test::TempDir home;
    auto directories = ModuleDirectories::under(home.path());
    std::vector<InstalledModule> rows;
    for (int index = 0; index < kModules; ++index) {
        auto bundle = home.path() + "/bundles/M" + std::to_string(index);
        fs::create_directories(bundle + "/Sources");
        (void)kiv::base::writeFileAtomically(bundle + "/manifest.json", R"({"targetAppId":"kiv.draft.m","schemaVersion":3,"trust":"author-signed"})");
        (void)kiv::base::writeFileAtomically(bundle + "/Sources/ModuleEntry.cpp", "int m;");
        auto id = deterministicID(bundle);
        auto library = directories.shadowPackageDir(id) + "/.build/debug/libKivLoadedModule.so";
        fs::create_directories(fs::path(library).parent_path());
        // Each module needs a file of its own, since the dynamic linker would treat one shared
        // path as a single library already loaded. The copy throws if the target exists, so the
        // ids must differ.
        fs::copy_file(KIV_BENCH_MODULE, library);
        rows.push_back({ .id = id,
            .manifestPath = bundle + "/manifest.json",
            .bundleDir = bundle,
            .targetAppId = "kiv.draft.m",
            .displayName = "M",
            .shadowPackageDir = directories.shadowPackageDir(id),
            .dylibPath = library,
            .installedAt = kiv::time::Clock::now(),
            .quarantined = false,
            .quarantineReason = std::nullopt,
            .loadMode = ModuleLoadMode::inProcess });
    }
    (void)InstalledIndexFile(directories.indexFile(), [] { return kiv::time::Clock::now(); }).write(rows);
    (void)kiv::base::writeFileAtomically(directories.hostFingerprintFile(),
        HostFingerprint { kiv::appkit::kKivAppKitVersion, "bench", kiv::time::Clock::now() }.encode());

    // Declared before the registry that refers to it, so it is destroyed after it.
    kiv::ManualMainQueue mainQueue;
    kiv::appkit::KivAppRegistry registry({}, kiv::notify::NotificationCenter::defaultCenter(), mainQueue);
    kiv::appkit::KivAppRegistry::setShared(&registry);
    for (auto _ : state) {
        // A new loader each time starts with no handles; its construction and destruction are part
        // of the measured time.
        ModuleLoader loader(ModuleLoader::Dependencies { .directories = directories, .environment = {}, .appRegistry = &registry });
        auto problems = loader.reloadAll(std::nullopt);
        if (!problems.empty() || loader.handleCount() != kModules)
            state.SkipWithError("the pass did not load every module");
    }
    // The registry is a local, so the shared pointer is cleared before it goes out of scope.
    // SkipWithError does not return, so a failed pass gets here too.
    kiv::appkit::KivAppRegistry::setShared(nullptr);
}
BENCHMARK(bootPassWithoutRebuild)->Unit(benchmark::kMillisecond);

} // namespace
