// The working-folder file stream in the running program: a task a
// workbench caller queues is claimed, and the files its agent writes in the
// task's folder are announced as "kiv.forge.fileWrote" until the task ends.

#include "FakeTmux.h"
#include "../RunningBrain.h"

#include "KivBrain/CodingAgents/Custody/WorkingDirFileStream.h"
#include "KivNotifications/NotificationCenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <fstream>

namespace kiv::brain::test {
namespace {

using testing::HasSubstr;
using namespace std::chrono_literals;

struct FileWroteNotice {
    std::string path;
    std::string content;
};

// The notices as they are posted, on the program's main thread.
class NoticeLog {
public:
    explicit NoticeLog(notify::NotificationCenter& center)
        : m_token(center.addObserver(std::string(WorkingDirFileStream::fileWroteNotification),
              [this](const notify::Notification& notice) {
                  {
                      std::lock_guard lock(m_mutex);
                      m_notices.push_back({ notice.userInfo.value("path", ""), notice.userInfo.value("content", "") });
                  }
                  m_arrived.notify_all();
              }))
    {
    }

    // Every notice so far once the one for `path` has arrived (bounded wait).
    std::vector<FileWroteNotice> until(const std::string& path) { return untilAll({ path }); }
    // Every one of `paths` announced, in any order: files found by one scan
    // of a new folder are announced in the order the folder lists them.
    std::vector<FileWroteNotice> untilAll(const std::vector<std::string>& paths)
    {
        std::unique_lock lock(m_mutex);
        m_arrived.wait_for(lock, 20s, [&] {
            return std::ranges::all_of(paths, [&](const std::string& path) {
                return std::ranges::any_of(m_notices, [&](const FileWroteNotice& n) { return n.path == path; });
            });
        });
        return std::exchange(m_notices, {});
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<FileWroteNotice> m_notices;
    notify::ObserverToken m_token;
};

void write(const std::string& path, std::string_view text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::string> pathsOf(const std::vector<FileWroteNotice>& notices)
{
    std::vector<std::string> paths;
    for (const auto& notice : notices)
        paths.push_back(notice.path);
    return paths;
}

struct StreamBrain {
    kiv::test::TempDir home;
    kiv::test::ScopedEnv homeVariable { "HOME", home.path() };
    kiv::test::TempDir traceFolder;
    kiv::test::ScopedEnv trace { "KIV_DEBUG_TRACE_FILE", traceFolder.file("kiv-debug.log") };
    std::shared_ptr<WatchedScheduler> scheduler { std::make_shared<WatchedScheduler>() };
    RunningBrain running { RunningBrain::Setup { .adjust = [this](BrainOptions& options) { options.scheduler = scheduler; } } };
    std::string root { home.file("Documents/Kiv/kiv") };

    // A workbench task in `folder`, claimed as an instance would.
    std::string claimTaskIn(const std::string& folder)
    {
        auto queued = running.request("POST", "/v1/mainline/tasks",
            nlohmann::json { { "prompt", "build " + folder }, { "caller_agent", "workbench" }, { "working_directory", folder } }.dump());
        EXPECT_EQ(queued.status, 201) << queued.raw;
        auto id = nlohmann::json::parse(queued.body).at("id").get<std::string>();
        // Registered again by the holder of the secret it got the first time.
        auto registered = running.request("POST", "/v1/mainline/instances/register", R"({"instance_id":"streamer"})", secretHeader);
        EXPECT_EQ(registered.status, 201) << registered.raw;
        secretHeader = fmt::format("X-Kiv-Instance-Secret: {}\r\n", nlohmann::json::parse(registered.body).value("instance_secret", ""));
        auto claimed = running.request("POST", fmt::format("/v1/mainline/tasks/{}/claim?instance_id=streamer", id), "{}", secretHeader);
        EXPECT_EQ(claimed.status, 200) << claimed.raw;
        return id;
    }

    // The claiming instance's secret, which its result carries.
    std::string secretHeader;
};

TEST(WorkingDirFileStreamWiringTest, AClaimedTasksWritesAreAnnouncedOnceWithTheirRootRelativePaths)
{
    StreamBrain f;
    std::filesystem::create_directories(f.root + "/proj/.git");
    std::filesystem::create_directories(f.root + "/proj/.github/workflows");
    NoticeLog notices { f.running.notifications() };
    auto taskID = f.claimTaskIn(f.root);
    ASSERT_TRUE(f.running.waitForLog("[FSStream] started task=" + taskID.substr(0, 8)));

    write(f.root + "/proj/.git/HEAD.json", "{}");
    write(f.root + "/proj/node_modules/x/index.js", "x");
    write(f.root + "/proj/Makefile", "all:");
    write(f.root + "/proj/.github/workflows/ci.yml", "on: push\n");
    auto seen = notices.until("proj/.github/workflows/ci.yml");
    ASSERT_EQ(pathsOf(seen), std::vector<std::string> { "proj/.github/workflows/ci.yml" });
    EXPECT_EQ(seen[0].content, "on: push\n");

    write(f.root + "/proj/README.MD", "# hi");
    EXPECT_EQ(pathsOf(notices.until("proj/README.MD")), std::vector<std::string> { "proj/README.MD" }) << "extensions compare lower-case";

    // Two saves within the quiet time give one notice; a save that changes nothing none.
    write(f.root + "/proj/a.json", "1");
    write(f.root + "/proj/a.json", "2");
    write(f.root + "/proj/fence.txt", "fence");
    seen = notices.until("proj/fence.txt");
    // The notice carries what the file held when it was read, either save.
    ASSERT_EQ(pathsOf(seen), (std::vector<std::string> { "proj/a.json", "proj/fence.txt" }));
    f.scheduler->advance(WorkingDirFileStream::quietTime);
    write(f.root + "/proj/README.MD", "# hi");
    write(f.root + "/proj/a.json", "3\n");
    seen = notices.until("proj/a.json");
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].content, "3\n");

