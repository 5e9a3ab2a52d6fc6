// The Zuraziru section and the guided Claude Code setup in the running
// desktop under Xvfb: fake coding tools (shell scripts that record their
// argv), a fake login shell that finds what the test names, and a fake
// terminal on PATH. The choices made on the page are what the brain's
// coding-agent engine starts.

#include "DesktopTestSupport.h"
#include "ShellProgram.h"

#include "../KivBrainTests/CodingAgents/FakeCodingAgent.h"

#include "KivBase/Files.h"
#include "KivBrain/CodingAgents/Programs/ZuraziruLauncher.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/MessageSendPath.h"
#include "KivSettings/SettingsPageModel.h"
#include "KivSettingsCore/ClaudeCodeInstaller.h"

#include <QColor>
#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kiv::desktop::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr std::string_view kOverridePrefix = "ai.qavo.kiv.zuraziru.binaryOverride.";

// The programs the desktop finds: claude (also the login shell), two codex
// builds, a terminal, and what the login shell answers.
struct ZuraziruEnvironment {
    ZuraziruEnvironment()
        : shell("SHELL", claude.shell())
        , claudeBinary("KIV_CLAUDE_BIN", "")
        , genericBinary("KIV_ZURAZIRU_BIN", "")
        , path("PATH", bin.path() + ":" + base::environmentValue("PATH").value_or("/usr/bin:/bin"))
    {
        brain::test::FakeCodingAgent::writeExecutable(bin.file("x-terminal-emulator"),
            "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$(dirname \"$0\")/terminal.argv\"\n");
        // The in-process worker starts only when the selected tool is found at launch.
        claude.shellFinds("claude", claude.path());
        claude.shellFinds("node", claude.path());
        claude.scenario("echo OK.\n");
    }

