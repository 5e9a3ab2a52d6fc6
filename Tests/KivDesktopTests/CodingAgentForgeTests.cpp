// A coding task that builds a module, end to end in the running desktop: a
// fake coding agent (as claude) writes a C++ module draft into a clean git
// repository, the custody posts the forge notices, the desktop's module
// loader builds and loads the draft, the registry installs it and the shell
// opens it. The same task arriving over HTTP is replayed but not installed.

#include "DesktopTestSupport.h"
#include "ModuleBuildLimit.h"

#include "../KivBrainTests/CodingAgents/FakeCodingAgent.h"
#include "../KivBrainTests/CodingAgents/GitRepo.h"

#include "KivBase/Files.h"
#include "KivBrain/Assembly/ForemanAssembly.h"
#include "KivBrain/BrainConfig.h"
#include "KivBrain/CodingAgents/Fleet/HarnessFleet.h"
#include "KivBrain/CodingAgents/Queue/ZuraziruTaskQueue.h"
#include "RunningDesktop.h"
#include "KivDidOdura/Drafts/DraftScaffolds.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>

namespace kiv::desktop::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Gives the manifest as JSON text. The appID written as targetAppId is the id that the installing
// notice, the registry and the open-app slot later show, so the tests look for the same string
// there.
std::string manifestFor(std::string_view appID, std::string_view name)
{
    return nlohmann::json { { "targetAppId", appID }, { "displayName", name }, { "schemaVersion", 3 }, { "trust", "author-signed" },
        { "kit_version", "1.0.0" } }
        .dump();
}

// Writes a draft folder as the module maker scaffolds it.
void writeDraft(const std::string& folder, std::string_view appID, std::string_view name)
{
    // Creates the draft folder and its Sources folder in one call, before the writes that need
    // them. The result is two files, a manifest and one entry file, which is the count the remote
    // task's log line reports.
    fs::create_directories(folder + "/Sources");
    brain::test::FakeCodingAgent::write(folder + "/manifest.json", manifestFor(appID, name));
    brain::test::FakeCodingAgent::write(folder + "/Sources/ModuleEntry.cpp",
        didodura::scaffolds::plainEntryFile({ .name = std::string(name), .targetAppId = std::string(appID), .icon = "cloud.sun" }));
}

// What the agent's run does in its working folder: copy a staged draft in
// and report.
std::string copyScenario(const std::string& staged, const std::string& into, const std::string& result)
{
    // The script makes `drafts` first because cp will not create a missing parent, and `into` must
    // not exist yet, or cp would put the copy inside it. A relative `into` is resolved in the
    // agent's working folder, the repository. The echo is a line of its own, so the result is
    // reported whatever the copy did. Paths and result stand in single quotes and so must contain
    // none.
    return fmt::format("mkdir -p drafts && cp -R '{}' '{}'\necho '{}'\n", staged, into, nlohmann::json { { "type", "result" }, { "result", result } }.dump());
}

// The forge notices but the file-written ones, as "name key=value ...", in
// the order the main thread received them.
class ForgeNotices {
public:
    // Subscribes to the three notices on the default center. The handlers hold `this` and append
    // to `steps`, so the object must stay in place while notices can arrive.
    ForgeNotices()
    {
        for (auto name : { "kiv.forge.compiling", "kiv.forge.installing", "kiv.forge.completed" }) {
            m_tokens.push_back(notify::NotificationCenter::defaultCenter().addObserver(name, [this](const notify::Notification& notice) {
                std::string step = notice.name;
                // The values must be strings, since get<std::string> throws on another type. A
                // task's closing notice has to end with its taskID, because takeThroughClose
                // matches the end of the step.
                for (const auto& [key, value] : notice.userInfo.items())
                    step += " " + key + "=" + value.get<std::string>();
                steps.push_back(step);
            }));
        }
    }
    // The steps up to and including the close of `taskID`, taken out.
    std::optional<std::vector<std::string>> takeThroughClose(const std::string& taskID)
    {
        // An app's own completed notice ends with targetAppID, so it is not mistaken for the close
        // of the task.
        auto close = std::ranges::find_if(steps, [&](const std::string& step) { return step.ends_with("taskID=" + taskID); });
        // Nothing is taken out until the close has come, so a wait can call this again and again
        // without losing steps.
        if (close == steps.end())
            return std::nullopt;
        // Copies before erasing, because the erase invalidates `close`. The next task's steps then
        // start at the front.
        std::vector<std::string> taken(steps.begin(), close + 1);
        steps.erase(steps.begin(), close + 1);
        return taken;
    }

    // Public so that a failed wait can print what did arrive.
    std::vector<std::string> steps;

private:
    // Declared after `steps`, so the tokens are destroyed before the vector the handlers write to.
    std::vector<notify::ObserverToken> m_tokens;
};

