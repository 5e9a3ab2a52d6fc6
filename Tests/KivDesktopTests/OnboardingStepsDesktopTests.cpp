// The onboarding's engine and model steps in the running desktop: the
// Ollama install step starting a fake `ollama` found on PATH, the model
// picker sized by the machine's memory and pulling from the fake server,
// the coding-agent step with the real Claude Code setup inside, and the
// microphone step asking a permission that answers when the test says.

#include "ShellProgram.h"

#include "../KivBrainTests/CodingAgents/FakeCodingAgent.h"

#include "KivAppKitQt/QtMainQueue.h"
#include "KivBase/Files.h"
#include "KivBase/Scheduler.h"
#include "KivDesktop/Onboarding/MediaPermission.h"
#include "KivDesktop/Onboarding/MicPermissionStepModel.h"
#include "KivDesktop/Onboarding/ModelPickerStepModel.h"
#include "KivDesktop/Onboarding/OllamaInstallStepModel.h"
#include "KivDesktop/Onboarding/OnboardingAssembly.h"
#include "KivDesktop/Onboarding/OnboardingCoordinator.h"
#include "KivDesktop/Onboarding/OnboardingStateModel.h"
#include "KivOnboarding/SetupConcierge.h"
#include "KivTestSupport/TempDir.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QColor>
#include <QDir>
#include <QFont>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;
using Step = OnboardingStateModel::Step;

struct AdjustableMachine final : onboarding::MachineInfo {
    std::atomic<int> ram { 16 };
    int ramGB() const override { return ram.load(); }
    int availableDiskGB() const override { return 500; }
    std::string architecture() const override { return "x86_64"; }
};

// Holds each request until the test answers it, then answers from a
// thread of its own, as the system does.
struct HeldPermission final : MediaPermission {
    void requestAudioAccess(std::function<void(bool granted)> answer) override
    {
        std::lock_guard lock(mutex);
        ++requests;
        pending.push_back(std::move(answer));
    }
    void answer(bool granted)
    {
        std::vector<std::function<void(bool)>> answers;
        {
            std::lock_guard lock(mutex);
            answers.swap(pending);
        }
        std::thread([&] {
            for (auto& each : answers)
                each(granted);
        }).join();
    }

    bool soundServerAnswers() const override { return serverAnswers; }
    void watchDevices(QObject&, std::function<void()> changed) override { devicesChanged = std::move(changed); }

    std::mutex mutex;
    int requests { 0 };
    std::vector<std::function<void(bool)>> pending;
    bool serverAnswers { true };
    std::function<void()> devicesChanged;
};

// The desktop on a first launch with onboarding pending: an Ollama server
// that answers once the `ollama` on PATH serves, listing `tags`, and whose
// pulls wait for `pullRest`.
class OnboardingStepsDesktop : public testing::Test {
protected:
    OnboardingStepsDesktop()
    {
        program.ollama.handle("GET", "/api/tags", [this](const kiv::test::ReceivedRequest&) {
            if ((!base::fileExists(serving) || daemonHeld) && !listing)
                return kiv::test::ScriptedReply { .status = 503 };
            std::lock_guard lock(tagsMutex);
            return kiv::test::ScriptedReply { .body = tags };
        });
        program.ollama.handle("POST", "/api/pull", [this](const kiv::test::ReceivedRequest&) {
            return kiv::test::ScriptedReply { .chunks = { { .bytes = R"({"status":"pulling manifest","completed":50,"total":200})" "\n" },
                                                  { .bytes = R"({"status":"success"})" "\n", .gate = pullRest } } };
        });
        EXPECT_TRUE(waitFor([this] {
            program.clock.advance(100ms);
            return program.item("kiv.onboarding") != nullptr;
        }));
        state = program.app->onboarding().coordinator().state();
    }
    ~OnboardingStepsDesktop() override { pullRest->open(); }

