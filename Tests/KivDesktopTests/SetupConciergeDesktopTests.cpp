/*
 * Drives the desktop program's setup concierge from start to finish against a scripted Ollama
 * server, then checks the stage it reached, the model it chose, what the brain and the settings
 * say, and whether child processes are gone after shutdown. The link between process and server is
 * a mark file: the ollama script writes its process id there, and the server answers its model
 * list with 503 until the mark exists. Cases that run the concierge wait for the brain host first,
 * then move a hand-driven clock while polling. Two cases set the architecture override and follow
 * the foreground agents' models.
 */
#include "ShellProgram.h"

#include "../KivOnboardingTests/FakeSetupRuntime.h"

#include "KivBase/DataLayout.h"
#include "KivBase/Environment.h"
#include "KivBase/Files.h"
#include "KivBase/Hash.h"
#include "KivBase/KIVLog.h"
#include "KivProcess/ChildProcess.h"
#include "KivDesktop/Onboarding/OnboardingAssembly.h"
#include "KivDesktop/Onboarding/SetupConciergeModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kiv::desktop::test {
namespace {

// One constant feeds both KIV_GATEWAY_TOKEN and the bearer header in get(). If the two drifted
// apart, get() could hide the refusal, because it turns every status but 200 into a null value.
constexpr std::string_view kConciergeToken = "setup-concierge-test-token";

// The desktop program whose Ollama is the shell's fake server, answering
// once the `ollama serve` found on PATH has started.
class ConciergeDesktop {
public:
    // `unpackedMark`: where an ollama unpacked from an archive leaves its mark.
    explicit ConciergeDesktop(bool withOllama, std::function<void(DesktopOptions&)> adjust = {}, std::string unpackedMark = {})
        : unpackedServing(std::move(unpackedMark))
    {
        std::filesystem::create_directories(bin.path());
        // The script exits with 2 for anything but `serve`. It writes its process id to a .tmp
        // name and renames it, so whoever sees the mark reads a complete number. `exec sleep`
        // keeps the process id, so the number in the mark names the very process that must be gone
        // later.
        if (withOllama)
            (void)base::writeFileAtomically(bin.file("ollama"),
                "#!/bin/sh\n[ \"$1\" = serve ] || exit 2\necho $$ > '" + serving + ".tmp' && mv '" + serving + ".tmp' '" + serving + "'\nexec sleep 600\n", 0755);
        program = std::make_unique<ShellProgram>(std::move(adjust));
        auto& ollama = program->ollama;
        // Either mark opens the server. With no unpacked mark given, only the script on PATH
        // counts, and the empty check keeps an empty path from being looked up.
        ollama.handle("GET", "/api/tags", [this](const kiv::test::ReceivedRequest&) {
            if (!base::fileExists(serving) && (unpackedServing.empty() || !base::fileExists(unpackedServing)))
                return kiv::test::ScriptedReply { .status = 503 };
            // The list is empty until a pull was requested, so a concierge that skips the pull
            // finds no model here.
            return kiv::test::ScriptedReply { .body = pulled ? R"({"models":[{"name":"qwen2.5:14b"}]})" : R"({"models":[]})" };
        });
        // The reply is two JSON lines, progress at 50 of 200 and then success. The flag is set
        // before the reply goes out, so a model list asked for after it already names the model.
        ollama.handle("POST", "/api/pull", [this](const kiv::test::ReceivedRequest&) {
            pulled = true;
            return kiv::test::ScriptedReply { .body = "{\"status\":\"pulling manifest\",\"completed\":50,\"total\":200}\n{\"status\":\"success\"}\n" };
        });
    }

    // Reaches through program->app, so it must not be called once a case has reset the app.
    SetupConciergeModel& concierge() { return program->app->onboarding().concierge(); }

    // Runs the concierge to its end, moving the program's clock while it waits.
    bool runConcierge(const QString& preferred = {})
    {
        // The spy has to be connected before the run starts; a finish signalled during
        // runFullSetup would otherwise be lost and the wait would time out.
        QSignalSpy finished(&concierge(), &SetupConciergeModel::finished);
        concierge().runFullSetup(preferred);
        return waitFor([&] {
            program->clock.advance(std::chrono::milliseconds(500));
            return !finished.isEmpty();
        });
    }

