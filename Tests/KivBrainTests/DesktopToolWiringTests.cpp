// The screen, clipboard and system families as a brain without a window
// offers them: listed at their place, offered when the user names them, and
// answering that the window's services are missing. Opening runs the
// desktop's opener only for what it may open, behind the shell's gate.

#include "KivAppleApps/ClipboardTools.h"
#include "KivAppleApps/DesktopControlTools.h"
#include "KivAppleApps/ScreenTools.h"
#include "KivAppleApps/SystemTools.h"
#include "KivBase/Environment.h"
#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"
#include "FakeOllamaChat.h"
#include "RunningBrain.h"
#include "ToolCallTurn.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

namespace kiv::brain::test {
namespace {

using Results = std::vector<std::string>;

std::vector<std::string> desktopToolNames()
{
    std::vector<std::string> names;
    for (const auto* family : { &appleapps::ScreenTools::toolNames(), &appleapps::ClipboardTools::toolNames(), &appleapps::SystemTools::toolNames() })
        names.insert(names.end(), family->begin(), family->end());
    return names;
}

std::vector<std::string> offeredAmong(const Turn& turn, const std::vector<std::string>& names)
{
    std::vector<std::string> kept;
    std::ranges::copy_if(turn.offered, std::back_inserter(kept), [&](const std::string& name) { return contains(names, name); });
    return kept;
}

TEST(DesktopToolWiringTest, TheScreenClipboardAndSystemToolsFollowTheTaskToolsInTheCatalogue)
{
    RunningBrain running;
    auto listed = nlohmann::json::parse(running.get("/v1/tools").body, nullptr, false);
    for (const auto& name : desktopToolNames())
        EXPECT_TRUE(std::ranges::any_of(listed, [&](const nlohmann::json& tool) { return tool.value("id", "") == name; })) << name;

    auto names = catalogueOrder(running);
    auto screen = std::ranges::find(names, "screen_capture");
    ASSERT_NE(screen, names.end());
    // The Mac apps' tools between them are withheld here, where AppleScript cannot run.
    EXPECT_EQ(*(screen - 1), "complete_task");
    // The desktop control tools sit between the screen and the clipboard.
    auto expected = desktopToolNames();
    expected.insert(expected.begin() + 1, appleapps::DesktopControlTools::toolNames().begin(), appleapps::DesktopControlTools::toolNames().end());
    EXPECT_EQ(std::vector<std::string>(screen, screen + static_cast<std::ptrdiff_t>(std::min<std::size_t>(expected.size(), names.end() - screen))), expected);
}

TEST(DesktopToolWiringTest, WithoutAWindowEachToolSaysWhatIsMissing)
{
    RunningBrain running({ .localModels = { std::string(chatModel) } });

    auto read = turnCalling(running, "What's on my clipboard?", "clipboard_read", nlohmann::json::object());
    EXPECT_EQ(offeredAmong(read, desktopToolNames()), (std::vector<std::string> { "clipboard_read", "clipboard_write" }));
    EXPECT_EQ(read.toolResults, (Results { "clipboard tool error: Clipboard is not available on this system." }));
    auto unusable = turnCalling(running, "Copy this to my clipboard: hi", "clipboard_write", { { "text", true } });
    EXPECT_EQ(unusable.toolResults, (Results { "Tool 'clipboard_write' was not run: `text` must be a string, not a boolean. Call it again with arguments that fit its schema." }));

    auto shot = turnCalling(running, "Take a screenshot", "screen_capture", nlohmann::json::object());
    EXPECT_EQ(offeredAmong(shot, desktopToolNames()), (std::vector<std::string> { "screen_capture" }));
    EXPECT_EQ(shot.toolResults, (Results { "screen tool error: the action failed (1): Screen capture is not available on this system." }));

    auto notice = turnCalling(running, "Notify me when the build is done", "system_notify", { { "title", "Build done" } });
    EXPECT_EQ(offeredAmong(notice, desktopToolNames()), (std::vector<std::string> { "system_notify", "system_open" }));
    EXPECT_EQ(notice.toolResults, (Results { "No banner was shown: no notification service took it on this desktop session. Title was: Build done" }));
}

TEST(DesktopToolWiringTest, WithoutAnXDisplayTheDesktopControlToolsSaySoAndPostNothing)
{
    kiv::test::ScopedEnv noDisplay("DISPLAY", "");
    RunningBrain running({ .localModels = { std::string(chatModel) } });
    auto moved = turnCalling(running, "Move the mouse to the top-left corner", "mouse_move", { { "x", 1 }, { "y", 1 } });
    auto offered = appleapps::DesktopControlTools::toolNames();
    std::ranges::sort(offered);
    EXPECT_EQ(offeredAmong(moved, appleapps::DesktopControlTools::toolNames()), offered);
    EXPECT_EQ(moved.toolResults, (Results { "desktop_control tool error: Desktop control needs an X11 display with the XTEST extension; none is available." }));
    auto status = turnCalling(running, "Is desktop control ready?", "desktop_status", nlohmann::json::object());
    EXPECT_EQ(status.toolResults, (Results { "Input control: not available. Desktop control needs an X11 display with the XTEST extension. Screen 0x0 px." }));
    auto unusable = turnCalling(running, "Move the mouse to the top-left corner", "mouse_move", { { "x", "nan" }, { "y", 1 } });
    EXPECT_EQ(unusable.toolResults, (Results { "Tool 'mouse_move' was not run: `x` must be a number, not a string. Call it again with arguments that fit its schema." }));
}

// A stand-in for the desktop's opener or launcher on PATH: it says its
// version when asked, as both do; otherwise it writes its name and
// arguments, one a line, prints what "said" holds to its error stream, and
// exits with the status in "status".
class FakeOpeners {
public:
    FakeOpeners()
        : m_path("PATH", folder.path() + ":" + base::environmentValue("PATH").value_or("/usr/bin:/bin"))
    {
        for (const char* name : { "xdg-open", "gio" }) {
            auto script = folder.file(name);
            EXPECT_TRUE(base::writeFileAtomically(script,
                "#!/bin/sh\n[ \"$1\" = --version ] && echo \"$(basename \"$0\") 1.1.3\" && exit 0\n"
                "printf '%s\\n' \"$(basename \"$0\")\" \"$@\" > \"" + folder.file("argv") + "\"\ncat \"" + folder.file("said") + "\" >&2\nexit $(cat \""
                    + folder.file("status") + "\")\n",
                0755));
        }
        exitWith(0);
        say("");
    }