    void putOllamaOnPath()
    {
        ASSERT_TRUE(base::writeFileAtomically(bin.file("ollama"),
            "#!/bin/sh\n[ \"$1\" = serve ] || exit 2\necho $$ > '" + serving + ".tmp' && mv '" + serving + ".tmp' '" + serving + "'\nexec sleep 600\n",
            0755));
    }
    // A running server that lists `body`.
    void serveTags(std::string body)
    {
        std::lock_guard lock(tagsMutex);
        tags = std::move(body);
        listing = true;
    }
    QQuickItem* shown(const std::string& name)
    {
        QQuickItem* found = nullptr;
        EXPECT_TRUE(waitFor([&] { return (found = program.item(name.c_str())) != nullptr && found->isVisible(); })) << name;
        return found;
    }
    // The step's card once it has faded in, so what it shows is where it is drawn.
    QQuickItem* card(const std::string& step)
    {
        auto* found = shown("kiv.onboarding.step." + step);
        EXPECT_TRUE(found && waitFor([found] { return found->opacity() == 1; })) << step;
        return found;
    }
    void click(QQuickItem* target) { clickWhenPlaced(program.mainWindow(), target); }
    static void collectTexts(QQuickItem* root, const QString& name, QStringList& texts)
    {
        if (root->objectName() == name)
            texts.append(root->property("text").toString());
        for (auto* child : root->childItems())
            collectTexts(child, name, texts);
    }
    static QString textOf(QQuickItem* within, const char* name)
    {
        auto* item = within ? findItem(within, name) : nullptr;
        return item && item->isVisible() ? item->property("text").toString() : QString();
    }
    // From the concierge through the legal step to the install step.
    void configureManually()
    {
        ASSERT_EQ(state->currentStep(), Step::concierge);
        click(shown("kiv.onboarding.concierge.skip"));
        ASSERT_EQ(state->currentStep(), Step::legal);
        card("legal");
        for (const char* box : { "kiv.onboarding.legal.terms", "kiv.onboarding.legal.privacy" })
            click(shown(box)->findChild<QQuickItem*>("box"));
        click(shown("kiv.onboarding.legal.button"));
        ASSERT_EQ(state->currentStep(), Step::ollamaInstall);
    }
    // Runs the daemon's polls on the clock until the install step has
    // raised `ollamaReady`, and no further: its advance is due 1.5 s later.
    bool installUntilReady()
    {
        return waitFor([this] {
            if (state->ollamaReady())
                return true;
            program.clock.advance(500ms);
            return false;
        });
    }
    std::vector<nlohmann::json> pulls() const
    {
        std::vector<nlohmann::json> bodies;
        for (const auto& request : program.ollama.requests())
            if (request.method == "POST" && request.target == "/api/pull")
                bodies.push_back(nlohmann::json::parse(request.body, nullptr, false));
        return bodies;
    }
    bool saveScreenshot(const char* name)
    {
        QTest::qWait(300);
        QDir().mkpath("screenshots");
        return program.mainWindow()->grabWindow().save(QString("screenshots/") + name);
    }

    kiv::test::TempDir bin;
    // Only the test's folder: no ollama of this machine's may be found.
    kiv::test::ScopedEnv path { "PATH", bin.path() + ":/usr/bin:/bin" };
    std::string serving { bin.file("serving") };
    // While held, the started daemon does not answer yet, however fast it started.
    std::atomic<bool> daemonHeld { false };
    std::atomic<bool> listing { false };
    std::mutex tagsMutex;
    std::string tags { R"({"models":[]})" };
    std::shared_ptr<kiv::test::ChunkGate> pullRest { std::make_shared<kiv::test::ChunkGate>() };
    std::shared_ptr<AdjustableMachine> machine { std::make_shared<AdjustableMachine>() };
    std::shared_ptr<HeldPermission> permission { std::make_shared<HeldPermission>() };
    ShellProgram program { ShellProgram::Onboarding::pending, [this](DesktopOptions& options) {
                              options.machineInfo = machine;
                              options.mediaPermission = permission;
                          } };
    OnboardingStateModel* state { nullptr };
};