    std::vector<std::string> terminalArgv() const
    {
        auto text = base::readFile(bin.file("terminal.argv")).value_or("");
        std::vector<std::string> argv;
        for (std::size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
            argv.push_back(text.substr(start, end - start));
        return argv;
    }

    // The fake login shell reads its answers from the claude fake's folder.
    void shellFinds(const std::string& name, const std::string& where) { claude.shellFinds(name, where); }
    void shellForgets(const std::string& name) { std::filesystem::remove(claude.folder() + "/found." + name); }

    brain::test::FakeCodingAgent claude;
    brain::test::FakeCodingAgent codex;
    brain::test::FakeCodingAgent otherCodex;
    kiv::test::TempDir bin;
    kiv::test::ScopedEnv shell;
    kiv::test::ScopedEnv claudeBinary;
    kiv::test::ScopedEnv genericBinary;
    kiv::test::ScopedEnv path;
};

class ZuraziruSettingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_environment = std::make_unique<ZuraziruEnvironment>();
        s_program = std::make_unique<ShellProgram>();
        auto& program = *s_program;
        program.ollama.reply("GET", "/api/tags",
            { 200, { { "Content-Type", "application/json" } }, nlohmann::json { { "models", { { { "name", kTestChatModel } } } } }.dump() });
        program.ollama.reply("POST", "/api/chat", { 200, { { "Content-Type", "application/json" } }, ollamaChatLine("Local hello.", true).dump() });
        ASSERT_TRUE(waitFor([&] { return program.app->shell().parts().appHost.activeAppID().has_value(); }));
        program.clock.advance(DesktopAppHost::kBootGuardHold + std::chrono::seconds(1));
        ASSERT_TRUE(program.passSplash());
        ASSERT_TRUE(waitFor([&] { return program.app->brainHost().brain() != nullptr; }));
        program.app->brainHost().brain()->setActiveLocalModel(std::string(kTestChatModel));
    }
    static void TearDownTestSuite()
    {
        s_program.reset();
        s_environment.reset();
    }

    static ShellProgram& program() { return *s_program; }
    static ZuraziruEnvironment& environment() { return *s_environment; }
    static defaults::UserDefaults& settings() { return program().app->core().settings; }
    static QQuickItem* item(const std::string& name) { return program().item(name.c_str()); }

    // Layouts place their items at the window's next polish, and a section
    // that opens moves what is below it, so the click waits until the item
    // stands still and lands where it is drawn.
    static void click(QQuickItem* target)
    {
        ASSERT_TRUE(waitUntilPlaced(program().mainWindow(), target));
        auto centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
        QTest::mousePress(program().mainWindow(), Qt::LeftButton, {}, centre);
        QTest::mouseRelease(program().mainWindow(), Qt::LeftButton, {}, centre);
    }

    // Opens the Settings app on the Zuraziru section.
    static void openSection()
    {
        program().app->shell().parts().appHost.activate("kiv.settings");
        QQuickItem* view = nullptr;
        ASSERT_TRUE(waitFor([&] { return (view = item("kiv.settings.view")) != nullptr; }));
        auto* model = qobject_cast<settings::SettingsPageModel*>(view->property("model").value<QObject*>());
        ASSERT_TRUE(model);
        model->setQuery("zuraziru");
        if (!item("kiv.settings.zuraziru.bolt")) {
            ASSERT_TRUE(waitFor([] { return item("kiv.settings.section.zuraziru.header") != nullptr; }));
            click(item("kiv.settings.section.zuraziru.header"));
        }
        ASSERT_TRUE(waitFor([] { return item("kiv.settings.zuraziru.bolt") && item("kiv.settings.section.zuraziru")->property("settled").toBool(); }));
        program().mainWindow()->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(program().mainWindow(), kActiveLimitMs));
    }

    static std::string row(const std::string& agent, const std::string& part) { return "kiv.settings.zuraziru.row." + agent + "." + part; }
    static QString detail(const std::string& agent) { return item(row(agent, "detail"))->property("text").toString(); }
    static QColor dot(const std::string& agent) { return item(row(agent, "dot"))->property("color").value<QColor>(); }

    // The topmost shown item under `point` of the scene that takes a left press.
    static QQuickItem* pressedAt(QQuickItem* at, QPointF point)
    {
        if (!at->isVisible())
            return nullptr;
        auto children = at->childItems();
        std::stable_sort(children.begin(), children.end(), [](auto* a, auto* b) { return a->z() < b->z(); });
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            if (auto* found = pressedAt(*child, point))
                return found;
        const bool under = at->contains(at->mapFromScene(point));
        return under && (at->acceptedMouseButtons() & Qt::LeftButton) ? at : nullptr;
    }
    static std::string describe(QQuickItem* at)
    {
        return at ? at->objectName().toStdString() + " (" + at->metaObject()->className() + ")" : "nothing";
    }

    // Replaces the path field's text by typing, as the user does.
    static void typePath(const std::string& agent, const QString& text)
    {
        auto* field = item(row(agent, "path"));
        auto* window = program().mainWindow();
        window->requestActivate();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, kActiveLimitMs));
        ASSERT_NO_FATAL_FAILURE(click(field));
        if (!waitFor([&] { return field->hasActiveFocus(); })) {
            const auto centre = field->mapToScene(QPointF(field->width() / 2, field->height() / 2));
            QDir().mkpath("screenshots");
            window->grabWindow().save("screenshots/zuraziru-focus-missed.png");
            FAIL() << "the click at " << centre.y() << " of a window " << window->height() << " high did not reach the field: the press lands on "
                   << describe(pressedAt(window->contentItem(), centre)) << ", the focus is on " << describe(window->activeFocusItem())
                   << ", the window is " << (window->isActive() ? "active" : "not active");
        }
        QTest::keyClick(program().mainWindow(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(program().mainWindow(), Qt::Key_Backspace);
        for (auto character : text)
            QTest::sendKeyEvent(QTest::Click, program().mainWindow(), Qt::Key_unknown, character, {});
    }

    // Sends one chat turn from the workbench; passes once a reply holding
    // `answer` is in the transcript, else says what the transcript ends with.
    static ::testing::AssertionResult chatTurn(const std::string& text, const std::string& answer)
    {
        auto session = program().app->windows().chatSession();
        const auto before = session->messages().size();
        program().app->windows().sendPath()->handleSend(text, {});
        const bool answered = waitFor([&] {
            const auto& messages = session->messages();
            return std::any_of(messages.begin() + std::min(before, messages.size()), messages.end(),
                [&](const auto& message) { return message.content != text && message.content.find(answer) != std::string::npos; });
        });
        if (answered)
            return ::testing::AssertionSuccess();
        const auto& messages = session->messages();
        return ::testing::AssertionFailure() << "no reply holds \"" << answer << "\" to \"" << text << "\"; the transcript ends with \""
                                             << (messages.empty() ? std::string() : messages.back().content) << "\", streaming "
                                             << session->isStreaming() << ", error \"" << session->errorMessage().value_or("") << "\"";
    }

    // A claude of its own path, which this run has not yet seen connected.
    static std::string claudeAt(const std::string& folder)
    {
        std::filesystem::create_directories(folder);
        auto path = folder + "/claude";
        brain::test::FakeCodingAgent::writeExecutable(path, "#!/bin/sh\nexec '" + environment().claude.path() + "' \"$@\"\n");
        return path;
    }

    static QObject* setup()
    {
        auto* view = item("kiv.settings.claudeSetup");
        return view ? view->property("setup").value<QObject*>() : nullptr;
    }
    static QString phase() { return setup() ? setup()->property("phase").toString() : "(closed)"; }
    static QString status()
    {
        auto* line = item("kiv.settings.claudeSetup.status");
        return line ? line->property("text").toString() : "(closed)";
    }
    static bool sheetOpen() { return item("kiv.settings.claudeSetup") != nullptr; }

    static QObject* sheet()
    {
        for (QObject* at = item("kiv.settings.zuraziru.setup"); at; at = at->parent())
            if (auto* found = at->findChild<QObject*>(QStringLiteral("kiv.settings.zuraziru.sheet")))
                return found;
        return nullptr;
    }

    // The click opens the sheet before it returns, and a tool already
    // connected can complete and close it again at the next event, so the
    // showing is counted rather than looked for. A click that showed nothing
    // is clicked again, as a person would.
    static void openSheet()
    {
        auto* shown = sheet();
        ASSERT_TRUE(shown);
        QSignalSpy showing(shown, SIGNAL(aboutToShow()));
        for (int attempt = 0; attempt < 3 && showing.isEmpty(); ++attempt) {
            ASSERT_NO_FATAL_FAILURE(click(item("kiv.settings.zuraziru.setup")));
            ASSERT_TRUE(waitForFrame(program().mainWindow()));
        }
        ASSERT_EQ(showing.count(), 1) << "visible " << shown->property("visible").toBool();
    }
    static void closeSheet()
    {
        QTest::keyClick(program().mainWindow(), Qt::Key_Escape);
        ASSERT_TRUE(waitFor([] { return !sheetOpen(); }));
    }

    static std::unique_ptr<ZuraziruEnvironment> s_environment;
    static std::unique_ptr<ShellProgram> s_program;
};

