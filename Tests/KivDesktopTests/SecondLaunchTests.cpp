// A second start of Kiv on the same data folder while the first runs: the
// first shows its main window (a new one when its only window was closed),
// the second ends at once saying so, and the first goes on serving.

#include "KivProgramRun.h"
#include "ModuleToolsProgram.h"

#include "KivBase/DataLayout.h"
#include "KivDesktop/Program/KivDesktopApp.h"
#include "KivDesktop/Program/SingleInstance.h"
#include "KivHttp/HttpClient.h"

#include <QDir>

#include <future>

namespace kiv::desktop::test {
namespace {

// Tests both sides of the hand-over between two starts on one data folder. The first test keeps
// everything in one process: it closes the window of a running desktop, asks over the socket from
// a worker thread and looks for a visible main window. The second starts child processes with the
// same home and port, and judges them by their output, exit status and the health answer. Order
// matters there: the first program has to be online before the second starts, and it gets its
// SIGTERM last, after the health request.
bool mainWindowShown()
{
    return std::ranges::any_of(QGuiApplication::topLevelWindows(), [](QWindow* window) { return window->objectName() == "kiv.main" && window->isVisible(); });
}

TEST(SecondLaunchTest, AskingTheRunningDesktopToShowBringsBackItsClosedWindow)
{
    ShellProgram program;
    ASSERT_TRUE(settle(program));
    auto path = SingleInstance::socketPath(program.app->core().layout);
    auto* window = program.mainWindow();
    ASSERT_TRUE(window);
    window->close();
    // The closed window has to be gone before the request goes out; otherwise the later wait would
    // pass on the window that was open from the start.
    ASSERT_TRUE(waitFor([] { return !mainWindowShown(); }));

    // The asking side blocks on its socket, as a second process would.
    auto asked = std::async(std::launch::async, [path] { return SingleInstance::askRunningToShow(path); });
    // Polled with a zero timeout because get() would block this thread, on which the desktop being
    // asked was made.
    ASSERT_TRUE(waitFor([&] { return asked.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_TRUE(asked.get());
    ASSERT_TRUE(waitFor(mainWindowShown)) << "a main window is open again";
    ASSERT_TRUE(waitForFrame(program.mainWindow()));
    QDir().mkpath("screenshots");
    program.mainWindow()->grabWindow().save("screenshots/second-launch-window-back.png");

    // Nothing listens for a folder no desktop runs on.
    kiv::test::TempDir elsewhere;
    EXPECT_FALSE(SingleInstance::askRunningToShow(elsewhere.path() + "/run/desktop.sock"));
}

TEST(SecondLaunchTest, ASecondStartOfTheProgramHandsOverAndEndsWhileTheFirstServesOn)
{
    kiv::test::TempDir home;
    auto port = freePort();
    auto first = process::ChildProcess::spawn(programLaunch(home, port, {}));
    ASSERT_TRUE(first) << first.error().message;
    std::mutex mutex;
    std::string said;
    process::RunOptions collect;
    collect.timeout = std::chrono::seconds(300);
    // Runs while the exchange's thread is at work and the test's thread searches the same text in
    // `heard`, hence the mutex around `said`.
    collect.onOutputLine = [&](std::string_view line) {
        std::lock_guard lock(mutex);
        said.append(line).append("\n");
    };
    collect.onErrorLine = collect.onOutputLine;
    auto exchange = std::async(std::launch::async, [&] { return process::ProcessExchange(*first, collect).run(); });
    auto heard = [&](std::string_view part) {
        std::lock_guard lock(mutex);
        return said.find(part) != std::string::npos;
    };
    // Also stops when the first program ends early, so a failed start does not cost the full 300
    // seconds; the assertion after it tells the two outcomes apart.
    ASSERT_TRUE(waitFor([&] { return heard(kOnlineLine) || exchange.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        std::chrono::seconds(300)));
    ASSERT_TRUE(heard(kOnlineLine)) << said;

    auto second = process::run(programLaunch(home, port, {}), { .timeout = std::chrono::seconds(120) });
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(second->status, process::ExitStatus::exited(0)) << second->standardError;
    EXPECT_NE((second->standardOutput + second->standardError).find("Kiv is already running; its window is in front now."), std::string::npos)
        << second->standardOutput << second->standardError;
    // Both programs are given the same port, so such a complaint would mean the second went on to
    // open it instead of handing over.
    EXPECT_EQ(second->standardError.find("in use"), std::string::npos) << second->standardError;

    auto health = http::HttpClient().sendReadingRefusals({ .url = localURL(port, "/v1/health") });
    EXPECT_TRUE(health && health->status == 200) << "the first still serves";
    ::kill(first->pid(), SIGTERM);
    auto ended = exchange.get();
    ASSERT_TRUE(ended) << ended.error().message;
    // Asks for an ordinary exit with code 0, which a process killed by the signal itself would not
    // report.
    EXPECT_EQ(ended->status, process::ExitStatus::exited(0)) << said;
}

} // namespace
} // namespace kiv::desktop::test
