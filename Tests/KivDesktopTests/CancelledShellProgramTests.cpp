// The Kiv executable as a person starts it, its coding agent a stand-in
// that speaks to the program's kiv-forge endpoint through the reference MCP
// client: the person asks for it in the window, the agent asks to run a
// shell command and gives the call up after two seconds (the client then
// sends notifications/cancelled). The window's approval sheet, read off the
// X screen, says the agent cancelled it, and the command never runs.

#include "ProgramOnX.h"

#include "../KivBrainTests/CodingAgents/MCPAgentSession.h"

#include "KivUserDefaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <string>

namespace kiv::desktop::test {
namespace {

// The sheet's buttons are light on the dark window: this many light pixels
// in its part of the screen mean it is there.
constexpr int kButtonPixels = 4000;
constexpr std::size_t kKeptShots = 24;

struct SheetLook {
    int lightPixels { 0 };
    long long sum { 0 };
};

// How light `area` of `shot` is, and a sum of its pixels that changes with
// what it shows.
SheetLook sheetLook(const QImage& shot, const QRect& area)
{
    SheetLook look;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const int grey = qGray(shot.pixel(x, y));
            look.lightPixels += grey > 200;
            look.sum += grey * (1 + (x + y) % 7);
        }
    return look;
}

TEST(CancelledShellProgramTest, AShellCommandTheAgentGivesUpIsWithdrawnOnScreenAndNeverRuns)
{
    kiv::test::TempDir scratch;
    const std::string marker = scratch.path() + "/ran";
    brain::test::MCPAgentSession session(
        nlohmann::json::array({ { { "call", "execute_shell" }, { "arguments", { { "command", "touch " + marker } } }, { "abortAfterMs", 2000 } } }),
        KIV_NODE, KIV_MCP_CLIENT_DIR);
    kiv::test::TempDir home;
    // Every turn of the chat goes to the coding agent.
    (void)defaults::UserDefaults(home.path() + "/config/ai.qavo.Kiv/ai.qavo.Kiv.json").setBool("kiv.zuraziru.bolt", true);
    std::vector<std::pair<std::string, std::string>> extra;
    for (const auto& variable : session.environment())
        extra.push_back(variable);
    ProgramOnX program(home, extra);
    ASSERT_TRUE(program.shown()) << program.said();

    QImage screen;
    auto message = messageFieldOnX(screen);
    ASSERT_TRUE(message) << "no message field on the X screen; the program said:\n" << program.said();
    typeIntoMessageField(*message, "Please create the marker file with a shell command.");

    // The approval sheet comes over the upper middle of the window, asks,
    // and once the agent has given the call up says so for a few seconds.
    // The X screen is grabbed as fast as it comes, and each grab that shows
    // the sheet changed is kept, until the sheet has gone after the agent
    // gave the call up (a grab between two of its frames is not its end);
    // they are read afterwards, so no reading makes the test miss what the
    // sheet said.
    const QRect& window = message->window;
    const QRect sheet(window.x() + window.width() / 5, window.y() + window.height() / 8, window.width() * 3 / 5, window.height() * 7 / 25);
    std::deque<QImage> shown;
    bool sheetSeen = false;
    bool seenSinceGivenUp = false;
    long long lastLook = -1;
    waitFor([&] {
        const auto shot = grabXScreen();
        if (shot.isNull())
            return program.ended();
        const auto look = sheetLook(shot, sheet.intersected(shot.rect()));
        const bool onScreen = look.lightPixels > kButtonPixels;
        if (onScreen && look.sum != lastLook) {
            shown.push_back(shot);
            if (shown.size() > kKeptShots)
                shown.pop_front();
            lastLook = look.sum;
        }
        sheetSeen = sheetSeen || onScreen;
        seenSinceGivenUp = seenSinceGivenUp || (onScreen && session.linesPrinted() > 0);
        return (seenSinceGivenUp && !onScreen) || program.ended();
    }, std::chrono::seconds(300));
    ASSERT_TRUE(sheetSeen) << "no approval sheet came on the X screen; the program said:\n" << program.said();
    std::string read;
    const auto withdrawn = std::find_if(shown.rbegin(), shown.rend(), [&](const QImage& shot) {
        // An empty reading is tesseract giving up under the machine's load.
        read.clear();
        for (int tries = 0; tries < 3 && read.empty(); ++tries)
            read = readText(shot, sheet.intersected(shot.rect()));
        return lettersOf(read).contains(lettersOf("The agent cancelled this request, so it will not run"));
    });
    if (withdrawn == shown.rend())
        for (std::size_t at = 0; at < shown.size(); ++at)
            keepXScreen(shown[at], QString("shell-request-sheet-%1").arg(at));
    ASSERT_NE(withdrawn, shown.rend()) << "the sheet never said the agent cancelled the request (the " << shown.size()
                                       << " grabs of it are kept as screenshots/shell-request-sheet-N.png); its first reading: " << read;
    keepXScreen(*withdrawn, "shell-request-withdrawn-by-the-agent");
    EXPECT_TRUE(lettersOf(read).contains(lettersOf("The agent cancelled this request, so it will not run: touch"))) << read;

    ASSERT_TRUE(waitFor([&] { return session.outcomes().size() == 1 || program.ended(); }, std::chrono::seconds(300))) << session.clientErrors();
    const auto outcomes = session.outcomes();
    ASSERT_EQ(outcomes.size(), 1u) << session.clientErrors() << program.said();
    EXPECT_EQ(outcomes[0].value("aborted", false), true) << outcomes[0];
    auto run = program.finish();
    ASSERT_TRUE(run) << run.error().message;
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the command the agent gave up ran";
}

} // namespace
} // namespace kiv::desktop::test