std::unique_ptr<ZuraziruEnvironment> ZuraziruSettingsTest::s_environment;
std::unique_ptr<ShellProgram> ZuraziruSettingsTest::s_program;

TEST_F(ZuraziruSettingsTest, ThePickedAgentAtThePathTypedIsWhatTheEngineStartsAndBoltDecidesWhereATurnGoes)
{
    ASSERT_NO_FATAL_FAILURE(openSection());
    // Nothing anywhere for Gemini: the orange dot and the install hint;
    // claude is found through the login shell.
    ASSERT_TRUE(waitFor([] { return detail("claudeCode") == QString::fromStdString(environment().claude.path()); })) << detail("claudeCode").toStdString();
    EXPECT_EQ(dot("claudeCode"), QColor("#34c759"));
    EXPECT_EQ(detail("geminiCli"), "by Google · npm i -g @google/gemini-cli");
    EXPECT_EQ(dot("geminiCli"), QColor::fromRgbF(1, 0.584f, 0, 0.55f));
    EXPECT_EQ(item(row("codex", "path"))->property("hint").toString(), "Path to `codex` (auto if blank)");

    item("kiv.settings.zuraziru.defaultAgent")->forceActiveFocus();
    QTest::keyClick(program().mainWindow(), Qt::Key_Down);
    EXPECT_EQ(settings().stringForKey(brain::zuraziruDefaultAgentKey), "codex");

    const auto codexKey = std::string(kOverridePrefix) + "codex";
    ASSERT_NO_FATAL_FAILURE(typePath("codex", QString::fromStdString("  " + environment().codex.path() + " ")));
    program().clock.advance(std::chrono::milliseconds(299));
    EXPECT_FALSE(settings().stringForKey(codexKey)) << "nothing is stored before the typing has rested 300 ms";
    program().clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(settings().stringForKey(codexKey), environment().codex.path());
    ASSERT_TRUE(waitFor([] { return detail("codex") == QString::fromStdString(environment().codex.path()); })) << detail("codex").toStdString();

    click(item("kiv.settings.zuraziru.bolt"));
    EXPECT_TRUE(settings().boolForKey("kiv.zuraziru.bolt"));
    environment().codex.scenario("echo 'hello from codex'\n");
    EXPECT_TRUE(chatTurn("Good morning, how are you today?", "hello from codex"));
    ASSERT_EQ(environment().codex.calls(), 1);
    EXPECT_EQ(environment().codex.argv(1).at(0), "exec");

    // A blank row removes the override, and the login shell decides.
    environment().shellFinds("codex", environment().otherCodex.path());
    environment().otherCodex.scenario("echo 'hello from the other codex'\n");
    ASSERT_NO_FATAL_FAILURE(typePath("codex", ""));
    program().clock.advance(std::chrono::milliseconds(300));
    EXPECT_FALSE(settings().stringForKey(codexKey));
    ASSERT_TRUE(waitFor([] { return detail("codex") == QString::fromStdString(environment().otherCodex.path()); })) << detail("codex").toStdString();
    EXPECT_TRUE(chatTurn("Tell me something nice about the weather.", "hello from the other codex"));
    EXPECT_EQ(environment().otherCodex.calls(), 1);

    click(item("kiv.settings.zuraziru.bolt"));
    EXPECT_FALSE(settings().boolForKey("kiv.zuraziru.bolt"));
    EXPECT_TRUE(chatTurn("And how was your evening yesterday?", "Local hello."));
    EXPECT_EQ(environment().codex.calls() + environment().otherCodex.calls(), 2);
    (void)settings().removeObject(std::string(brain::zuraziruDefaultAgentKey));
}

