// A link to the browser when the browser will not start: Kiv runs as root
// here, and Chromium, the machine's browser, refuses to run as root. The
// window says why nothing opened, where the link was clicked (the
// onboarding's terms, a chat reply's link), and nothing the browser printed
// reaches the terminal Kiv was started from.

#include "ShellProgram.h"
#include "TerminalCatch.h"
#include "XScreen.h"

#include "KivBrain/Brain.h"
#include "KivChat/ChatViewModel.h"
#include "KivDesktop/Hosts/BrainHost.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/MainWindows.h"
#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivTestSupport/OllamaStandIn.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kChatModel = "qwen2.5:7b";

// What a browser's printing or its refusal leaves on the terminal.
void expectQuietTerminal(const std::string& said)
{
    for (const auto* leaked : { "chromium", "no-sandbox", "unexpected operator" })
        EXPECT_EQ(said.find(leaked), std::string::npos) << leaked << " reached the terminal:\n" << said;
}

// The transcript's prose items, shown or not: a list's delegates are the
// list's items, not its children.
void proseItems(QQuickItem* at, std::vector<QQuickItem*>& found)
{
    if (at->objectName() == QStringLiteral("messageText"))
        found.push_back(at);
    for (auto* child : at->childItems())
        proseItems(child, found);
}

// What the transcript's prose items show, for a failure's message.
std::string proseShown(QQuickWindow* window)
{
    std::vector<QQuickItem*> items;
    proseItems(window->contentItem(), items);
    std::string shown;
    for (auto* item : items)
        shown += "\n  \"" + item->property("plainText").toString().toStdString() + "\"" + (item->isVisible() ? "" : " (hidden)");
    return shown;
}

// The transcript's shown prose item whose text is `shown`, or null.
QQuickItem* proseShowing(QQuickWindow* window, const QString& shown)
{
    std::vector<QQuickItem*> items;
    proseItems(window->contentItem(), items);
    for (auto* item : items)
        if (item->property("plainText").toString() == shown && item->isVisible() && item->width() > 0)
            return item;
    return nullptr;
}

TEST(BrowserRefusalDesktopTest, TheTermsOfServiceLinkAsRootSaysWhyNoBrowserOpenedAndLeavesTheTerminalAlone)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "browsers start for a user other than root; this holds the refusal root meets";
    ShellProgram program { ShellProgram::Onboarding::pending };
    // With a local model served the layer opens on the legal step.
    program.ollama.reply("GET", "/api/tags", { .body = R"({"models":[{"name":"qwen2.5:7b"}]})" });
    QQuickItem* legal = nullptr;
    ASSERT_TRUE(waitFor([&] {
        program.clock.advance(100ms);
        return (legal = program.item("kiv.onboarding.step.legal")) != nullptr;
    }));
    ASSERT_TRUE(waitFor([legal] { return legal->opacity() == 1; }));
    auto* terms = program.item("kiv.onboarding.legal.terms");
    ASSERT_NE(terms, nullptr);

    TerminalCatch terminal;
    clickOnX(program.mainWindow(), terms->findChild<QQuickItem*>("link"));
    const auto shot = xScreenShowing(program.mainWindow(), onXScreen(*program.mainWindow(), *legal),
        "The browser refused to start because Kiv runs as root");
    const auto said = terminal.release();
    keepXScreen(shot, "browser-refused-as-root");
    expectQuietTerminal(said);
}

TEST(BrowserRefusalDesktopTest, ALinkInAChatReplyAsRootSaysWhyNoBrowserOpenedInTheTranscript)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "browsers start for a user other than root; this holds the refusal root meets";
    ShellProgram program;
    program.ollama.reply("GET", "/api/tags", kiv::test::ollama::tags({ std::string(kChatModel) }));
    program.ollama.handle("POST", "/api/chat", [](const kiv::test::ReceivedRequest&) {
        return kiv::test::ollama::wholeStream(kChatModel, { "[The kiv guide]", "(https://example.com/kiv/guide)" });
    });
    auto& host = program.app->shell().parts().appHost;
    ASSERT_TRUE(waitFor([&] { return host.activeAppID().has_value(); }));
    program.clock.advance(DesktopAppHost::kBootGuardHold + 1s);
    ASSERT_TRUE(waitFor([&] { return !host.bootGuardActive(); }));
    ASSERT_TRUE(program.passSplash());
    ASSERT_TRUE(waitFor([&] { return program.app->brainHost().isRunning(); }));
    program.app->brainHost().brain()->setActiveLocalModel(std::string(kChatModel));
    auto* panel = program.app->workbench().panelWindow();
    QQuickItem* field = nullptr;
    ASSERT_TRUE(waitFor([&] { return panel && panel->isVisible() && (field = findItem(panel, "messageField")); }));

    // The person asks in the workbench with the X pointer and keyboard.
    clickOnX(panel, field);
    ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); })) << "the field did not take the keyboard";
    runXdotool({ "type", "--delay", "20", "Where is the guide?" });
    ASSERT_TRUE(waitFor([&] { return field->property("text").toString() == QStringLiteral("Where is the guide?"); }));
    runXdotool({ "key", "Return" });
    // The person clicks the link once the reply has finished: until then its
    // streaming mark stands under it, and the list moves when that goes.
    auto session = program.app->windows().chatSession();
    QPointer<QQuickItem> link;
    ASSERT_TRUE(waitFor([&] { return !session->isStreaming() && (link = proseShowing(panel, QStringLiteral("The kiv guide"))) != nullptr; }))
        << session->errorMessage().value_or("") << "; the transcript shows:" << proseShown(panel);
    auto* transcript = findItem(panel, "kiv.workbench.messageList");
    ASSERT_NE(transcript, nullptr);

    // What the browser's start prints is caught; the test's own reports
    // wait until the streams are given back.
    TerminalCatch terminal;
    clickOnX(panel, link);
    QQuickItem* notice = nullptr;
    const bool noticed = waitFor([&] { return (notice = findItem(panel, "linkNotice")) && notice->isVisible(); });
    const auto said = terminal.release();
    expectQuietTerminal(said);
    const auto linkPlace = [&]() -> std::string {
        if (!link)
            return "(the transcript built the link anew)";
        const auto at = link->mapRectToScene(QRectF(0, 0, link->width(), link->height()));
        return std::to_string(at.x()) + "," + std::to_string(at.y()) + " " + std::to_string(at.width()) + "x" + std::to_string(at.height());
    };
    ASSERT_TRUE(noticed) << "no notice under the transcript after the click on the link; the link's words stand at " << linkPlace()
                         << "; the terminal said:\n" << said;
    keepXScreen(xScreenShowing(panel, onXScreen(*panel, *transcript), "The browser refused to start because Kiv runs as root"),
        "transcript-link-refused-as-root");
}

} // namespace
} // namespace kiv::desktop::test