    // A failed request or a status other than 200 gives null, and a malformed body gives a
    // discarded value instead of an exception. is_array() is false for both, which lets callers
    // poll with it while the brain is still starting.
    nlohmann::json get(std::string_view path)
    {
        http::HttpRequest request { .method = "GET", .url = localURL(program->app->brainHost().port(), path) };
        request.headers.add("Authorization", "Bearer " + std::string(kConciergeToken));
        auto answer = fetch(request);
        if (!answer || answer->status != 200)
            return {};
        return nlohmann::json::parse(answer->body, nullptr, false);
    }

    // Member order matters here: the environment, the folder and the mark path are ready before
    // the constructor body builds the program, and destruction in reverse order takes the program
    // down before PATH is restored and the folder goes.
    kiv::test::ScopedEnv token { "KIV_GATEWAY_TOKEN", std::string(kConciergeToken) };
    kiv::test::TempDir bin;
    // The test's folder comes first, so its script wins over an ollama installed on the machine;
    // the usual system folders follow for other commands.
    kiv::test::ScopedEnv path { "PATH", bin.path() + ":" + base::environmentValue("PATH").value_or("/usr/bin:/bin") };
    std::string serving { bin.file("serving") };
    const std::string unpackedServing;
    // Shared by the two server handlers, and atomic so that it holds whichever thread runs them.
    std::atomic<bool> pulled { false };
    std::unique_ptr<ShellProgram> program;
};

TEST(SetupConciergeDesktopTest, TheConciergeStartsOllamaPullsTheModelAndMakesItTheLocalModel)
{
    ConciergeDesktop desktop(true);
    ASSERT_TRUE(waitFor([&] { return desktop.program->app->brainHost().isRunning(); }));
    ASSERT_TRUE(desktop.runConcierge("qwen2.5:14b"));
    EXPECT_EQ(desktop.concierge().stage(), "complete") << desktop.concierge().detail().toStdString() << desktop.concierge().message().toStdString();
    EXPECT_EQ(desktop.concierge().chosenModelID(), "qwen2.5:14b");
    // The same choice is read in three places: the concierge, the brain over HTTP, and the stored
    // setting. A step that updates only some of them fails here.
    EXPECT_EQ(desktop.get("/v1/companion/modes").value("localModel", ""), "qwen2.5:14b");
    EXPECT_EQ(desktop.program->app->core().settings.stringForKey("kiv.local.preferred-model"), "qwen2.5:14b");

    auto serving = base::readFile(desktop.serving);
    ASSERT_TRUE(serving);
    // The mark holds the id followed by a newline, and stol stops there: "4711\n" gives 4711.
    auto server = static_cast<pid_t>(std::stol(*serving));
    desktop.program->app.reset();
    // Signal 0 delivers nothing and only asks whether the process exists. ESRCH means it is gone
    // and reaped, since an exited child nobody has waited for would still be found.
    EXPECT_TRUE(::kill(server, 0) != 0 && errno == ESRCH) << "no ollama serve may outlive the program";
}

TEST(SetupConciergeDesktopTest, WithoutOllamaTheRunSaysItIsNotInstalled)
{
    ConciergeDesktop desktop(false);
    // Narrows PATH to the test's empty folder, so an ollama on the machine cannot be found.
    // Declared after the desktop, it is undone before the desktop restores its own PATH.
    kiv::test::ScopedEnv path("PATH", desktop.bin.path());
    ASSERT_TRUE(waitFor([&] { return desktop.program->app->brainHost().isRunning(); }));
    // A failed run signals finished as well, so this holds although the stage below is "failed".
    ASSERT_TRUE(desktop.runConcierge());
    EXPECT_EQ(desktop.concierge().stage(), "failed");
    EXPECT_EQ(desktop.concierge().detail(), "Installing Ollama");
    EXPECT_EQ(desktop.concierge().message(), "Ollama is not installed on this system. Install it, then press Retry.");
}

TEST(SetupConciergeDesktopTest, WithoutOllamaAConfiguredArchiveIsVerifiedUnpackedAndStarted)
{
    kiv::test::TempDir tree;
    kiv::test::TestHttpServer site(kiv::test::Transport::tls);
    auto mark = tree.file("unpacked-serving");
    std::filesystem::create_directories(tree.file("bin"));
    // mv and sleep are named by full path because PATH will hold only the desktop's empty folder
    // when this script runs.
    ASSERT_TRUE(base::writeFileAtomically(tree.file("bin/ollama"),
        "#!/bin/sh\n[ \"$1\" = serve ] || exit 2\necho $$ > '" + mark + ".tmp' && /bin/mv '" + mark + ".tmp' '" + mark + "'\nexec /bin/sleep 600\n", 0755));
    // `-C` makes the entry relative, so the archive holds bin/ollama and unpacks to
    // ollama/bin/ollama under kivHome, as checked below. tar itself must run before PATH is
    // narrowed.
    auto made = process::run({ .program = "tar", .arguments = { "-c", "-z", "-f", tree.file("ollama.tgz"), "-C", tree.path(), "bin" },
        .pathSearch = process::PathSearch::Yes });
    ASSERT_TRUE(made && made->status.success());
    auto archive = base::readFile(tree.file("ollama.tgz")).value_or("");
    site.reply("GET", "/ollama-linux-amd64.tgz", { .body = archive });

    ConciergeDesktop desktop(
        false,
        [&](DesktopOptions& options) {
            // The hash is taken from the same bytes the site serves, and the CA file lets the
            // client accept the site's own certificate.
            options.ollamaArchive = onboarding::OllamaArchive { .url = site.url("/ollama-linux-amd64.tgz"), .sha256 = base::sha256Hex(archive) };
            options.ollamaArchiveCAFile = site.caFile();
        },
        mark);
    kiv::test::ScopedEnv path("PATH", desktop.bin.path());
    ASSERT_TRUE(waitFor([&] { return desktop.program->app->brainHost().isRunning(); }));
    ASSERT_TRUE(desktop.runConcierge("qwen2.5:14b"));
    EXPECT_EQ(desktop.concierge().stage(), "complete") << desktop.concierge().detail().toStdString() << desktop.concierge().message().toStdString();
    EXPECT_TRUE(base::fileExists(desktop.program->app->core().layout.kivHome + "/ollama/bin/ollama"));
    auto pid = base::readFile(mark);
    ASSERT_TRUE(pid);
    auto server = static_cast<pid_t>(std::stol(*pid));
    desktop.program->app.reset();
    EXPECT_TRUE(::kill(server, 0) != 0 && errno == ESRCH) << "the unpacked ollama stops at quit too";
}

// The Intel road pins the agents through the brain's model choice: to the
// setup model when it runs here, and not at all, with the reason in the
// log, when its programs are missing.
TEST(SetupConciergeDesktopTest, TheIntelRoadPinsTheForegroundAgentsOnlyToASetupModelThatRuns)
{
    // Each pass gets a fresh program, because a pin and a stored setting from the first would show
    // up in the second.
    for (bool runs : { true, false }) {
        SCOPED_TRACE(runs ? "the setup model runs" : "its programs are missing");
        kiv::test::TempDir runtimeHome;
        onboarding::test::FakeSetupRuntime fakes { runtimeHome.path() };
        if (runs)
            fakes.installCompletion("<start_of_turn>model\nHello!<end_of_turn>\n");
        ConciergeDesktop desktop(true, [&](DesktopOptions& options) { options.setupBrainBinDirectory = fakes.bin; });
        const auto& setupBrain = desktop.program->app->onboarding().setupBrain();
        std::filesystem::create_directories(std::filesystem::path(setupBrain.modelDestination()).parent_path());
        { std::ofstream(setupBrain.modelDestination()); }
        // Growing an empty file gives the published size without writing the model's bytes. The
        // content is all zeros, so it passes for the model by place and size alone.
        std::filesystem::resize_file(setupBrain.modelDestination(), onboarding::SetupModelManifest::kPublishedSize);
        ASSERT_TRUE(waitFor([&] { return desktop.program->app->brainHost().isRunning(); }));
        nlohmann::json before;
        ASSERT_TRUE(waitFor([&] {
            before = desktop.get("/v1/agents");
            return before.is_array() && !before.empty();
        })) << before.dump();
        std::mutex linesMutex;
        std::vector<std::string> warnings;
        // Log lines may come from other threads, hence the mutex around the list.
        base::KIVLog::SinkScope capture([&](base::LogLevel level, std::string_view, std::string_view message) {
            std::lock_guard lock(linesMutex);
            if (level >= base::LogLevel::warn)
                warnings.emplace_back(message);
        });

        // Set only after `before` was read: as the launch case further down shows, a program
        // started under INTEL pins by itself, which would leave nothing to compare.
        kiv::test::ScopedEnv arch("KIV_OVERRIDE_ARCH", "INTEL");
        ASSERT_TRUE(desktop.runConcierge());
        EXPECT_EQ(desktop.concierge().stage(), "complete");
        EXPECT_EQ(desktop.concierge().chosenModelID(), "kiv:setup-brain");
        EXPECT_EQ(desktop.program->app->core().settings.stringForKey("kiv.local.preferred-model"), "kiv:setup-brain");

        auto after = desktop.get("/v1/agents");
        ASSERT_EQ(after.size(), before.size()) << after.dump();
        int foreground = 0;
        for (std::size_t index = 0; index < before.size(); ++index) {
            auto was = before[index];
            auto now = after[index];
            // Without the programs every agent must come back unchanged, and with them those that
            // are not foreground must.
            if (!runs || was.value("kind", "") != "foreground") {
                EXPECT_EQ(now, was);
                continue;
            }
            ++foreground;
            EXPECT_EQ(now.value("preferredModel", ""), "kiv:setup-brain") << now.dump();
            // The model that answers follows the agent's model.
            for (const auto* member : { "preferredModel", "answeringModel", "modelWarning" }) {
                was.erase(member);
                now.erase(member);
            }
            EXPECT_EQ(now, was) << "only the model changes";
        }
        // The refused pass never reaches the counter, so 0 > 0 matches runs being false. In the
        // other pass at least one agent must have been checked.
        EXPECT_EQ(foreground > 0, runs);
        std::lock_guard lock(linesMutex);
        auto refusal = std::ranges::find_if(warnings, [](const std::string& line) {
            return line.starts_with("[Concierge] foreground agents not pinned to kiv:setup-brain: the agents keep their models: kiv:setup-brain, "
                                    "the small setup model, cannot run here");
        });
        EXPECT_EQ(refusal != warnings.end(), !runs) << fmt::format("{}", fmt::join(warnings, "\n"));
    }
}

// Off Apple silicon the launch itself pins the agents to the setup model,
// through the same choice, once the brain runs.
TEST(SetupConciergeDesktopTest, AnIntelLaunchPinsTheForegroundAgentsOnceTheBrainRuns)
{
    // Here the override comes before the program is built, because the launch itself is under test
    // and no concierge run follows.
    kiv::test::ScopedEnv arch("KIV_OVERRIDE_ARCH", "INTEL");
    kiv::test::TempDir runtimeHome;
    onboarding::test::FakeSetupRuntime fakes { runtimeHome.path() };
    fakes.installCompletion("<start_of_turn>model\nHello!<end_of_turn>\n");
    ConciergeDesktop desktop(true, [&](DesktopOptions& options) {
        options.setupBrainBinDirectory = fakes.bin;
        // The model file is there before the program starts, as after a finished download.
        const auto folder = base::DataLayout::resolve({ .dataDirectory = options.dataDirectory }).kivHome + "/setup-brain";
        std::filesystem::create_directories(folder);
        const auto file = folder + "/" + std::string(onboarding::SetupModelManifest::kFileName);
        { std::ofstream created(file); }
        std::filesystem::resize_file(file, onboarding::SetupModelManifest::kPublishedSize);
    });
    ASSERT_TRUE(desktop.program->app->onboarding().setupBrain().isAvailable());
    nlohmann::json agents;
    // No separate wait for the brain is needed: until it answers, get() yields no array and the
    // poll goes on.
    ASSERT_TRUE(waitFor([&] {
        agents = desktop.get("/v1/agents");
        return agents.is_array() && !agents.empty() && std::ranges::all_of(agents, [](const nlohmann::json& agent) {
            return agent.value("kind", "") != "foreground" || agent.value("preferredModel", "") == "kiv:setup-brain";
        });
    })) << agents.dump();
    EXPECT_EQ(desktop.program->app->core().settings.stringForKey("kiv.local.preferred-model"), "kiv:setup-brain");
}

} // namespace
} // namespace kiv::desktop::test