TEST_F(ZuraziruSettingsTest, AConnectedToolCompletesTheSheetOnceAndAReplyOfTokenAsksForTheSignIn)
{
    ASSERT_NO_FATAL_FAILURE(openSection());
    // The check's prompt is answered once the test has seen the sheet
    // checking, or once the test ends, so no check is left waiting.
    const auto gate = environment().claude.folder() + "/answer-check";
    std::filesystem::remove(gate);
    const auto answer = [gate] { brain::test::FakeCodingAgent::write(gate, ""); };
    const auto answered = qScopeGuard(answer);
    environment().claude.scenario("while [ ! -e '" + gate + "' ]; do sleep 0.05; done\necho OK.\n");
    const int before = environment().claude.calls();
    ASSERT_NO_FATAL_FAILURE(openSheet());
    ASSERT_TRUE(sheetOpen());
    EXPECT_EQ(status(), "Checking your system…");
    EXPECT_TRUE(item("kiv.settings.claudeSetup.spinner")->isVisible());
    QSignalSpy completed(item("kiv.settings.claudeSetup"), SIGNAL(complete()));
    answer();
    ASSERT_TRUE(waitFor([] { return !sheetOpen(); })) << "completion closes the sheet";
    EXPECT_EQ(completed.count(), 1);
    EXPECT_EQ(environment().claude.calls(), before + 1);
    EXPECT_THAT(environment().claude.argv(before + 1), ElementsAre("-p", "reply with: OK", "--output-format", "text"));

    // The same tool, opened again in this run, is taken as connected without another paid prompt.
    ASSERT_NO_FATAL_FAILURE(openSheet());
    ASSERT_TRUE(waitFor([] { return !sheetOpen(); }));
    EXPECT_EQ(environment().claude.calls(), before + 1);

    // A path with quotes and a backslash reaches the tool and the terminal as it is.
    kiv::test::TempDir odd;
    const auto awkward = claudeAt(odd.path() + "/it's \"odd\" \\ here");
    ASSERT_TRUE(settings().setString(std::string(kOverridePrefix) + "claudeCode", awkward));
    environment().claude.scenario("echo token\n");
    ASSERT_NO_FATAL_FAILURE(openSheet());
    ASSERT_TRUE(waitFor([] { return status() == "Installed. Sign in with your Claude subscription."; }));
    EXPECT_EQ(setup()->property("resolvedPath").toString().toStdString(), awkward);
    EXPECT_EQ(environment().claude.calls(), before + 2);
    EXPECT_FALSE(item("kiv.settings.claudeSetup.skip")->isVisible());
    // Beside the other tests' pictures in the working folder, not in the sources.
    QDir().mkpath(QStringLiteral("screenshots"));
    EXPECT_TRUE(program().mainWindow()->grabWindow().save(QStringLiteral("screenshots/zuraziru-setup-needs-login.png")));

    click(item("kiv.settings.claudeSetup.signIn"));
    EXPECT_EQ(phase(), "loggingIn");
    // The terminal writes what it was given once it has started.
    const std::vector<std::string> signIn { "-e", awkward, "setup-token" };
    EXPECT_TRUE(waitFor([&] { return environment().terminalArgv() == signIn; })) << ::testing::PrintToString(environment().terminalArgv());
    closeSheet();
    (void)settings().removeObject(std::string(kOverridePrefix) + "claudeCode");
}