TEST_F(OnboardingStepsDesktop, ConfiguringManuallyInstallsOllamaPullsThePickedModelAndWaitsForItAtTheEnd)
{
    putOllamaOnPath();
    daemonHeld = true;
    configureManually();
    QSignalSpy steps(state, &OnboardingStateModel::stepChanged);

    // The install starts the ollama on PATH; while the daemon comes up the
    // bar is empty and dimmed.
    auto* install = card("ollamaInstall");
    EXPECT_EQ(textOf(install, "title"), "Setting up your local AI.");
    EXPECT_EQ(textOf(install, "subtitle"), "Kiv runs on Ollama — a free local engine. Kiv uses the one already running, and installs it for you only when none is found.");
    auto* bar = shown("kiv.onboarding.ollamaInstall.bar");
    ASSERT_TRUE(waitFor([&] { return textOf(install, "phaseLabel") == "Almost there…"; })) << textOf(install, "phaseLabel").toStdString();
    EXPECT_EQ(bar->opacity(), 0.5);
    EXPECT_EQ(findItem(bar, "fill")->width(), 0);
    EXPECT_EQ(program.item("kiv.onboarding.ollamaInstall.retry")->isVisible(), false);

    daemonHeld = false;
    ASSERT_TRUE(installUntilReady());
    EXPECT_TRUE(waitFor([&] { return textOf(install, "phaseLabel") == "Local AI is ready."; }));
    EXPECT_EQ(bar->opacity(), 1);
    EXPECT_EQ(findItem(bar, "fill")->width(), bar->width());
    program.clock.advance(OllamaInstallStepModel::kReadyPause - 1ms);
    EXPECT_EQ(state->currentStep(), Step::ollamaInstall);
    program.clock.advance(1ms);
    ASSERT_EQ(state->currentStep(), Step::modelPicker);
    EXPECT_EQ(steps.count(), 1);

    // 16 GB: the four that fit, the first chosen and badged.
    auto* picker = card("modelPicker");
    EXPECT_EQ(textOf(picker, "title"), "Pick your daily driver.");
    QStringList names;
    for (const char* id : { "qwen2.5:32b", "gemma4:26b", "mistral-small:24b", "qwen2.5:14b", "deepseek-r1:14b", "qwen2.5:7b", "qwen2.5:3b" })
        if (auto* option = program.item((std::string("kiv.onboarding.modelPicker.card.") + id).c_str()))
            names.append(textOf(option, "displayName"));
    EXPECT_EQ(names, (QStringList { "Qwen 2.5 (14B)", "DeepSeek R1 (14B)", "Qwen 2.5 (7B)", "Qwen 2.5 (3B)" }));
    auto* first = program.item("kiv.onboarding.modelPicker.card.qwen2.5:14b");
    EXPECT_TRUE(findItem(first, "badge")->isVisible());
    EXPECT_FALSE(findItem(program.item("kiv.onboarding.modelPicker.card.deepseek-r1:14b"), "badge")->isVisible());
    EXPECT_EQ(findItem(first, "radio")->property("border").value<QObject*>()->property("color").value<QColor>(), QColor("white"));
    auto* install14b = shown("kiv.onboarding.modelPicker.button");
    EXPECT_EQ(install14b->property("label").toString(), "Install Qwen 2.5 (14B) & continue");
    EXPECT_TRUE(saveScreenshot("onboarding-model-picker.png"));

    // Another card, then back: the label follows the choice.
    click(program.item("kiv.onboarding.modelPicker.card.deepseek-r1:14b"));
    EXPECT_EQ(install14b->property("label").toString(), "Install DeepSeek R1 (14B) & continue");
    EXPECT_TRUE(findItem(first, "badge")->isVisible()) << "the badge stays on the first card";
    click(first);
    EXPECT_EQ(install14b->property("label").toString(), "Install Qwen 2.5 (14B) & continue");

    click(install14b);
    EXPECT_EQ(state->currentStep(), Step::explainer);
    EXPECT_TRUE(state->modelInstalled());
    ASSERT_TRUE(waitFor([&] { return pulls().size() == 1; }));
    EXPECT_EQ(pulls()[0].value("name", ""), "qwen2.5:14b");
    auto& installer = program.app->onboarding().installer();
    ASSERT_TRUE(waitFor([&] { return installer.modelPhase().status == "pulling manifest"; }));

    for (const char* intro : { "explainer", "workbenchIntro", "dockIntro" }) {
        card(intro);
        click(shown(std::string("kiv.onboarding.") + intro + ".button"));
    }

    // The coding-agent step hosts the real Claude Code setup and can be left for later.
    ASSERT_EQ(state->currentStep(), Step::zuraziruSetup);
    auto* coding = card("zuraziruSetup");
    EXPECT_EQ(textOf(coding, "title"), "Power-up: Claude Code.");
    auto* setup = shown("kiv.onboarding.zuraziruSetup.setup");
    EXPECT_NE(setup->property("setup").value<QObject*>(), nullptr) << "the Settings' own setup, not a stand-in";
    EXPECT_FALSE(findItem(setup, "kiv.settings.claudeSetup.skip")->isVisible());
    // The card's subtitle is the introduction; the setup does not say it again.
    EXPECT_FALSE(findItem(setup, "kiv.settings.claudeSetup.heading")->isVisible());
    EXPECT_TRUE(saveScreenshot("onboarding-claude-code.png"));
    auto* later = shown("kiv.onboarding.zuraziruSetup.skip");
    EXPECT_EQ(later->property("text").toString(), "Skip — set up later");
    steps.clear();
    click(later);
    EXPECT_EQ(state->currentStep(), Step::straightUp);
    EXPECT_EQ(steps.count(), 1);
    card("straightUp");
    click(shown("kiv.onboarding.straightUp.button"));

    // The microphone: asked once, on after the answer.
    ASSERT_EQ(state->currentStep(), Step::micPermission);
    auto* mic = card("micPermission");
    EXPECT_EQ(textOf(mic, "title"), "One last thing.");
    auto* allow = shown("kiv.onboarding.micPermission.button");
    EXPECT_EQ(allow->property("label").toString(), "Use the microphone");
    EXPECT_TRUE(saveScreenshot("onboarding-microphone.png"));
    click(allow);
    EXPECT_EQ(allow->property("label").toString(), "Continuing…");
    EXPECT_FALSE(allow->property("isEnabled").toBool());
    click(allow);
    EXPECT_EQ(permission->requests, 1);
    EXPECT_EQ(state->currentStep(), Step::micPermission);
    steps.clear();
    permission->answer(true);
    ASSERT_TRUE(waitFor([&] { return state->currentStep() == Step::complete; }));
    QTest::qWait(50);
    EXPECT_EQ(steps.count(), 1);

    // The pull still runs: the layer waits behind "Finishing setup…".
    auto& coordinator = program.app->onboarding().coordinator();
    EXPECT_TRUE(coordinator.awaitingModelPull());
    auto* cover = shown("kiv.onboarding.finishing");
    EXPECT_TRUE(waitFor([cover] { return cover->opacity() == 1; }));
    QStringList coverTexts;
    for (auto* text : cover->findChildren<QQuickItem*>())
        if (text->property("text").isValid())
            coverTexts.append(text->property("text").toString());
    EXPECT_TRUE(coverTexts.contains("Finishing setup…")) << coverTexts.join("|").toStdString();
    EXPECT_EQ(coordinator.finishingDetail(), "Downloading qwen2.5:14b");
    EXPECT_TRUE(program.shell().showOnboarding());
    EXPECT_TRUE(program.seedMessages.empty());

    pullRest->open();
    ASSERT_TRUE(waitFor([this] { return !program.shell().showOnboarding(); }));
    ASSERT_TRUE(program.passSplash());
    ASSERT_TRUE(waitFor([this] { return !program.seedMessages.empty(); }));
    QTest::qWait(50);
    EXPECT_EQ(program.seedMessages.size(), 1u);
    EXPECT_EQ(pulls().size(), 1u);
}