// Looks without taking git's index lock, which the program's commit needs.
bool clean(const brain::test::GitRepo& repo)
{
    // Porcelain output has one line for each changed or untracked path, so empty output means that
    // what the run wrote has been committed.
    return repo.git({ "--no-optional-locks", "status", "--porcelain" }).empty();
}

// A running desktop with a fake agent and a project repository. Member order carries weight:
// `repo` lies inside the environment's folder, and `app` comes last so that it is destroyed first,
// while the repository, the model server and `opened`, which the wrapped slot writes to, still
// exist.
class CodingAgentDesktop {
public:
    CodingAgentDesktop()
        : sdk("KIV_PACKAGE_ROOT", KIV_HOST_SDK_DIR)
        , repo(environment.folder.file("h/Documents/Kiv/kiv/weather-project"))
    {
        repo.write("README.md", "A project of the user's.\n");
        application();
        auto options = desktopOptions({ .root = environment.folder.path(), .modelServer = models.baseUrl(), .ownHome = false });
        app = launchDesktop(std::move(options));
        // Waits for the module pass and then for the brain, which brain() dereferences without a
        // check. These are EXPECTs because ASSERT returns from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(waitFor([this] { return app->forge().modulePassStarted(); }));
        app->forge().waitForModulePass();
        EXPECT_TRUE(waitFor([this] { return app->brainHost().brain() != nullptr; }));
        app->core().desktopMode.updateSlots([this](brain::DesktopModeSlots& desktopSlots) {
            EXPECT_TRUE(desktopSlots.openAppByID) << "the shell fills the open-app slot";
            // Wraps the shell's function instead of replacing it: the id is recorded, then passed
            // on, so the app really opens and the test can still count openings. The capture
            // `open` takes the old function before the assignment, so the wrapper does not call
            // itself.
            desktopSlots.openAppByID = [this, open = desktopSlots.openAppByID](const std::string& id) {
                opened.push_back(id);
                if (open)
                    open(id);
            };
        });
    }

    const brain::BrainContext& brain() { return app->brainHost().brain()->context(); }
    brain::ZuraziruTaskQueue& queue() { return *brain().foreman->harness->queue; }

    // Polls with a fresh snapshot on each try, since the message may be logged after the notice
    // the test has just seen.
    bool logged(std::string_view text)
    {
        return waitFor([&] {
            auto events = brain().shared->activityFeed->snapshot();
            return std::ranges::any_of(events, [&](const brain::BrainEvent& event) { return event.message.find(text) != std::string::npos; });
        });
    }

    brain::test::AgentEnvironment environment;
    kiv::test::ScopedEnv sdk;
    brain::test::GitRepo repo;
    kiv::test::TestHttpServer models;
    std::vector<std::string> opened;
    std::unique_ptr<KivDesktopApp> app;
};