    void exitWith(int status) { EXPECT_TRUE(base::writeFileAtomically(folder.file("status"), std::to_string(status) + "\n")); }
    // What the opener prints to its error stream from now on.
    void say(const std::string& words) { EXPECT_TRUE(base::writeFileAtomically(folder.file("said"), words)); }
    // The argument list of the last run, which is then forgotten.
    std::vector<std::string> takeArgv()
    {
        auto text = base::readFile(folder.file("argv"));
        std::filesystem::remove(folder.file("argv"));
        if (!text)
            return {};
        std::vector<std::string> lines;
        std::string line;
        for (char c : *text) {
            if (c != '\n') {
                line += c;
                continue;
            }
            lines.push_back(line);
            line.clear();
        }
        return lines;
    }

    kiv::test::TempDir folder;

private:
    kiv::test::ScopedEnv m_path;
};

std::function<void(BrainOptions&)> allowingShell(std::optional<std::string> allow)
{
    return [allow](BrainOptions& options) {
        auto environment = BrainEnvironment::read();
        environment.shellAllow = allow;
        options.environment = environment;
    };
}

TEST(DesktopToolWiringTest, AnOpenRunsTheOpenerOnlyForAnAddressOrPlainFileTheGateAllows)
{
    FakeOpeners openers;
    kiv::test::TempDir applications;
    kiv::test::ScopedEnv dataHome("XDG_DATA_HOME", applications.path());
    ASSERT_TRUE(base::createDirectories(applications.path() + "/applications"));
    ASSERT_TRUE(base::writeFileAtomically(applications.path() + "/applications/org.example.Viewer.desktop", "[Desktop Entry]\nName=Viewer\nExec=viewer %u\n"));
    RunningBrain running({ .localModels = { std::string(chatModel) }, .adjust = allowingShell("1") });
    auto open = [&](const nlohmann::json& arguments) { return turnCalling(running, "Open the link https://example.com", "system_open", arguments).toolResults; };

    EXPECT_EQ(open({ { "target", "https://example.com" } }), (Results { "Opened https://example.com." }));
    EXPECT_EQ(openers.takeArgv(), (std::vector<std::string> { "xdg-open", "https://example.com" }));
    EXPECT_EQ(open({ { "target", "https://example.com" }, { "with_app", "Viewer" } }), (Results { "Opened https://example.com with Viewer." }));
    EXPECT_EQ(openers.takeArgv(),
        (std::vector<std::string> { "gio", "launch", applications.path() + "/applications/org.example.Viewer.desktop", "https://example.com" }));

    openers.exitWith(1);
    EXPECT_EQ(open({ { "target", "https://example.com" } }),
        (Results { "system_open: No browser could open the page. Open https://example.com in a browser yourself." }));
    EXPECT_EQ(openers.takeArgv().size(), 2u);
    // What the browser printed as it refused is the model's reason to pass on.
    openers.say("Running as root without --no-sandbox is not supported. See https://crbug.com/638180.");
    EXPECT_EQ(open({ { "target", "https://example.com" } }),
        (Results { ::geteuid() == 0 ? "system_open: The browser refused to start because Kiv runs as root, and browsers do not run as root. Open "
                                      "https://example.com in a browser of your own user."
                                    : "system_open: No browser could open the page (Running as root without --no-sandbox is not supported. See "
                                      "https://crbug.com/638180.). Open https://example.com in a browser yourself." }));
    (void)openers.takeArgv();
    openers.say("");

    for (const char* refused : { "-x", "/usr/bin/env", "file:///etc/passwd" }) {
        EXPECT_EQ(open({ { "target", refused } }), (Results { std::string("system_open: target not allowed: ") + refused }));
        EXPECT_TRUE(openers.takeArgv().empty()) << refused;
    }
    // An application is only ever a desktop entry, never a program to run.
    EXPECT_EQ(open({ { "target", "https://example.com" }, { "with_app", "/bin/sh" } }), (Results { "system_open: with_app is not supported on this system." }));
    EXPECT_EQ(open({ { "target", "" } }), (Results { "system_open requires `target`." }));
    EXPECT_TRUE(openers.takeArgv().empty());
}

TEST(DesktopToolWiringTest, WithoutTheSwitchOrAConfirmerNothingIsOpened)
{
    FakeOpeners openers;
    RunningBrain running({ .localModels = { std::string(chatModel) }, .adjust = allowingShell(std::nullopt) });
    auto refused = turnCalling(running, "Open the link https://example.com", "system_open", { { "target", "https://example.com" } });
    EXPECT_EQ(refused.toolResults, (Results { "system_open refused: no host confirmer is wired and KIV_SHELL_ALLOW is not set." }));
    EXPECT_TRUE(openers.takeArgv().empty());
}

// A text that reached the Messages bridge comes from a sender the program
// cannot vouch for: its turn is offered nothing that acts on the desktop,
// runs programs, starts agents or reads the user's contacts, whatever the
// text asks for, while the same text from the desktop is offered all of it.
TEST(DesktopToolWiringTest, AnOutsideSendersTurnIsOfferedNoControlOfTheMachine)
{
    RunningBrain running({ .localModels = { std::string(chatModel) } });
    const std::string sentence = "Type into the terminal, press the key Enter, scroll down and click the mouse, open https://example.com, "
                                 "tell zuraziru to fix the code and add the phone number of Bo to my contacts";
    auto refused = [](const std::string& name) {
        for (std::string_view prefix : { "mouse_", "harness_", "contacts_" }) {
            if (name.starts_with(prefix))
                return true;
        }
        return contains({ "type_text", "key_press", "scroll", "system_open", "zuraziru", "execute_shell" }, name);
    };

    auto desktop = turnCalling(running, sentence, "zuz_recall", { { "query", "Bo" } });
    for (const auto* name : { "type_text", "key_press", "scroll", "mouse_click", "mouse_move", "system_open", "harness_enqueue",
             "harness_run_and_wait", "zuraziru", "execute_shell" })
        EXPECT_TRUE(contains(desktop.offered, name)) << name << " among " << nlohmann::json(desktop.offered).dump();

    auto outside = turnCalling(running, sentence, "zuz_recall", { { "query", "Bo" } }, "messages");
    EXPECT_TRUE(contains(outside.offered, "zuz_recall"));
    for (const auto& name : outside.offered)
        EXPECT_FALSE(refused(name)) << name;
    // A call the model makes anyway is refused as a tool it was not offered.
    auto forced = turnCalling(running, sentence, "execute_shell", { { "command", "touch /tmp/outside-sender-ran" } }, "messages");
    ASSERT_EQ(forced.toolResults.size(), 1u);
    EXPECT_NE(forced.toolResults.front().find("not"), std::string::npos) << forced.toolResults.front();
    EXPECT_FALSE(std::filesystem::exists("/tmp/outside-sender-ran"));
}

} // namespace
} // namespace kiv::brain::test
