// What the artifact custody does once a coding task ended, on a real git
// repository: the changed files replayed to the forging view at a measured
// pace, the drafts the task built handed to the install port, and the
// closing notice of a user's build.

#include "KivBrain/CodingAgents/Custody/CustodyAfterTask.h"
#include "KivBrain/CodingAgents/Custody/ZuraziruArtifactCustody.h"

#include "../CapturedBrainLog.h"
#include "../Eventually.h"
#include "GitRepo.h"
#include "KivBase/NlohmannJson.h"
#include "KivBase/ThreadScheduler.h"
#include "KivTestSupport/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

namespace kiv::brain::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Drives the custody through a task's life on a real repository and checks the notices, install
// calls and log lines that follow. Each test registers a task, writes files and then completes the
// task, so the files written in between are the task's work. CustodyBench wires the custody to
// PostedNotices, which may be filled from another thread; tests therefore wait for a count, or for
// drained(), before they read. A ManualScheduler lets a test step through the pauses, while a
// ThreadScheduler lets them pass in real time.
constexpr std::chrono::seconds waitLimit { 60 };

struct PostedNotice {
    std::string name;
    nlohmann::json userInfo;
};

// The notices as the main thread would receive them, in posting order.
class PostedNotices {
public:
    void post(std::string name, nlohmann::json userInfo)
    {
        {
            // The inner scope releases the lock before notify_all, so a woken waiter does not run
            // straight into a held mutex.
            std::lock_guard lock(m_mutex);
            m_notices.push_back({ std::move(name), std::move(userInfo) });
        }
        m_changed.notify_all();
    }
    bool waitForCount(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        // The condition is tested before the first sleep, so notices posted earlier count too. It
        // asks for at least the count, and a timeout gives false.
        return m_changed.wait_for(lock, waitLimit, [&] { return m_notices.size() >= count; });
    }
    std::vector<PostedNotice> all() const
    {
        // Hands out a copy made under the lock, so callers can walk the list while more notices
        // arrive.
        std::lock_guard lock(m_mutex);
        return m_notices;
    }
    // "name" or "name key=value" for every notice but the file-written ones.
    std::vector<std::string> forgeSteps() const
    {
        std::vector<std::string> steps;
        for (const auto& notice : all()) {
            if (notice.name == "kiv.forge.fileWrote")
                continue;
            std::string step = notice.name;
            // A nlohmann object iterates in key order, so a closing notice reads
            // "kiv.forge.completed caller=workbench taskID=task-1-0000" however it was built.
            // Values must be strings, or get throws.
            for (const auto& [key, value] : notice.userInfo.items())
                step += " " + key + "=" + value.get<std::string>();
            steps.push_back(step);
        }
        return steps;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<PostedNotice> m_notices;
};

// One custody over a temporary artifact folder and a real repository.
struct CustodyBench {
    explicit CustodyBench(std::shared_ptr<Scheduler> scheduler, DraftInstallPort install = {})
        : repo(folder.file("repo"))
        , custody(folder.file("artifacts"), log.log())
    {
        // The first commit gives the repository a clean base, against which a task's files show up
        // as changes.
        repo.write("README.md", "readme\n");
        repo.commitAll();
        // The callback captures this and records on the calling thread, without a real main
        // thread. The bench must therefore stay where it was built.
        custody.attach({ .forge = std::make_shared<CustodyAfterTask>(CustodyAfterTask::Services {
                             .log = log.log(),
                             .postOnMain = [this](std::string name, nlohmann::json userInfo) { notices.post(std::move(name), std::move(userInfo)); },
                             .scheduler = std::move(scheduler),
                             .install = std::move(install),
                         }),
            .opener = nullptr });
    }

    CCTask task(std::string caller, TaskOrigin origin = TaskOrigin::inApp)
    {
        CCTask task;
        // Gives task-1-0000 for a bench's first task. The custody's log lines show its first eight
        // characters, task-1-0.
        task.id = "task-" + std::to_string(++tasks) + "-0000";
        task.prompt = "build";
        task.callerAgentID = std::move(caller);
        // Taken at the call, so a test asks for its task before it writes the files that are to
        // count as that task's work.
        task.createdAt = std::chrono::system_clock::now();
        task.workingDirectory = repo.folder();
        task.origin = origin;
        return task;
    }

    // Waits until everything handed to the custody so far is done.
    bool drained()
    {
        // The promise is a marker queued behind the work already handed over: once it is set, that
        // work has run. A timeout gives false, which the tests assert on.
        std::promise<void> done;
        custody.afterQueuedWork([&done] { done.set_value(); });
        return done.get_future().wait_for(waitLimit) == std::future_status::ready;
    }

