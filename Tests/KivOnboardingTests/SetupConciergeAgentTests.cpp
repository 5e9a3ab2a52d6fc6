/*
 * Drives the setup concierge through whole runs against a fake Ollama server, a hand-driven clock
 * and a backend that raises a flag in place of starting a program. The flag opens the tags route,
 * a pull request changes the model that route lists, and the installer's changes come back to the
 * agent through a listener pointer. Setup runs on a second thread while the test thread moves the
 * clock, since the installer's pauses end by that clock. Tests set the place's switches before the
 * run and afterwards read the agent's state and the recorded calls. The last test builds a second
 * agent over a fake completion program and asks it for a greeting and an answer.
 */
#include "FakeSetupRuntime.h"

#include "KivBase/Files.h"
#include "KivBase/KIVLog.h"
#include "KivBase/MainQueue.h"
#include "KivBase/Scheduler.h"
#include "KivHttp/HttpClient.h"
#include "KivOnboarding/SetupConciergeAgent.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace kiv::onboarding {
namespace {

using Stage = SetupConciergeAgent::Stage;

// Reports fixed hardware, so the model choice does not depend on the machine that runs the tests.
struct FixedMachine final : MachineInfo {
    int ram { 16 };
    int ramGB() const override { return ram; }
    int availableDiskGB() const override { return 120; }
    std::string architecture() const override { return "x86_64"; }
};

// Starts the fake server it was given.
struct StartingBackend final : OllamaInstallBackend {
    // Empty means no server program is found; with hasArchive false as well, an install has
    // nothing to start from.
    std::optional<std::string> installed;
    std::function<void()> start;
    std::optional<std::string> findServer() override { return installed; }
    bool hasArchive() const override { return false; }
    Expected<std::string> downloadArchive(const std::function<void(double)>&) override { return fail("no archive"); }
    Expected<std::string> unpackArchive(const std::string&) override { return fail("no archive"); }
    Expected<void> startServer(const std::string&) override
    {
        // Runs on the thread that carries the setup, so what it touches must bear use from several
        // threads.
        start();
        return {};
    }
    void stopServer() override { }
};

// The concierge over a fake Ollama on 127.0.0.1 that runs once the backend
// starts it, on a machine of 16 GiB, with a brain that records its calls.
struct ConciergePlace {
    ConciergePlace()
    {
        // The path is never launched: startServer ignores its argument and calls the function set
        // on the next line.
        backend.installed = "/usr/local/bin/ollama";
        backend.start = [this] { serverStarted = true; };
        ollama.handle("GET", "/api/tags", [this](const kiv::test::ReceivedRequest&) {
            // Until the backend has started it, the server answers 503, which stands for a daemon
            // that is not up yet.
            if (!serverStarted)
                return kiv::test::ScriptedReply { .status = 503 };
            // The list holds an embedding model before the pull and the chat model after it, so
            // the check before the pull must find no chat model and a later look must find one.
            return kiv::test::ScriptedReply { .body = pulled ? R"({"models":[{"name":"qwen2.5:14b"}]})" : R"({"models":[{"name":"nomic-embed-text"}]})" };
        });
        ollama.handle("POST", "/api/pull", [this](const kiv::test::ReceivedRequest&) {
            pulled = true;
            // Two JSON lines, as a streamed pull sends them: 50 of 200 bytes gives the 25% the
            // first test looks for, then the success line ends the pull.
            return kiv::test::ScriptedReply { .body = "{\"status\":\"pulling manifest\",\"completed\":50,\"total\":200}\n{\"status\":\"success\"}\n" };
        });
    }
    // The handlers use the members declared after the server.
    ~ConciergePlace() { ollama.stop(); }

    // Runs one full setup to its end. The setup call blocks while the installer pauses, so it goes
    // to another thread and this one ends the pauses by moving the manual clock.
    void run(std::optional<std::string> preferred = {})
    {
        auto running = std::async(std::launch::async, [&] { agent.runFullSetup(preferred); });
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The 60 seconds are real time, apart from the manual clock, and bound how long the loop
        // keeps driving that clock.
        while (running.wait_for(std::chrono::seconds(0)) != std::future_status::ready && std::chrono::steady_clock::now() < giveUp) {
            // The clock moves by one daemon pause, and just when something is scheduled, so no
            // manual time passes before a wait has been registered.
            if (clock.pending() > 0)
                clock.advance(OllamaInstaller::kDaemonPause);
            std::this_thread::yield();
        }
        // Joins the setup thread and throws again here whatever the setup threw.
        running.get();
    }

    bool requested(std::string_view target) const
    {
        // Compares the target as a whole, so a request with a query string after the path would
        // not match.
        auto requests = ollama.requests();
        return std::ranges::any_of(requests, [&](const auto& request) { return request.target == target; });
    }