    // A folder made while watching is watched too, and a file over the cap is never read.
    write(f.root + "/proj/new/deeper/page.html", "<p>");
    write(f.root + "/proj/big.txt", std::string(WorkingDirFileStream::maxFileBytes + 1, 'b'));
    write(f.root + "/proj/new/deeper/page.css", "p{}");
    seen = notices.untilAll({ "proj/new/deeper/page.html", "proj/new/deeper/page.css" });
    EXPECT_THAT(pathsOf(seen), testing::Contains("proj/new/deeper/page.html"));
    EXPECT_THAT(pathsOf(seen), testing::Not(testing::Contains("proj/big.txt")));

    auto trace = base::readFile(f.traceFolder.file("kiv-debug.log")).value_or("");
    EXPECT_THAT(trace, HasSubstr(fmt::format("[FSStream] {} STARTED {}", taskID.substr(0, 8), f.root)));
    EXPECT_THAT(trace, HasSubstr(fmt::format("[FSStream] {} emitted proj/.github/workflows/ci.yml (+1 lines, content=9b)", taskID.substr(0, 8))));
    EXPECT_THAT(trace, HasSubstr("emitted proj/a.json (+1 lines, content=2b)")) << "measured against the first save";

    auto result = f.running.request("POST", fmt::format("/v1/mainline/tasks/{}/result", taskID), R"({"result":"done"})", f.secretHeader);
    ASSERT_EQ(result.status, 200) << result.raw;
    ASSERT_TRUE(f.running.waitForLog("[FSStream] stopped task=" + taskID.substr(0, 8)));
}

TEST(WorkingDirFileStreamWiringTest, AFolderOutsideTheAllowedRootsIsNeverWatched)
{
    StreamBrain f;
    f.claimTaskIn("/");
    ASSERT_TRUE(f.running.waitForLog("[FSStream] working directory is outside the coding agent's allowed roots, not watched: /"));
    f.claimTaskIn(f.home.path());
    ASSERT_TRUE(f.running.waitForLogCount("[FSStream] working directory is outside the coding agent's allowed roots", 2));
    EXPECT_FALSE(f.running.log.contains("[FSStream] started"));
}

} // namespace
} // namespace kiv::brain::test
