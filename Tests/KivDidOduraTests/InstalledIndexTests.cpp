// The installed index on real folders: module ids from bundle paths, load
// paths, the quarantine attributes, installed.json with its snapshots and
// tolerant reading, and the loader's first use with its crash recovery and
// orphan sweep.

#include "KivBase/Files.h"
#include "KivBase/Json.h"
#include "KivDidOdura/BundleIdentity.h"
#include "KivDidOdura/InstalledIndexFile.h"
#include "KivDidOdura/ModuleLoader.h"
#include "KivTestSupport/TempDir.h"
#include "KivText/Text.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <filesystem>

namespace kiv::didodura {
namespace {

namespace fs = std::filesystem;

// The fixed clock of these tests. It also decides the time stamp in the name of a damaged index
// that is set aside.
const time::TimePoint kNoon = *time::parseIso8601("2026-12-16T12:00:00Z");

// Builds a complete, healthy row. The id and the shadow paths all derive from bundleDir, as the
// loader expects, and minutes shifts the install time so that a test can choose which row is
// newer.
InstalledModule rowFor(const ModuleDirectories& directories, const std::string& bundleDir, int minutes)
{
    auto id = deterministicID(bundleDir);
    return { .id = id,
        .manifestPath = bundleDir + "/manifest.json",
        .bundleDir = bundleDir,
        .targetAppId = "kiv.draft." + fs::path(bundleDir).filename().string(),
        .displayName = fs::path(bundleDir).filename().string(),
        .shadowPackageDir = directories.shadowPackageDir(id),
        .dylibPath = directories.shadowPackageDir(id) + "/.build/debug/libKivLoadedModule.so",
        .installedAt = kNoon + std::chrono::minutes(minutes),
        .quarantined = false,
        .quarantineReason = std::nullopt,
        .loadMode = ModuleLoadMode::inProcess };
}

// The expected file text comes from the index's own encoder, so the snapshot test compares whole
// files without spelling out their JSON.
std::string rowsText(const std::vector<InstalledModule>& rows)
{
    return encodeIndex(rows);
}

// The paths here are plain text and the test creates none of them, so ids and load paths have to
// come out without the folders existing.
TEST(BundleIdentityTest, IdIgnoresLetterCaseAndTrailingSlashAndLoadPathReadsThePathText)
{
    EXPECT_EQ(deterministicID("/home/u/Kiv/Personal/Weather"), deterministicID("/home/u/kiv/personal/weather/"));
    // Dot segments are resolved before hashing: "/a/b/../b/./c" becomes "/a/b/c".
    EXPECT_EQ(deterministicID("/a/b/../b/./c"), deterministicID("/a/b/c"));
    EXPECT_NE(deterministicID("/a/b/c"), deterministicID("/a/b/d"));
    // The id is the digest's first bytes, in canonical upper-case form.
    EXPECT_EQ(deterministicID("/x").text().size(), 36u);
    EXPECT_EQ(deterministicID("/x").text(), text::uppercased(deterministicID("/x").text()));

    EXPECT_EQ(inferLoadpath("/home/u/.local/share/Kiv/personal-modules/Hello"), appkit::BundleLoadpath::personalModules);
    EXPECT_EQ(inferLoadpath("/opt/kiv/share/kiv/core-modules/Clock"), appkit::BundleLoadpath::coreModules);
    // With neither a personal-modules nor a core-modules folder in the path, the bundle counts as
    // one named explicitly.
    EXPECT_EQ(inferLoadpath("/home/u/mine/Hello"), appkit::BundleLoadpath::explicitPath);
}

// Marks are added one at a time, from a hidden file to a visible file to the folder itself, and
// the answer is checked after each.
TEST(BundleIdentityTest, QuarantineMarksAreFoundOnTheFolderOrItsVisibleFiles)
{
    kiv::test::TempDir bundle;
    fs::create_directories(bundle.file("Sources/Deep"));
    fs::create_directories(bundle.file(".git"));
    ASSERT_TRUE(base::writeFileAtomically(bundle.file("Sources/Deep/A.cpp"), "int a;"));
    ASSERT_TRUE(base::writeFileAtomically(bundle.file(".git/HEAD"), "ref"));
    EXPECT_FALSE(quarantinedPath(bundle.path()));
    if (::setxattr(bundle.file(".git/HEAD").c_str(), "user.xdg.origin.url", "https://x", 9, 0) != 0)
        GTEST_SKIP() << "this file system keeps no user attributes";
    EXPECT_FALSE(quarantinedPath(bundle.path())) << "hidden entries are not looked at";
    ASSERT_EQ(::setxattr(bundle.file("Sources/Deep/A.cpp").c_str(), "user.com.apple.quarantine", "0081", 4, 0), 0);
    // The answer is the path that carries the mark, here a file two folders down, not the bundle
    // it belongs to.
    EXPECT_EQ(quarantinedPath(bundle.path()), bundle.file("Sources/Deep/A.cpp"));
    ASSERT_EQ(::setxattr(bundle.path().c_str(), "user.xdg.origin.url", "https://x", 9, 0), 0);
    // Folder and file are both marked now, and the folder is the one reported, so it takes
    // precedence over its contents.
    EXPECT_EQ(quarantinedPath(bundle.path()), bundle.path());
    // A path that does not exist counts as unmarked rather than as an error.
    EXPECT_FALSE(hasQuarantineXattr(bundle.file("missing")));
}

// Write n stores n rows, so each generation has its own text and can be recognised after it has
// moved. After write 4 the index holds four rows and snapshots 0, 1 and 2 hold three, two and one.
// Write 1 found no file to keep, which is why four writes leave three snapshots.
TEST(InstalledIndexFileTest, FourWritesKeepThreeSnapshotsNewestFirst)
{
    kiv::test::TempDir home;
    auto directories = ModuleDirectories::under(home.path());
    InstalledIndexFile file(directories.indexFile(), [] { return kNoon; });
    std::vector<std::string> written;
    for (int write = 1; write <= 4; ++write) {
        std::vector<InstalledModule> rows;
        for (int row = 0; row < write; ++row)
            rows.push_back(rowFor(directories, "/b/m" + std::to_string(row), row));
        ASSERT_TRUE(file.write(rows));
        written.push_back(rowsText(rows));
    }
    EXPECT_EQ(base::readFile(file.path()).value_or(""), written[3]);
    EXPECT_EQ(base::readFile(file.snapshotPath(0)).value_or(""), written[2]);
    EXPECT_EQ(base::readFile(file.snapshotPath(1)).value_or(""), written[1]);
    EXPECT_EQ(base::readFile(file.snapshotPath(2)).value_or(""), written[0]);
    EXPECT_FALSE(fs::exists(file.snapshotPath(3)));
    // Newest first, keys sorted.
    auto rows = file.read();
    ASSERT_EQ(rows.size(), 4u);
    // Rows were added oldest first, m0 at minute 0 up to m3 at minute 3, so finding m3 in front
    // shows the order comes from installedAt.
    EXPECT_EQ(rows.front().bundleDir, "/b/m3");
    EXPECT_LT(written[3].find("\"bundleDir\""), written[3].find("\"dylibPath\""));
}

// First the decoder alone on a mixed array, then the file on text that is not JSON at all.
TEST(InstalledIndexFileTest, DamagedRowsAreSkippedAndAFileWithNoRowIsSetAside)
{
    kiv::test::TempDir home;
    auto directories = ModuleDirectories::under(home.path());
    auto good = toJson(rowFor(directories, "/b/one", 0));
    auto noDylib = toJson(rowFor(directories, "/b/two", 1));
    noDylib.erase("dylibPath");
    auto wrongType = toJson(rowFor(directories, "/b/three", 2));
    wrongType["quarantined"] = "yes";
    auto third = toJson(rowFor(directories, "/b/four", 3));
    // Five elements go in: two sound rows, one without a required key, a bare number and one with
    // text where a boolean belongs. Each bad one is dropped by itself and the sound rows keep
    // their order in the file, here minute 0 before minute 3.
    auto rows = decodeIndexTolerantly(json::dump(json::Value::array({ good, noDylib, 7, wrongType, third })));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].bundleDir, "/b/one");
    EXPECT_EQ(rows[1].bundleDir, "/b/four");
    EXPECT_TRUE(decodeIndexTolerantly(json::dump(good)).empty()) << "an object is not an index";