TEST_F(OnboardingStepsDesktop, AFailedInstallShowsItsMessageAndARetryThatSucceedsMovesOnOnce)
{
    configureManually();
    auto* install = card("ollamaInstall");
    auto* failure = shown("kiv.onboarding.ollamaInstall.failure");
    EXPECT_EQ(failure->property("text").toString(), "Ollama is not installed on this system. Install it, then press Retry.");
    EXPECT_EQ(textOf(install, "phaseLabel"), "Something went wrong.");
    EXPECT_EQ(failure->property("font").value<QFont>().family(), "monospace");
    auto red = failure->property("color").value<QColor>();
    EXPECT_TRUE(red.red() == 255 && red.green() < 80 && std::abs(red.alphaF() - 0.8) < 0.01) << red.name(QColor::HexArgb).toStdString();
    EXPECT_EQ(shown("kiv.onboarding.ollamaInstall.bar")->opacity(), 0.5);
    EXPECT_TRUE(saveScreenshot("onboarding-ollama-failed.png"));

    // A retry that fails again shows the buttons again; one with an ollama
    // to start moves on by itself, once.
    QSignalSpy steps(state, &OnboardingStateModel::stepChanged);
    click(shown("kiv.onboarding.ollamaInstall.retry"));
    ASSERT_TRUE(waitFor([&] { return program.app->onboarding().installer().phase().phase == onboarding::OllamaInstaller::Phase::failed; }));
    putOllamaOnPath();
    click(shown("kiv.onboarding.ollamaInstall.retry"));
    ASSERT_TRUE(installUntilReady());
    EXPECT_TRUE(waitFor([&] { return textOf(install, "phaseLabel") == "Local AI is ready."; }));
    EXPECT_FALSE(program.item("kiv.onboarding.ollamaInstall.retry")->isVisible());
    program.clock.advance(OllamaInstallStepModel::kReadyPause);
    EXPECT_EQ(state->currentStep(), Step::modelPicker);
    program.clock.advance(OllamaInstallStepModel::kReadyPause * 2);
    EXPECT_EQ(steps.count(), 1);
}