TEST(CodingAgentForgeTest, AWorkbenchTaskThatWritesADraftGetsItInstalledRegisteredAndOpenedOnce)
{
    CodingAgentDesktop desktop;
    auto& repo = desktop.repo;
    // A draft changed ten seconds before the task, which the task leaves alone.
    writeDraft(repo.file("drafts/earlier"), "kiv.draft.earlier", "Earlier");
    repo.commitAll();
    // Git compares content, so setting the time back after the commit leaves the repository clean.
    fs::last_write_time(repo.file("drafts/earlier/manifest.json"), fs::file_time_type::clock::now() - std::chrono::seconds(10));
    // Staging lies outside the repository, so a draft shows up there when the agent's run copies
    // it in and not before.
    auto staging = desktop.environment.folder.file("staging");
    writeDraft(staging + "/weather", "kiv.draft.weather_app", "Weather");
    // A manifest with no Sources folder, which makes the install fail for want of source files.
    fs::create_directories(staging + "/broken");
    brain::test::FakeCodingAgent::write(staging + "/broken/manifest.json", manifestFor("kiv.draft.broken", "Broken"));
    writeDraft(staging + "/remote", "kiv.draft.remote", "Remote");
    auto& agent = desktop.environment.agent;
    // The numbers are the agent's calls in order, so the tasks below must be queued in this order
    // too.
    agent.scenario(1, copyScenario(staging + "/weather", "drafts/weather", "Built the weather app."));
    agent.scenario(2, copyScenario(staging + "/broken", "drafts/broken", "Tried."));
    agent.scenario(3, copyScenario(staging + "/remote", "drafts/remote", "Built it remotely."));
    // Listens before the first task is queued, so that no early notice is missed.
    ForgeNotices notices;

    auto built = desktop.queue().enqueue(
        { .prompt = "Build me a weather app", .callerAgentID = "workbench", .workingDirectory = repo.folder(), .origin = brain::TaskOrigin::inApp }).value();
    std::optional<std::vector<std::string>> steps;
    // The predicate fills `steps` as it polls, and the checks below read what its last call took.
    ASSERT_TRUE(waitFor([&] { return (steps = notices.takeThroughClose(built.id)).has_value(); }, kModuleBuildLimit))
        << fmt::format("{}", fmt::join(notices.steps, "\n"));
    // Two completed notices are expected: the first names the installed app, the second closes the
    // task.
    EXPECT_THAT(*steps, ElementsAre("kiv.forge.compiling manifest=" + repo.file("drafts/weather/manifest.json"),
                            "kiv.forge.installing targetAppID=kiv.draft.weather_app", "kiv.forge.completed targetAppID=kiv.draft.weather_app",
                            "kiv.forge.completed caller=workbench taskID=" + built.id));
    auto& registry = desktop.app->shell().parts().registry;
    EXPECT_TRUE(registry.app("kiv.draft.weather_app"));
    EXPECT_TRUE(registry.isInstalled("kiv.draft.weather_app"));
    EXPECT_FALSE(registry.app("kiv.draft.earlier"));
    // The task's close does not mean the app is open yet, so this is waited for. ElementsAre with
    // one id then proves a single opening.
    ASSERT_TRUE(waitFor([&] { return desktop.app->shell().parts().appHost.activeAppID() == "kiv.draft.weather_app"; }));
    EXPECT_THAT(desktop.opened, ElementsAre("kiv.draft.weather_app"));
    // The run's commit waited for the snapshot that saw what the run wrote.
    ASSERT_TRUE(waitFor([&] { return clean(repo); })) << repo.git({ "status", "--porcelain" });

    auto failing = desktop.queue().enqueue(
        { .prompt = "Build a broken app", .callerAgentID = "workbench", .workingDirectory = repo.folder(), .origin = brain::TaskOrigin::inApp }).value();
    ASSERT_TRUE(waitFor([&] { return (steps = notices.takeThroughClose(failing.id)).has_value(); }, kModuleBuildLimit))
        << fmt::format("{}", fmt::join(notices.steps, "\n"));
    // The build is announced, but no installing notice follows and no app is completed. The task
    // still gets its close, so a waiting listener is not left hanging.
    EXPECT_THAT(*steps, ElementsAre("kiv.forge.compiling manifest=" + repo.file("drafts/broken/manifest.json"),
                            "kiv.forge.completed caller=workbench taskID=" + failing.id));
    EXPECT_TRUE(desktop.logged("[Zuraziru/Custody] auto-install failed for broken: Bundle has no C++ source files."));
    ASSERT_TRUE(waitFor([&] { return clean(repo); })) << repo.git({ "status", "--porcelain" });

    // Over HTTP the same caller is a label anyone may write: no install.
    http::HttpRequest request { .method = "POST",
        .url = desktop.app->core().baseURL() + "/v1/mainline/tasks",
        .body = nlohmann::json { { "prompt", "Build it remotely" }, { "caller_agent", "workbench" }, { "working_directory", repo.folder() } }.dump() };
    request.headers.add("Content-Type", "application/json");
    request.headers.add("Authorization", fmt::format("Bearer {}", brain::BrainConfig::gatewayToken().value_or("")));
    auto posted = fetch(std::move(request));
    // Prints the server's body if it answered with another status, or the transport error if there
    // was no answer.
    ASSERT_TRUE(posted && posted->status == 201) << (posted ? posted->body : posted.error().message);
    auto remoteID = nlohmann::json::parse(posted->body).at("id").get<std::string>();
    ASSERT_TRUE(waitFor([&] { return (steps = notices.takeThroughClose(remoteID)).has_value(); }, kModuleBuildLimit))
        << fmt::format("{}", fmt::join(notices.steps, "\n"));
    // The prompt, caller and folder are of the same kind as before, and the agent again writes a
    // complete draft. What differs is the way in, and the close comes with no compiling or
    // installing notice.
    EXPECT_THAT(*steps, ElementsAre("kiv.forge.completed caller=workbench taskID=" + remoteID));
    // The log shortens the task id to its first eight characters.
    EXPECT_TRUE(desktop.logged(fmt::format("[Zuraziru/Custody] bridged 2 file(s) into forging overlay for {}", remoteID.substr(0, 8))));
    EXPECT_FALSE(registry.app("kiv.draft.remote"));
    // One run for each of the three tasks, so the failed install did not start the agent again.
    EXPECT_EQ(agent.calls(), 3);
}

} // namespace
} // namespace kiv::desktop::test