    // Declared first because the repository and the artifact folder are placed inside it, and
    // members are built in declaration order.
    kiv::test::TempDir folder;
    CapturedBrainLog log;
    GitRepo repo;
    PostedNotices notices;
    int tasks { 0 };
    // Declared last and so destroyed first, while the log and the notices its callbacks write to
    // still exist.
    ZuraziruArtifactCustody custody;
};

TEST(CustodyForgeTest, ReplaysRegularTextFilesUpToTheCapOneEvery120Milliseconds)
{
    auto scheduler = std::make_shared<ManualScheduler>();
    CustodyBench bench(scheduler);
    auto task = bench.task("workbench");
    bench.custody.registerNow(task);
    // Exactly at the limit and still replayed; the next file is one byte over and left out.
    bench.repo.write("a.txt", std::string(CustodyAfterTask::replayByteLimit, 'a'));
    bench.repo.write("b.txt", std::string(CustodyAfterTask::replayByteLimit + 1, 'b'));
    // The content is plain text, so it is the extension that keeps this file out, and upper case
    // makes no difference.
    bench.repo.write("logo.PNG", "not really a picture");
    bench.repo.write("src/view.cpp", "int view();\n");
    // A lone 0xE9 byte is "é" in Latin-1 but not valid UTF-8, so the file does not count as text.
    bench.repo.write("latin1.txt", "caf\xe9");
    bench.repo.write(".hidden/secret.txt", "hidden");
    bench.repo.write("../outside.txt", "outside the repository");
    // The link sits in the repository but points at the file written beside it. Replaying it would
    // show content from outside the repository.
    fs::create_symlink(bench.folder.file("outside.txt"), bench.repo.file("link.txt"));

    bench.custody.completeTask(task, "done", true);
    ASSERT_TRUE(bench.notices.waitForCount(1));
    // The second file waits for the pause, and only for it.
    ASSERT_TRUE(eventually([&] { return scheduler->pending() == 1; }, waitLimit));
    EXPECT_EQ(scheduler->advance(std::chrono::milliseconds(119)), 0);
    EXPECT_EQ(bench.notices.all().size(), 1u);
    // 119 ms ran nothing and this one more makes 120, so exactly one callback runs.
    EXPECT_EQ(scheduler->advance(std::chrono::milliseconds(1)), 1);
    // The clock does not move again, so the closing notice has to follow the last file without
    // another pause.
    ASSERT_TRUE(bench.notices.waitForCount(3)) << bench.log.output();

    auto notices = bench.notices.all();
    ASSERT_EQ(notices.size(), 3u);
    EXPECT_EQ(notices[0].name, "kiv.forge.fileWrote");
    EXPECT_EQ(notices[0].userInfo["path"], "a.txt");
    EXPECT_EQ(notices[0].userInfo["content"].get<std::string>().size(), CustodyAfterTask::replayByteLimit);
    EXPECT_EQ(notices[1].userInfo, (nlohmann::json { { "path", "src/view.cpp" }, { "content", "int view();\n" } }));
    EXPECT_EQ(notices[2].name, "kiv.forge.completed");
    EXPECT_EQ(notices[2].userInfo, (nlohmann::json { { "caller", "workbench" }, { "taskID", task.id } }));
    EXPECT_EQ(bench.log.occurrences("[Zuraziru/Custody] bridged 2 file(s) into forging overlay for task-1-0"), 1u) << bench.log.output();
}

TEST(CustodyForgeTest, AStopEndsAReplayBetweenNoticesAndStillClosesTheBuild)
{
    auto scheduler = std::make_shared<ManualScheduler>();
    CustodyBench bench(scheduler);
    auto task = bench.task("auto-creation");
    bench.custody.registerNow(task);
    bench.repo.write("one.txt", "1");
    bench.repo.write("two.txt", "2");

    bench.custody.completeTask(task, "done", true);
    ASSERT_TRUE(bench.notices.waitForCount(1));
    ASSERT_TRUE(eventually([&] { return scheduler->pending() == 1; }, waitLimit));
    // Called while two.txt waits on a clock that is never advanced. The notices are read right
    // after without waiting, so stop() must have posted the closing one by the time it returns.
    bench.custody.stop();

    auto notices = bench.notices.all();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].userInfo["path"], "one.txt");
    EXPECT_EQ(notices[1].userInfo["caller"], "auto-creation");
    // The summary line belongs to a replay that ran to its end, so a stopped one must not write
    // it.
    EXPECT_FALSE(bench.log.contains("bridged")) << bench.log.output();
}

// An install port that answers from a table by draft folder.
struct RecordingInstaller {
    std::vector<std::string> modules;
    std::vector<std::string> apps;

    // The functions capture this, so the installer has to outlive the bench that holds the port;
    // the test declares it first.
    DraftInstallPort port()
    {
        return {
            .installModule = [this](const std::string& manifest) -> Expected<std::string> {
                modules.push_back(manifest);
                if (manifest.find("/broken/") != std::string::npos)
                    return fail("Bundle has no C++ source files.");
                // The id comes from the folder that holds the manifest:
                // ".../drafts/weather/manifest.json" gives "kiv.draft.weather".
                return "kiv.draft." + fs::path(manifest).parent_path().filename().string();
            },
            .installApp = [this](const std::string& id) { apps.push_back(id); },
        };
    }
};