TEST_F(ZuraziruSettingsTest, TheWatcherChecksTwentyFourTimesOneAtATimeAndAManualSignInEndsIt)
{
    ASSERT_NO_FATAL_FAILURE(openSection());
    kiv::test::TempDir folder;
    environment().shellFinds("claude", claudeAt(folder.path()));
    // Each call leaves a mark when it has answered.
    environment().claude.scenario("echo 'not yet'\n: > \"$dir/answered.$n\"\n");
    ASSERT_NO_FATAL_FAILURE(openSheet());
    ASSERT_TRUE(waitFor([] { return phase() == "needsLogin"; })) << phase().toStdString() << " / " << status().toStdString();
    auto checks = [] { return environment().claude.calls(); };
    auto lastAnswered = [&] { return std::filesystem::exists(environment().claude.folder() + "/answered." + std::to_string(checks())); };
    auto* model = setup();
    QMetaObject::invokeMethod(model, "beginLogin");
    QMetaObject::invokeMethod(model, "beginLogin");
    const int start = checks();
    // Time moves on only while the check due has not started and the one
    // before has answered, so a second watcher would show as checks beyond
    // the count, and a slow check does not let hours of the program's time go by.
    for (int check = 1; check <= settings::ClaudeCodeInstaller::kWatchChecks; ++check)
        ASSERT_TRUE(waitFor([&] {
            if (checks() >= start + check)
                return true;
            if (lastAnswered())
                program().clock.advance(settings::ClaudeCodeInstaller::kWatchInterval);
            return false;
        })) << "check " << check << ", calls " << checks() << " from " << start << ", phase " << phase().toStdString();
    for (int quiet = 0; quiet < 3; ++quiet) {
        program().clock.advance(settings::ClaudeCodeInstaller::kWatchInterval);
        QTest::qWait(100);
    }
    EXPECT_EQ(checks(), start + settings::ClaudeCodeInstaller::kWatchChecks) << "one watcher, and it gave up";
    EXPECT_EQ(model->property("phase").toString(), "loggingIn");
    EXPECT_TRUE(item("kiv.settings.claudeSetup.spinner")->isVisible());

    // A new watcher, then a manual check that passes: the watcher ends with it.
    QMetaObject::invokeMethod(model, "beginLogin");
    environment().claude.scenario("echo OK\n");
    click(item("kiv.settings.claudeSetup.checkNow"));
    ASSERT_TRUE(waitFor([] { return !sheetOpen(); }));
    const int afterSignIn = checks();
    for (int quiet = 0; quiet < 2; ++quiet) {
        program().clock.advance(settings::ClaudeCodeInstaller::kWatchInterval);
        QTest::qWait(100);
    }
    EXPECT_EQ(checks(), afterSignIn);
    environment().shellFinds("claude", environment().claude.path());
}