TEST_F(OnboardingStepsDesktop, SkippingAFailedInstallLeavesOllamaNotReadyAndThePickerFollowsMemoryAndTheServersList)
{
    configureManually();
    card("ollamaInstall");
    click(shown("kiv.onboarding.ollamaInstall.skip"));
    ASSERT_EQ(state->currentStep(), Step::modelPicker);
    EXPECT_FALSE(state->ollamaReady());

    auto& coordinator = program.app->onboarding().coordinator();
    QObject owner;
    auto picker = [&](int ram) {
        machine->ram = ram;
        return qobject_cast<ModelPickerStepModel*>(coordinator.makeStep("modelPicker", &owner));
    };
    auto displayNames = [](ModelPickerStepModel* step) {
        QStringList names;
        for (const auto& option : step->options())
            names.append(option.toMap().value("displayName").toString());
        return names;
    };
    auto* large = picker(32);
    EXPECT_EQ(displayNames(large).size(), 7);
    EXPECT_EQ(large->selectedID(), "qwen2.5:32b");
    EXPECT_TRUE(large->options()[0].toMap().value("recommended").toBool());
    EXPECT_EQ(large->subtitle(), "We'll install Qwen 2.5 (32B) unless you pick something else. Every option runs free on your machine.");

    // Under 8 GB nothing fits: no card, no choice, and only "Skip for now" moves on.
    auto* small = picker(7);
    EXPECT_TRUE(small->options().isEmpty());
    EXPECT_EQ(small->selectedID(), "");
    EXPECT_EQ(small->footerLabel(), "Install  & continue");
    EXPECT_FALSE(small->primaryEnabled());
    small->primary();
    EXPECT_EQ(state->currentStep(), Step::modelPicker);
    EXPECT_FALSE(state->modelInstalled());
    QTest::qWait(300);
    EXPECT_TRUE(pulls().empty());
    QQuickItem* button = shown("kiv.onboarding.modelPicker.button");
    EXPECT_TRUE(button->property("isEnabled").toBool()) << "the step on screen was made for 16 GB";

    // The server's list: embedding models do not count, names are sorted,
    // and a chat model already there needs no pull.
    auto refreshed = [&](ModelPickerStepModel* step, std::string listed) {
        serveTags(std::move(listed));
        QSignalSpy changed(step, &ModelPickerStepModel::changed);
        step->appear();
        return waitFor([&] { return !changed.isEmpty(); });
    };
    auto* onlyEmbedding = picker(16);
    ASSERT_TRUE(refreshed(onlyEmbedding, R"({"models":[{"name":"nomic-embed-text:latest"}]})"));
    EXPECT_TRUE(onlyEmbedding->installed().isEmpty());
    EXPECT_EQ(onlyEmbedding->title(), "Pick your daily driver.");
    EXPECT_EQ(onlyEmbedding->footerLabel(), "Install Qwen 2.5 (14B) & continue");

    auto* three = picker(16);
    ASSERT_TRUE(refreshed(three, R"({"models":[{"name":"qwen2.5:latest"},{"name":"nomic-embed-text"},{"name":"qwen2.5:7b"},{"name":"llama3.2:3b"}]})"));
    EXPECT_EQ(three->installed(), (QStringList { "llama3.2:3b", "qwen2.5:7b", "qwen2.5:latest" }));
    EXPECT_EQ(three->title(), "You're set.");
    EXPECT_EQ(three->subtitle(), "Kiv found these models on your machine. You can always add more in the Models app.");
    EXPECT_EQ(three->footerLabel(), "Continue");
    auto* onScreen = card("modelPicker");
    ASSERT_TRUE(waitFor([&] { return textOf(onScreen, "title") == "You're set."; }));
    QStringList shownNames;
    collectTexts(onScreen, "installedName", shownNames);
    EXPECT_EQ(shownNames, three->installed());
    EXPECT_FALSE(program.item("kiv.onboarding.modelPicker.options")->isVisible());
    EXPECT_EQ(button->property("label").toString(), "Continue");
    EXPECT_TRUE(saveScreenshot("onboarding-model-picker-installed.png"));
    click(button);
    EXPECT_EQ(state->currentStep(), Step::explainer);
    EXPECT_TRUE(state->modelInstalled());
    QTest::qWait(300);
    EXPECT_TRUE(pulls().empty());
}

