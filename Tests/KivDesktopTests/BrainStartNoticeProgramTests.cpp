// The Kiv executable started as a person starts it while another program
// (Python's own web server) listens on the gateway's port: the window says
// that the brain did not start, names the port, the program holding it and
// what to do, and once that program ends the brain starts by itself and the
// notice goes. The window is read off the X screen by tesseract.

#include "ProgramOnX.h"

#include "KivBase/PortHolder.h"
#include "KivProcess/ChildProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace kiv::desktop::test::brainstart {
namespace {

bool readsAll(const std::string& read, const std::vector<std::string>& parts)
{
    return std::all_of(parts.begin(), parts.end(), [&](const std::string& part) { return lettersOf(read).contains(lettersOf(part)); });
}

TEST(BrainStartNoticeProgramTest, APortHeldByAnotherProgramIsNamedWithItsHolderAndTheFixAndTheBrainStartsOnceItIsFree)
{
    const auto port = freePort();
    auto spawned = process::ChildProcess::spawn({ .program = "python3",
        .arguments = { "-m", "http.server", std::to_string(port), "--bind", "127.0.0.1" },
        .pathSearch = process::PathSearch::Yes,
        .output = process::OutputMode::Null,
        .error = process::OutputMode::Null });
    ASSERT_TRUE(spawned) << spawned.error().message;
    std::optional<process::ChildProcess> holder(std::move(*spawned));
    ASSERT_TRUE(waitFor([&] { return base::tcpPortListened(port); })) << "python3 never listened on " << port;

    kiv::test::TempDir home;
    ProgramOnX program(home, { { "KIV_PORT", std::to_string(port) } });
    ASSERT_TRUE(waitFor([&] { return program.heard(kFirstFrameLine) || program.ended(); }, std::chrono::seconds(300))) << program.said();
    ASSERT_FALSE(program.ended()) << program.said();

    const std::vector<std::string> said { "did not start", "port " + std::to_string(port), "held by another program (python3, process "
        + std::to_string(holder->pid()) + ")", "quit it, or set KIV_PORT to a free port" };
    std::string read;
    auto shot = grabUntil([&](const QImage& screen) {
        read = readText(screen, drawnArea(screen));
        return readsAll(read, said) || program.ended();
    });
    keepXScreen(shot, "brain-start-notice-port-held");
    ASSERT_TRUE(readsAll(read, said)) << read << "\nthe program said:\n" << program.said();
    EXPECT_FALSE(program.heard(kOnlineLine));

    // The holder ends; the window's brain starts on the port it freed.
    holder.reset();
    ASSERT_TRUE(waitFor([&] { return program.heard(kOnlineLine) || program.ended(); }, std::chrono::seconds(300))) << program.said();
    ASSERT_TRUE(program.heard(kOnlineLine)) << program.said();
    shot = grabUntil([&](const QImage& screen) {
        read = readText(screen, drawnArea(screen));
        return !lettersOf(read).contains(lettersOf("did not start"));
    });
    keepXScreen(shot, "brain-start-notice-gone");
    EXPECT_FALSE(lettersOf(read).contains(lettersOf("did not start"))) << read;
    auto health = http::HttpClient().sendReadingRefusals({ .url = localURL(port, "/v1/health") });
    ASSERT_TRUE(health) << health.error().message;
    EXPECT_EQ(health->status, 200);
}

// A Kiv without a window serves the data folder; the desktop started on it
// says so in a window of its own, and ends once the person closes it.
TEST(BrainStartNoticeProgramTest, ADesktopRefusedByTheDataFolderLockSaysWhyInAWindowBeforeItEnds)
{
    kiv::test::TempDir home;
    ProgramOnX headless(home, { { "KIV_HEADLESS", "1" } });
    ASSERT_TRUE(waitFor([&] { return headless.heard(kOnlineLine) || headless.ended(); }, std::chrono::seconds(300))) << headless.said();
    ASSERT_FALSE(headless.ended()) << headless.said();

    ProgramOnX desktop(home);
    const std::vector<std::string> said { "Another Kiv (process " + std::to_string(headless.pid()) + ") is running on the data folder",
        "quit it before starting Kiv again" };
    std::string read;
    auto shot = grabUntil([&](const QImage& screen) {
        read = readText(screen, screen.rect());
        return readsAll(read, said) || desktop.ended();
    });
    keepXScreen(shot, "data-folder-held-window");
    ASSERT_FALSE(desktop.ended()) << "the desktop ended with no window; it said:\n" << desktop.said();
    ASSERT_TRUE(readsAll(read, said)) << read;

    std::optional<QRect> ok;
    grabUntil([&](const QImage& screen) { return bool(ok = wordOnScreen(screen, screen.rect(), "OK")) || desktop.ended(); });
    ASSERT_TRUE(ok) << "no OK button on the X screen";
    runXdotool({ "mousemove", "--sync", std::to_string(ok->center().x()), std::to_string(ok->center().y()), "click", "1" });
    ASSERT_TRUE(waitFor([&] { return desktop.ended(); }, std::chrono::seconds(120))) << desktop.said();
    auto run = desktop.finish();
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_EQ(run->status, process::ExitStatus::exited(1)) << desktop.said();
    EXPECT_FALSE(headless.ended()) << headless.said();
}

} // namespace
} // namespace kiv::desktop::test::brainstart