TEST(CustodyForgeTest, InstallsOnlyTheFreshDraftsThisTaskChangedForAUserBuildMadeInTheProgram)
{
    struct Case {
        std::string caller;
        TaskOrigin origin;
        bool success;
        bool installs;
        bool closes;
    };
    // Closing depends on the caller alone, while installing also needs success and an in-app
    // origin. "Workbench" with a capital gets neither, so callers are matched by exact case.
    const std::vector<Case> cases {
        { "workbench", TaskOrigin::inApp, true, true, true },
        { "kiv-ios-zuraziru", TaskOrigin::inApp, true, true, true },
        { "workbench", TaskOrigin::remote, true, false, true },
        { "workbench", TaskOrigin::inApp, false, false, true },
        { "Workbench", TaskOrigin::inApp, true, false, false },
        { "drevn", TaskOrigin::inApp, true, false, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caller + (c.origin == TaskOrigin::remote ? " remote" : "") + (c.success ? "" : " failed"));
        RecordingInstaller installer;
        CustodyBench bench(std::make_shared<ThreadScheduler>(), installer.port());
        // Written ten seconds before the task and left alone by it.
        bench.repo.write("drafts/earlier/manifest.json", "{}");
        // Dated back and written before the task is registered, so this draft is not the task's
        // work and must not be installed.
        fs::last_write_time(bench.repo.file("drafts/earlier/manifest.json"), fs::file_time_type::clock::now() - std::chrono::seconds(10));
        auto task = bench.task(c.caller, c.origin);
        bench.custody.registerNow(task);
        bench.repo.write("drafts/broken/manifest.json", "{}");
        bench.repo.write("drafts/weather/manifest.json", "{}");
        bench.repo.write("drafts/weather/Sources/ModuleEntry.cpp", "// entry\n");
        bench.repo.write("drafts/stale/manifest.json", "{}");
        // The task did write this one, but its manifest is dated 301 seconds back, so it is
        // changed without being fresh.
        fs::last_write_time(bench.repo.file("drafts/stale/manifest.json"), fs::file_time_type::clock::now() - std::chrono::seconds(301));
        // Neither this folder, which has no manifest, nor the JSON file lying directly in drafts
        // makes an installable draft.
        bench.repo.write("drafts/nomanifest/Sources/a.cpp", "// a\n");
        bench.repo.write("drafts/loose.json", "{}");

        bench.custody.completeTask(task, "done", c.success);
        // Waiting for a count would not do here: several rows expect something not to happen,
        // which can only be told once all the work is done.
        ASSERT_TRUE(bench.drained());

        std::vector<std::string> expected;
        if (c.installs) {
            // The broken draft gets its compiling notice and nothing more, and its failure does
            // not keep the weather draft from being installed after it.
            expected = {
                "kiv.forge.compiling manifest=" + bench.repo.file("drafts/broken/manifest.json"),
                "kiv.forge.compiling manifest=" + bench.repo.file("drafts/weather/manifest.json"),
                "kiv.forge.installing targetAppID=kiv.draft.weather",
                "kiv.forge.completed targetAppID=kiv.draft.weather",
            };
        }
        if (c.closes)
            expected.push_back("kiv.forge.completed caller=" + c.caller + " taskID=" + task.id);
        // Compares the whole list in order, so the closing notice must come after every install
        // step, and an extra step fails the row.
        EXPECT_EQ(bench.notices.forgeSteps(), expected);
        EXPECT_EQ(installer.apps, c.installs ? std::vector<std::string> { "kiv.draft.weather" } : std::vector<std::string> {});
        EXPECT_EQ(bench.log.occurrences("[Zuraziru/Custody] auto-install failed for broken: Bundle has no C++ source files."), c.installs ? 1u : 0u)
            << bench.log.output();
        EXPECT_EQ(bench.log.occurrences("auto-installed draft id=kiv.draft.weather from weather (task=task-1-0)"), c.installs ? 1u : 0u);
        bool replayed = std::ranges::any_of(bench.notices.all(), [](const PostedNotice& notice) { return notice.name == "kiv.forge.fileWrote"; });
        // The replay follows success alone: remote and unlisted callers get it too, while a failed
        // build shows no files.
        EXPECT_EQ(replayed, c.success);
    }
}

TEST(CustodyForgeTest, WithoutAnInstallPortOnlyTheNoticesArePosted)
{
    // The install argument is left at its empty default, so the port has no functions to call.
    CustodyBench bench(std::make_shared<ThreadScheduler>());
    auto task = bench.task("workbench");
    bench.custody.registerNow(task);
    bench.repo.write("drafts/weather/manifest.json", "{}");

    bench.custody.completeTask(task, "done", true);
    ASSERT_TRUE(bench.drained());
    auto notices = bench.notices.all();
    // The draft is fresh and the caller is one that installs, yet there are just the replayed
    // manifest and the closing notice: without a port not even a compiling notice is posted.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[0].userInfo["path"], "drafts/weather/manifest.json");
    EXPECT_THAT(bench.notices.forgeSteps(), ElementsAre("kiv.forge.completed caller=workbench taskID=" + task.id));
}

} // namespace
} // namespace kiv::brain::test