TEST_F(ZuraziruSettingsTest, AnInstallThatLeavesNoExecutableFailsWithTheOutputTailAndNoNpmSaysSo)
{
    ASSERT_NO_FATAL_FAILURE(openSection());
    environment().shellForgets("claude");
    ASSERT_NO_FATAL_FAILURE(openSheet());
    ASSERT_TRUE(waitFor([] { return status() == "Claude Code isn't installed yet."; }));
    EXPECT_EQ(item("kiv.settings.claudeSetup.installCommand")->property("text").toString(), "npm i -g @anthropic-ai/claude-code");
    click(item("kiv.settings.claudeSetup.install"));
    ASSERT_TRUE(waitFor([] { return phase() == "failed"; }));
    EXPECT_EQ(status(), "npm was not found. Install Node.js first.");

    kiv::test::TempDir npmFolder;
    const auto npm = npmFolder.file("npm");
    brain::test::FakeCodingAgent::writeExecutable(npm,
        "#!/bin/sh\nprintf '%s ' \"$@\" > '" + npmFolder.file("argv") + "'\necho 'added 1 package in 2s'\nexit 0\n");
    environment().shellFinds("npm", npm);
    // The failed install's button says what it does, and does it.
    EXPECT_EQ(item("kiv.settings.claudeSetup.retry")->property("text").toString(), "Install Again");
    click(item("kiv.settings.claudeSetup.retry"));
    ASSERT_TRUE(waitFor([] { return phase() == "failed" && status() != "npm was not found. Install Node.js first."; }));
    EXPECT_EQ(status(), "Install didn't complete. added 1 package in 2s\n");
    // One short retry of the registry, so no network is told within seconds.
    EXPECT_EQ(base::readFile(npmFolder.file("argv")).value_or(""),
        "i -g @anthropic-ai/claude-code --fetch-retries=1 --fetch-retry-mintimeout=2000 --fetch-retry-maxtimeout=5000 ");

    // npm with no network: the status says the install needs it and what to do, not npm's raw lines.
    brain::test::FakeCodingAgent::writeExecutable(npm,
        "#!/bin/sh\necho 'npm error code EAI_AGAIN' >&2\necho 'npm error syscall getaddrinfo' >&2\n"
        "echo 'npm error errno EAI_AGAIN' >&2\necho 'npm error request to https://registry.npmjs.org/@anthropic-ai%2fclaude-code failed, "
        "reason: getaddrinfo EAI_AGAIN registry.npmjs.org' >&2\nexit 1\n");
    click(item("kiv.settings.claudeSetup.retry"));
    ASSERT_TRUE(waitFor([] { return phase() == "failed" && status().startsWith("Install didn't complete: npm"); }));
    EXPECT_EQ(status(), "Install didn't complete: npm could not reach its registry (EAI_AGAIN). The install needs the network: connect to the "
                        "internet, then press Install again.");
    closeSheet();
    environment().shellFinds("claude", environment().claude.path());
}

} // namespace
} // namespace kiv::desktop::test