TEST_F(OnboardingStepsDesktop, ThePickersPullRowAndTheMicrophonesNotNow)
{
    putOllamaOnPath();
    configureManually();
    ASSERT_TRUE(installUntilReady());
    program.clock.advance(OllamaInstallStepModel::kReadyPause);
    ASSERT_EQ(state->currentStep(), Step::modelPicker);

    // A step model kept past its view: the pull row while the pull runs.
    auto& coordinator = program.app->onboarding().coordinator();
    QObject owner;
    auto* picker = qobject_cast<ModelPickerStepModel*>(coordinator.makeStep("modelPicker", &owner));
    ASSERT_NE(picker, nullptr);
    EXPECT_FALSE(picker->showsProgress());
    picker->select("qwen2.5:7b");
    picker->primary();
    EXPECT_EQ(state->currentStep(), Step::explainer);
    ASSERT_TRUE(waitFor([&] { return picker->showsProgress() && picker->progressStatus() == "Pulling Manifest"; }))
        << picker->progressStatus().toStdString();
    EXPECT_DOUBLE_EQ(picker->progressPercent(), 0.25);
    ASSERT_EQ(pulls().size(), 1u);
    EXPECT_EQ(pulls()[0].value("name", ""), "qwen2.5:7b");
    pullRest->open();
    ASSERT_TRUE(waitFor([&] { return !picker->showsProgress(); }));

    while (state->currentStep() != Step::micPermission)
        state->advance();
    card("micPermission");
    click(shown("kiv.onboarding.micPermission.notNow"));
    EXPECT_EQ(state->currentStep(), Step::complete);
    EXPECT_EQ(permission->requests, 0);
}

// A Claude Code the login shell finds and whose test prompt answers "OK.":
// installed and signed in. Made before the program, which reads the shell.
struct SignedInClaudeCode {
    SignedInClaudeCode()
    {
        claude.shellFinds("claude", claude.path());
        claude.scenario("echo OK.\n");
    }

    brain::test::FakeCodingAgent claude;
    kiv::test::ScopedEnv shell { "SHELL", claude.shell() };
    kiv::test::ScopedEnv claudeBinary { "KIV_CLAUDE_BIN", "" };
};

class SignedInOnboardingSteps : public SignedInClaudeCode, public OnboardingStepsDesktop { };

TEST_F(SignedInOnboardingSteps, ACodingToolAlreadySignedInMovesTheCodingAgentStepOnByItselfOnce)
{
    configureManually();
    card("ollamaInstall");
    click(shown("kiv.onboarding.ollamaInstall.skip"));
    while (state->currentStep() != Step::dockIntro)
        state->advance();
    QSignalSpy steps(state, &OnboardingStateModel::stepChanged);
    state->advance();
    ASSERT_TRUE(waitFor([&] { return state->currentStep() == Step::straightUp; }));
    QTest::qWait(300);
    EXPECT_EQ(steps.count(), 2) << "onto the step, and on from it once";
    EXPECT_GE(claude.calls(), 1) << "the embedded setup sent its test prompt";
}