    kiv::test::TempDir home;
    kiv::test::TestHttpServer ollama;
    // Atomic because the setup thread and the server's handlers use these two flags while the test
    // thread drives the clock.
    std::atomic<bool> serverStarted { false };
    std::atomic<bool> pulled { false };
    ManualScheduler clock;
    ThreadMainQueue mainQueue;
    http::HttpClient http;
    OllamaEndpoints endpoints { { .baseURL = ollama.baseUrl(), .http = http, .maxTagsBytes = 4 * 1024 * 1024 } };
    StartingBackend backend;
    SchedulerPause pause { clock, mainQueue };
    // Null while the members are being built; the installer exists before the agent, so its
    // callback tests this pointer first.
    SetupConciergeAgent* listener { nullptr };
    OllamaInstaller installer { { .endpoints = endpoints, .backend = backend, .pause = pause, .onChange = [this] {
                                     if (listener)
                                         listener->absorbInstaller();
                                 } } };
    FixedMachine machine;
    bool appleSilicon { true };
    std::atomic<bool> brainRuns { true };
    std::vector<std::string> stored, mirrored, activated, pins;
    std::vector<std::string> details;
    // Declared after everything its ports refer to, so it is built after them and destroyed before
    // them. The lambdas capture this place, which therefore must not be moved.
    SetupConciergeAgent agent { { .installer = installer,
        .endpoints = endpoints,
        .machine = machine,
        .isAppleSilicon = [this] { return appleSilicon; },
        .brain = [this]() -> std::optional<SetupConciergeAgent::BrainPort> {
            // With no brain the port is empty, and the agent can neither activate a model nor pin
            // one; a test raises the flag later to let the brain appear.
            if (!brainRuns)
                return std::nullopt;
            return SetupConciergeAgent::BrainPort { .setActiveLocalModel = [this](const std::string& m) { activated.push_back(m); },
                .pinForegroundPersonas = [this](const std::string& m) -> Expected<std::vector<std::string>> {
                    pins.push_back(m);
                    // The pin is recorded and then refused, so a run shows both that it was tried
                    // and how its failure is reported.
                    return fail("the registry is locked");
                } };
        },
        .storePreferredModel = [this](const std::string& m) { stored.push_back(m); },
        .mirrorLocalModel = [this](const std::string& m) { mirrored.push_back(m); },
        .onChange = [this] {
            auto state = agent.state();
            // Keeps the progress texts of the install and pull stages; the details of other stages
            // are left out.
            if (state.stage == Stage::pullingModel || state.stage == Stage::installingOllama)
                details.push_back(state.detail);
        } } };
    // An initializer used for its effect: it runs once the agent is built, and from then on
    // installer changes reach absorbInstaller.
    bool wired = [this] { listener = &agent; return true; }();
};

TEST(SetupConciergeAgentTest, AFreshMachineGetsOllamaAndTheModelThatFitsItsMemory)
{
    ConciergePlace place;
    place.run();
    auto state = place.agent.state();
    EXPECT_EQ(state.stage, Stage::complete) << state.detail << ": " << state.message;
    // The choice made for 16 GB, the default of the fake machine; it is also the name the fake
    // server lists after a pull.
    EXPECT_EQ(place.agent.chosenModelID(), "qwen2.5:14b");
    ASSERT_TRUE(place.agent.lastCheck());
    EXPECT_FALSE(place.agent.lastCheck()->hasAnyModel) << "an embedding model is no chat model";
    // The machine says x86_64 while isAppleSilicon says true, and the run still pulls a model: the
    // road follows the callback, and the architecture is just reported in the check.
    EXPECT_EQ(place.agent.lastCheck()->architecture, "x86_64");
    EXPECT_EQ(place.stored, std::vector<std::string> { "qwen2.5:14b" });
    EXPECT_EQ(place.activated, std::vector<std::string> { "qwen2.5:14b" });
    // The mirror is written on the Intel road, not on this one.
    EXPECT_TRUE(place.mirrored.empty());
    auto has = [&](std::string_view detail) { return std::ranges::find(place.details, detail) != place.details.end(); };
    EXPECT_TRUE(has("Starting Ollama…"));
    EXPECT_TRUE(has("Ollama ready."));
    EXPECT_TRUE(has("Pulling Manifest 25%"));
    EXPECT_TRUE(has("Done."));
}

TEST(SetupConciergeAgentTest, AFailedInstallStopsBeforeAnyPull)
{
    ConciergePlace place;
    // No installed server and no archive leave the installer without a way on, so the run ends in
    // the install stage.
    place.backend.installed.reset();
    place.run();
    auto state = place.agent.state();
    EXPECT_EQ(state.stage, Stage::failed);
    EXPECT_EQ(state.detail, "Installing Ollama");
    EXPECT_EQ(state.message, OllamaInstaller::kNotInstalled);
    // The failure must end the run before anything is pulled or stored as the preferred model.
    EXPECT_FALSE(place.requested("/api/pull"));
    EXPECT_TRUE(place.stored.empty());
}

TEST(SetupConciergeAgentTest, TheIntelRoadPinsOnlyThroughTheBrainAndWaitsForIt)
{
    ConciergePlace place;
    place.appleSilicon = false;
    place.brainRuns = false;
    std::vector<std::string> lines;
    // The sink refers to the vector declared before it, so the vector outlives the capture;
    // messages below info are dropped.
    base::KIVLog::SinkScope capture([&](base::LogLevel level, std::string_view, std::string_view message) {
        if (level >= base::LogLevel::info)
            lines.emplace_back(message);
    });

    place.run();
    // A brain that is not running does not hold up the setup: it completes and leaves the pin
    // waiting.
    EXPECT_EQ(place.agent.state().stage, Stage::complete);
    EXPECT_EQ(place.agent.chosenModelID(), "kiv:setup-brain");
    EXPECT_EQ(place.stored, std::vector<std::string> { "kiv:setup-brain" });
    EXPECT_EQ(place.mirrored, std::vector<std::string> { "kiv:setup-brain" });
    EXPECT_FALSE(place.requested("/api/pull"));
    EXPECT_TRUE(place.pins.empty()) << "no brain, no pin yet";

    place.brainRuns = true;
    place.agent.brainArrived();
    // The second call finds nothing waiting. The pin was refused the first time, yet it is not
    // tried again.
    place.agent.brainArrived();
    EXPECT_EQ(place.pins, std::vector<std::string> { "kiv:setup-brain" }) << "the waiting pin is made once";
    // The refusal from the pin port ends up in the log line, after the model's name.
    EXPECT_NE(std::ranges::find(lines, "[Concierge] foreground agents not pinned to kiv:setup-brain: the registry is locked"), lines.end());
}

TEST(SetupConciergeAgentTest, TheSetupModelGreetsAndAnswersOnlyWhenItIsThere)
{
    ConciergePlace place;
    // The place's own agent was given no setup brain, so it makes no greeting and answers no
    // question.
    EXPECT_FALSE(place.agent.hasBundledBrain());
    place.agent.generateWelcomeMessage();
    EXPECT_FALSE(place.agent.welcomeMessage());
    EXPECT_FALSE(place.agent.askBundledBrain("What is Ollama?"));

    test::FakeSetupRuntime fakes(place.home.path());
    // The raw output carries a role line in front and an end marker behind; the greeting expected
    // below has neither.
    fakes.installCompletion("model\nWelcome to Kiv! Ask me anything while I set things up.<end_of_turn>");
    SetupModelRuntime runtime(fakes.bin);
    SetupBrain brain({ .modelDirectory = place.home.path() + "/Kiv/setup-brain", .runtime = &runtime }, SetupModelManifest::published());
    std::filesystem::create_directories(place.home.path() + "/Kiv/setup-brain");
    { std::ofstream(brain.modelDestination()); }
    // Stretches the empty file to the published size without writing contents, which is enough for
    // the brain to answer from it here.
    std::filesystem::resize_file(brain.modelDestination(), SetupModelManifest::kPublishedSize);
    // A second agent with a setup brain but no brain port and no change callback; it borrows the
    // place's installer and endpoints, so the place must outlive it.
    SetupConciergeAgent agent({ .installer = place.installer, .endpoints = place.endpoints, .machine = place.machine,
        .isAppleSilicon = [] { return true; }, .storePreferredModel = [](const std::string&) { }, .mirrorLocalModel = [](const std::string&) { },
        .setupBrain = &brain });
    agent.generateWelcomeMessage();
    EXPECT_EQ(agent.welcomeMessage(), "Welcome to Kiv! Ask me anything while I set things up.");
    // The greeting is already there when the call returns, so nothing may still be marked as under
    // way.
    EXPECT_FALSE(agent.welcomeInFlight());
    auto arguments = fakes.completionArguments();
    ASSERT_EQ(arguments.size(), 11u);
    // The fourth argument is the complete prompt, with the default system text and the welcome
    // request put together by promptText.
    EXPECT_EQ(arguments[3], SetupBrain::promptText(SetupBrain::defaultSystemPrompt, SetupConciergeAgent::kWelcomePrompt));
    // The fake gives the same completion to any prompt, so the answer equals the greeting once it
    // has been cleaned in the same way.
    EXPECT_EQ(agent.askBundledBrain("What is Ollama?"), "Welcome to Kiv! Ask me anything while I set things up.");
}

} // namespace
} // namespace kiv::onboarding