    InstalledIndexFile file(directories.indexFile(), [] { return kNoon; });
    fs::create_directories(directories.loadedModules);
    // The array is well formed, but the text after it makes the whole file unparseable.
    ASSERT_TRUE(base::writeFileAtomically(file.path(), "[{\"id\": 1}] trailing garbage"));
    EXPECT_TRUE(file.read().empty());
    ASSERT_TRUE(file.write({ rowFor(directories, "/b/one", 0) }));
    // The write moved the damaged file aside instead of replacing it. Its bytes are unchanged, and
    // the suffix is kNoon in compact form.
    EXPECT_EQ(base::readFile(file.path() + ".corrupt-20261216T120000Z").value_or(""), "[{\"id\": 1}] trailing garbage");
    EXPECT_EQ(file.read().size(), 1u);
}

// Puts an index, flags and folders on disk as an earlier run might have left them, then looks at
// what a new loader makes of them. The files have to be in place before installed() is called,
// since that first call does the recovery.
class LoaderFirstUseTest : public ::testing::Test {
protected:
    kiv::test::TempDir home;
    ModuleDirectories directories = ModuleDirectories::under(home.path());

    std::unique_ptr<ModuleLoader> loader()
    {
        return std::make_unique<ModuleLoader>(ModuleLoader::Dependencies { .directories = directories, .environment = {}, .now = [] { return kNoon; } });
    }
    // Takes JSON values rather than InstalledModule rows, so a test can store rows that the
    // encoder would not produce. A failed assertion leaves only this helper, not the test that
    // called it.
    void writeIndex(const std::vector<json::Value>& rows)
    {
        fs::create_directories(directories.loadedModules);
        ASSERT_TRUE(base::writeFileAtomically(directories.indexFile(), json::dump(json::Value(rows))));
    }
    void touch(const std::string& path, std::string_view content = "loading")
    {
        fs::create_directories(fs::path(path).parent_path());
        ASSERT_TRUE(base::writeFileAtomically(path, content));
    }
};