// The onboarding at its microphone step, over a held permission answer.
struct MicStepFixture {
    MicStepFixture()
    {
        while (state.currentStep() != Step::micPermission)
            state.advance();
    }

    kiv::test::TempDir folder;
    defaults::UserDefaults settings { folder.file("settings.json") };
    ManualScheduler scheduler;
    OnboardingStateModel state { settings, false, scheduler };
    appkit::QtMainQueue mainQueue { *QCoreApplication::instance() };
    HeldPermission permission;
};

// No microphone here: the step says so instead of moving on in silence,
// and the next press moves on.
TEST(MicPermissionStepTest, WithoutAMicrophoneTheStepSaysSoAndTheNextPressMovesOn)
{
    MicStepFixture fixture;
    auto& [folder, settings, scheduler, state, mainQueue, permission] = fixture;
    MicPermissionStepModel mic({ .state = state, .permission = permission, .mainQueue = mainQueue });

    mic.allow();
    EXPECT_TRUE(mic.waiting());
    permission.answer(false);
    ASSERT_TRUE(waitFor([&] { return !mic.notice().isEmpty(); }));
    EXPECT_EQ(mic.notice().toStdString(), MicPermissionStepModel::kNoMicrophoneNotice);
    EXPECT_EQ(state.currentStep(), Step::micPermission);
    EXPECT_EQ(mic.primaryLabel(), "Continue");
    EXPECT_FALSE(mic.waiting());
    mic.allow();
    EXPECT_EQ(state.currentStep(), Step::complete);
    EXPECT_EQ(permission.requests, 1);
}

// No sound server answering at all: the step names the server before any
// press, not a microphone the person could plug in, and asks nothing. What
// it says follows the devices as they come.
TEST(MicPermissionStepTest, WithoutASoundServerTheStepNamesTheServerUpFrontAndFollowsTheDevices)
{
    MicStepFixture fixture;
    auto& [folder, settings, scheduler, state, mainQueue, permission] = fixture;
    permission.serverAnswers = false;
    MicPermissionStepModel mic({ .state = state, .permission = permission, .mainQueue = mainQueue });
    EXPECT_EQ(mic.notice().toStdString(), MicPermissionStepModel::kNoSoundServerNotice);
    EXPECT_EQ(mic.primaryLabel(), "Continue");
    // The card promises nothing the missing server cannot keep.
    EXPECT_EQ(mic.subtitle(), "Voice waits for a sound server.");

    // The server starts: the step asks, and hears of no microphone.
    permission.serverAnswers = true;
    ASSERT_TRUE(permission.devicesChanged);
    permission.devicesChanged();
    EXPECT_TRUE(mic.notice().isEmpty());
    EXPECT_EQ(mic.subtitle(), "Vello hears you when you talk.");
    mic.allow();
    permission.answer(false);
    ASSERT_TRUE(waitFor([&] { return !mic.notice().isEmpty(); }));
    EXPECT_EQ(mic.notice().toStdString(), MicPermissionStepModel::kNoMicrophoneNotice);

    // A microphone comes: the step asks again, and a grant moves on.
    permission.devicesChanged();
    EXPECT_TRUE(mic.notice().isEmpty());
    EXPECT_EQ(mic.primaryLabel(), "Use the microphone");
    mic.allow();
    permission.answer(true);
    EXPECT_TRUE(waitFor([&] { return state.currentStep() == Step::complete; }));
    EXPECT_EQ(permission.requests, 2);
}

// With no sound server, the press moves on without asking.
TEST(MicPermissionStepTest, WithoutASoundServerThePressMovesOnWithoutAsking)
{
    MicStepFixture fixture;
    auto& [folder, settings, scheduler, state, mainQueue, permission] = fixture;
    permission.serverAnswers = false;
    MicPermissionStepModel mic({ .state = state, .permission = permission, .mainQueue = mainQueue });
    mic.allow();
    EXPECT_EQ(state.currentStep(), Step::complete);
    EXPECT_EQ(permission.requests, 0);
}

} // namespace
} // namespace kiv::desktop::test
