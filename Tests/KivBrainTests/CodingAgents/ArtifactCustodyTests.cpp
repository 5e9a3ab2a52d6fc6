// Task folders and git snapshots of the artifact custody, on real folders
// and a real git repository.

#include "KivBrain/CodingAgents/Custody/ZuraziruArtifactCustody.h"

#include "../CapturedBrainLog.h"
#include "GitRepo.h"
#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <regex>

namespace kiv::brain::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The marker keeps a missing file apart from an empty one and shows up plainly in a failed
// comparison.
std::string read(const std::string& path) { return base::readFile(path).value_or("<missing>"); }

// A missing file reads as the marker text, which is not JSON and gives a discarded value instead
// of an exception.
nlohmann::json readJSON(const std::string& path) { return nlohmann::json::parse(read(path), nullptr, false); }

TEST(GitSnapshotTest, PorcelainParsingDropsRenameOriginsShortPiecesAndDuplicates)
{
    using namespace std::string_literals;
    struct Case {
        std::string output;
        std::vector<std::string> paths;
    };
    // The s suffix is needed: a plain literal would end at its first zero byte, and the later
    // fields would never reach the parser. A field is two status letters, a space and the path.
    // After R or C the next field is the old path and is dropped, so "R  new.txt", "old.txt", " M
    // z.txt" gives new.txt and z.txt. The paths come back sorted.
    const std::vector<Case> cases {
        { " M b.txt\0?? a.txt\0"s, { "a.txt", "b.txt" } },
        { "R  new.txt\0old.txt\0 M z.txt\0"s, { "new.txt", "z.txt" } },
        { "C  copy.txt\0orig.txt\0"s, { "copy.txt" } },
        // A rename that is the last field keeps its own path.
        { "R  last.txt"s, { "last.txt" } },
        { " M x\0 M x\0ab\0\0"s, { "x" } },
        { ""s, {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(gitsnapshot::parsePorcelainZ(c.output), c.paths) << c.output;

    // A path is skipped when one whole part of it, at whatever depth, is a listed name. That is
    // why node_modules2 and .gitignore pass below although they begin like skipped names.
    for (auto path : { ".git/config", "a/node_modules/x.js", "DerivedData", "src/.build/o", ".swiftpm/p", "a/.DS_Store" })
        EXPECT_TRUE(gitsnapshot::shouldSkip(path)) << path;
    for (auto path : { "src/main.cpp", "node_modules2/x", "a/.gitignore" })
        EXPECT_FALSE(gitsnapshot::shouldSkip(path)) << path;
}

TEST(GitSnapshotTest, CopiesLinksAsLinksFoldersWholeAndSkipsWhatIsTooLargeOrUnsafe)
{
    kiv::test::TempDir folder;
    CapturedBrainLog log;
    GitRepo repo(folder.file("repo"));
    repo.write("kept.txt", "kept");
    fs::create_symlink("/etc/hostname", repo.file("outside-link"));
    // 9 MiB, just over the limit of 8 MiB that the reason below names.
    repo.write("big.bin", std::string(9 * 1024 * 1024, 'x'));
    repo.write("newdir/a.txt", "a");
    repo.write("newdir/.hidden", "h");
    repo.write("newdir/node_modules/m.js", "m");
    fs::path destination = folder.file("copies");

    // Of the eight paths, two count as copied and one is reported as skipped. The missing file,
    // the absolute path, the one that climbs out with .. and the one in node_modules leave no
    // trace in the report.
    auto report = gitsnapshot::copyChangedFiles(
        { "kept.txt", "outside-link", "big.bin", "newdir", "gone.txt", "/etc/passwd", "../escape", "node_modules/x.js" }, repo.folder(),
        destination.string(), log.log());

    EXPECT_EQ(report.copied, 2) << "the file and the link; a folder's entries are not counted";
    EXPECT_EQ(read((destination / "kept.txt").string()), "kept");
    // symlink_status looks at the link itself; a plain status would follow it and describe the
    // target. The copy must stay a link, so that content from outside the repository does not land
    // in the snapshot.
    ASSERT_TRUE(fs::is_symlink(fs::symlink_status(destination / "outside-link")));
    EXPECT_EQ(fs::read_symlink(destination / "outside-link"), "/etc/hostname");
    EXPECT_FALSE(fs::exists(destination / "big.bin"));
    ASSERT_EQ(report.skipped.size(), 1u);
    EXPECT_EQ(report.skipped[0].path, "big.bin");
    EXPECT_THAT(report.skipped[0].reason, HasSubstr("larger than 8 MiB"));
    EXPECT_EQ(read((destination / "newdir/a.txt").string()), "a");
    // Inside a copied folder the entries are filtered too: hidden files and skipped names stay
    // behind.
    EXPECT_FALSE(fs::exists(destination / "newdir/.hidden"));
    EXPECT_FALSE(fs::exists(destination / "newdir/node_modules"));
    EXPECT_FALSE(fs::exists(folder.file("escape")));
    EXPECT_FALSE(fs::exists(destination / "etc"));
    EXPECT_FALSE(log.contains("copy skipped")) << "unsafe and missing paths pass without a word";
}

// The creation time is fixed so that task.json can be compared as a whole: 1740837909 seconds is
// 2025-03-01T14:05:09Z. The conversation context is left unset, and the first custody test relies
// on that.
CCTask taskWorkingIn(std::optional<std::string> workingDirectory, std::string id = "TASK-0001-abcdef")
{
    CCTask task;
    task.id = std::move(id);
    task.prompt = "fix the parser";
    task.conversationID = "conv/1";
    task.callerAgentID = "workbench";
    task.priority = 3;
    task.createdAt = std::chrono::system_clock::time_point(std::chrono::seconds(1'740'837'909));
    task.workingDirectory = std::move(workingDirectory);
    return task;
}

std::vector<std::string> snapshotFolders(const std::string& taskFolder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(taskFolder + "/snapshots"))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives its entries in no set order, so the names are sorted.
    std::ranges::sort(names);
    return names;
}

TEST(ArtifactCustodyTest, RegisterAndCompleteKeepTheTaskRecordAndBothSnapshots)
{
    kiv::test::TempDir folder;
    CapturedBrainLog log;
    GitRepo repo(folder.file("repo"));
    repo.write("main.cpp", "int main() {}\n");
    repo.commitAll();
    ZuraziruArtifactCustody custody(folder.file("artifacts"), log.log());
    auto task = taskWorkingIn(repo.folder());

    // Registered while the working tree is clean, so the first snapshot must record no changes.
    // The edits have to come after this call to appear only in the second one.
    custody.registerNow(task);
    repo.write("main.cpp", "int main() { return 1; }\n");
    repo.write("notes/new.md", "hello");
    repo.write("big.bin", std::string(9 * 1024 * 1024, 'x'));
    fs::create_symlink("/etc/hostname", repo.file("host-link"));
    custody.completeTask(task, "Done.", true);
    // stop() comes before the first look at the folder, so that the record and the snapshot of the
    // completion are in place when they are read.
    custody.stop();

    auto taskFolder = *custody.taskDirectory(task.id);
    EXPECT_EQ(read(taskFolder + "/prompt.txt"), "fix the parser");
    EXPECT_FALSE(fs::exists(taskFolder + "/conversation-context.txt"));
    EXPECT_EQ(read(taskFolder + "/result.txt"), "Done.");
    // The whole text is compared, so the order of the keys, the indent of two spaces and the UTC
    // time are all part of the check. The doubled braces are fmt's way to write single ones.
    EXPECT_EQ(read(taskFolder + "/task.json"),
        fmt::format("{{\n  \"caller_agent\": \"workbench\",\n  \"conversation_id\": \"conv/1\",\n  \"created_at\": \"2025-03-01T14:05:09Z\",\n"
                    "  \"priority\": 3,\n  \"task_id\": \"TASK-0001-abcdef\",\n  \"working_directory\": \"{}\"\n}}",
            repo.folder()));

    auto names = snapshotFolders(taskFolder);
    ASSERT_EQ(names.size(), 2u);
    // A name is the date, the time, the milliseconds and the phase, as in 20250301-140509-123-pre.
    std::regex slug(R"(\d{8}-\d{6}-\d{3}-(pre|post-complete))");
    for (const auto& name : names)
        EXPECT_TRUE(std::regex_match(name, slug)) << name;
    // The suffix decides which folder is which, not the position. If both were made in the same
    // millisecond, post-complete would sort before pre.
    auto pre = taskFolder + "/snapshots/" + (names[0].ends_with("-pre") ? names[0] : names[1]);
    auto post = taskFolder + "/snapshots/" + (names[0].ends_with("-pre") ? names[1] : names[0]);

    auto preRecord = readJSON(pre + "/snapshot.json");
    EXPECT_EQ(preRecord["changedFileCount"], 0);
    // rev-parse ends its output with a newline, so only the 40 characters of the hash are
    // compared.
    EXPECT_EQ(preRecord["gitCommit"], repo.git({ "rev-parse", "HEAD" }).substr(0, 40));
    EXPECT_EQ(preRecord["root"], repo.folder());
    // Without changed files the folder for copies is not made at all.
    EXPECT_FALSE(fs::exists(pre + "/changed-files"));

    auto postRecord = readJSON(post + "/snapshot.json");
    EXPECT_EQ(postRecord["phase"], "post-complete");
    // Four changes: main.cpp, notes/new.md, big.bin and host-link. Three are copied and big.bin is
    // skipped for its size, so copied and skipped add up to the whole.
    EXPECT_EQ(postRecord["changedFileCount"], 4);
    EXPECT_EQ(postRecord["copiedFileCount"], 3);
    EXPECT_EQ(postRecord["skipped"].size(), 1u);
    EXPECT_EQ(postRecord["skipped"][0]["path"], "big.bin");
    EXPECT_EQ(fs::read_symlink(post + "/changed-files/host-link"), "/etc/hostname");
    EXPECT_EQ(postRecord["directory"], post);
    EXPECT_EQ(read(post + "/changed-files/notes/new.md"), "hello");
    // The new file is listed by its own path and not as the folder notes/, so each untracked file
    // can be counted and copied by itself.
    EXPECT_EQ(read(post + "/git-status.txt"), " M main.cpp\n?? big.bin\n?? host-link\n?? notes/new.md\n");
    EXPECT_THAT(read(post + "/tracked.diff"), HasSubstr("+int main() { return 1; }"));
    // The log shows the first eight characters of the id, so TASK-0001-abcdef becomes TASK-000.
    EXPECT_TRUE(log.contains("[Zuraziru/Custody] post-complete snapshot TASK-000 changed=4 copied=3 dir="));
}

TEST(ArtifactCustodyTest, WithoutARepositoryOrAFolderTheSnapshotSaysSoAndAFailureKeepsItsError)
{
    kiv::test::TempDir folder;
    CapturedBrainLog log;
    ZuraziruArtifactCustody custody(folder.file("artifacts"), log.log());
    auto task = taskWorkingIn(std::nullopt);
    task.conversationContext = "earlier: hi";

    // Completed before any registration: the folder is made with the prompt.
    auto snapshot = custody.completeNow(task, "⚠️ agent exited", false);
    ASSERT_TRUE(snapshot.has_value());
    auto taskFolder = *custody.taskDirectory(task.id);
    EXPECT_EQ(read(taskFolder + "/prompt.txt"), "fix the parser");
    // A failed task's text goes to error.txt and not to result.txt, so the name of the file tells
    // how the task ended.
    EXPECT_EQ(read(taskFolder + "/error.txt"), "⚠️ agent exited");
    EXPECT_FALSE(fs::exists(taskFolder + "/result.txt"));
    EXPECT_EQ(read(snapshot->directory + "/git-status.txt"), "No git root resolved for working_directory=\n");
    auto record = readJSON(snapshot->directory + "/snapshot.json");
    // The time comes from the clock, so it is taken from the record itself. The rest is compared
    // whole, which also proves that root, gitCommit and skipped are left out when there is no
    // repository.
    EXPECT_EQ(record, (nlohmann::json { { "changedFileCount", 0 }, { "copiedFileCount", 0 }, { "createdAt", record["createdAt"] },
                          { "directory", snapshot->directory }, { "phase", "post-fail" }, { "taskID", task.id } }));

    // Registering after completion works on the same folder and adds the files that completion did
    // not need, here the conversation context and task.json.
    custody.registerNow(task);
    EXPECT_EQ(read(taskFolder + "/conversation-context.txt"), "earlier: hi");
    EXPECT_EQ(readJSON(taskFolder + "/task.json")["working_directory"], "");

    // The last three digits of the millisecond count become the final part of the slug, after the
    // date and time in UTC.
    EXPECT_EQ(ZuraziruArtifactCustody::timestampSlug(std::chrono::system_clock::time_point(std::chrono::milliseconds(1'740'837'909'123))),
        "20250301-140509-123");

    // An id that is not one file name gets no folder anywhere.
    EXPECT_EQ(custody.taskDirectory("../x"), std::nullopt);
    // Joined to the artifacts folder, this id would name a folder beside it, which is the place
    // checked next. The call does not throw: the refusal appears only in the log, with the id cut
    // to eight characters.
    custody.registerNow(taskWorkingIn(std::nullopt, "../escape"));
    EXPECT_FALSE(fs::exists(folder.file("escape")));
    EXPECT_TRUE(log.contains("[Zuraziru/Custody] register failed for ../escap"));
}

} // namespace
} // namespace kiv::brain::test