// A loading flag that is still there means a load began and did not end. Three cases are set up: a
// flag for an indexed row, one for an id the index does not know, and one whose name holds no id.
TEST_F(LoaderFirstUseTest, LoadingFlagsQuarantineTheirRowOrBecomeCrashFlags)
{
    auto row = rowFor(directories, "/b/weather", 0);
    writeIndex({ toJson(row) });
    auto stranger = deterministicID("/b/never-indexed");
    touch(directories.loadingFlag(row.id));
    // The name is spelled out by hand, with the id in lower case, which fixes the on-disk form
    // that the loader has to recognise.
    touch(directories.loadedModules + "/loading-" + text::lowercased(stranger.text()) + ".flag");
    touch(directories.loadedModules + "/loading-not-a-uuid.flag");

    auto rows = loader()->installed();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].quarantined);
    EXPECT_EQ(rows[0].quarantineReason, "crashed during load on prior boot");
    EXPECT_EQ(base::readFile(directories.crashFlag(stranger)).value_or(""), "crashed during first install before index persisted");
    // All three flags have to go, the unreadable one included; one left behind would be taken for
    // a crash again at the next start.
    for (const auto& entry : fs::directory_iterator(directories.loadedModules))
        EXPECT_FALSE(entry.path().filename().string().starts_with("loading-")) << entry.path();
    // The quarantine was written back.
    auto stored = InstalledIndexFile(directories.indexFile(), [] { return kNoon; }).read();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored[0].quarantined);
}

TEST_F(LoaderFirstUseTest, DuplicatesMergeToTheLaterRowAndWrongIdsAreRepaired)
{
    // Both paths give the same id, since letter case and a trailing slash are ignored. The two
    // rows are therefore duplicates, and the one from minute 5 should win over minute 0.
    auto older = rowFor(directories, "/b/Weather", 0);
    auto newer = rowFor(directories, "/b/weather/", 5);
    auto misKeyed = rowFor(directories, "/b/clock", 1);
    auto wrongID = deterministicID("/elsewhere");
    auto misKeyedJson = toJson(misKeyed);
    // The row keeps its own bundleDir but carries the id of another path, so the id no longer
    // follows from the folder.
    misKeyedJson["id"] = wrongID.text();
    misKeyedJson["quarantined"] = true;
    misKeyedJson["loadMode"] = "xpc";
    writeIndex({ toJson(older), toJson(newer), misKeyedJson });
    // Three folders for the orphan sweep: one under the wrong id, which no row owns after the
    // repair; one under the right id; and one whose name is not an id and so must not be touched.
    touch(directories.shadowPackageDir(wrongID) + "/CMakeLists.txt", "orphan");
    touch(directories.shadowPackageDir(misKeyed.id) + "/CMakeLists.txt", "kept");
    touch(directories.loadedModules + "/not-a-uuid/keep", "kept");

    auto rows = loader()->installed();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].bundleDir, "/b/weather/");
    // The repair derives the id and shadow folder again from bundleDir. The quarantine and the xpc
    // load mode stored under the wrong id are not carried over.
    EXPECT_EQ(rows[1].id, misKeyed.id);
    EXPECT_EQ(rows[1].shadowPackageDir, directories.shadowPackageDir(misKeyed.id));
    EXPECT_FALSE(rows[1].quarantined);
    EXPECT_EQ(rows[1].loadMode, ModuleLoadMode::inProcess);
    EXPECT_EQ(InstalledIndexFile(directories.indexFile(), [] { return kNoon; }).read().size(), 2u) << "rewritten at first use";
    EXPECT_FALSE(fs::exists(directories.shadowPackageDir(wrongID)));
    EXPECT_TRUE(fs::exists(directories.shadowPackageDir(misKeyed.id)));
    EXPECT_TRUE(fs::exists(directories.loadedModules + "/not-a-uuid/keep"));
}

// The array parses, but its one row lacks nearly every key, so no row survives. First use must not
// write an empty index over it, and the bytes are compared to show that it did not.
TEST_F(LoaderFirstUseTest, AFileOfUndecodableRowsIsLeftAloneAtFirstUse)
{
    writeIndex({ json::Value { { "id", "x" } } });
    auto before = base::readFile(directories.indexFile()).value_or("");
    EXPECT_TRUE(loader()->installed().empty());
    EXPECT_EQ(base::readFile(directories.indexFile()).value_or(""), before);
}

} // namespace
} // namespace kiv::didodura
