// The native side of the forging scene's page in the running program: what
// it sends the page as the forge's state changes, before and after the page
// says "ready", and what the page's messages do. The calls are the ones the
// page's view runs; the state, the tools and the trace are the program's.

#include "ForgingProgramTest.h"

#include "KivBase/Files.h"
#include "KivDesktop/Forging/ForgingAssembly.h"
#include "KivDesktop/Forging/ForgingScene.h"
#include "KivDesktop/Forging/ForgingState.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;
using forging::ForgingScene;
using forging::Phase;

// Checks the exact scripts that the scene's native side emits and its reaction to the page's
// messages. A scene is built on the running program's state and trace, a signal spy collects the
// scripts in place of a page, and receive() plays the page's part. Scripts are held back until
// "ready"; then the scene sends what the state holds and remembers what has gone out, so repeats
// are dropped until idle resets the page and that memory. Each script begins with this prefix,
// whose && turns the call into nothing while the page has no scene object.
constexpr const char* kCall = "window.forgingScene && window.forgingScene.";

class ForgingSceneDesktopTest : public ForgingProgramTest {
protected:
    // A page on a 1440 by 900 main screen.
    static std::unique_ptr<ForgingScene> openPage()
    {
        // The fixed screen size lets the default resolve point be worked out by hand. Each case
        // opens its own page, but they all read the suite's one state, which the base class resets
        // before each case.
        return std::make_unique<ForgingScene>(ForgingScene::Dependencies { .state = state(),
                                                  .trace = app().core().trace,
                                                  .mainScreen = [] { return std::optional(QSizeF(1440, 900)); } },
            nullptr);
    }
    // A spy is a list of emissions, each a list of arguments; the script is the first argument.
    static std::vector<std::string> calls(const QSignalSpy& spy)
    {
        std::vector<std::string> sent;
        for (const auto& arguments : spy)
            sent.push_back(arguments.at(0).toString().toStdString());
        return sent;
    }
    // The trace file belongs to the program and grows across cases, so the checks search it for
    // whole lines and do not compare its full text. An unreadable file reads as empty.
    static std::string trace() { return base::readFile(app().core().trace.path()).value_or(""); }

};

TEST_F(ForgingSceneDesktopTest, FilesWrittenBeforeThePageIsReadyReachItOnceEachInOrder)
{
    auto page = openPage();
    QSignalSpy sent(page.get(), &ForgingScene::script);
    auto created = nlohmann::json::parse(callTool(app(), "forge_draft_create", { { "name", "Weather Orb" } }), nullptr, false);
    ASSERT_TRUE(created.is_object() && created.contains("id")) << created;
    ASSERT_TRUE(waitFor([] { return state().currentPhase() == Phase::starting; }));
    ASSERT_EQ(callTool(app(), "forge_file_write", { { "path", "Sources/App.cpp" }, { "content", "int main() {}\n" } }).rfind("Wrote", 0), 0u);
    ASSERT_EQ(callTool(app(), "forge_file_write", { { "path", "Sources/View.cpp" }, { "content", "// \u00e9t\u00e9\n" } }).rfind("Wrote", 0), 0u);
    post(notify::forge::kThinking, { { "text", "Now the view." } });
    ASSERT_TRUE(waitFor([] { return state().files().size() == 2; }));
    // One more turn of the event loop gives a send that came too early the chance to show before
    // the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(sent.count(), 0) << "nothing reaches a page that is not ready";
    EXPECT_NE(trace().find("[STORM-DIAG] syncFiles SKIPPED \u2014 sceneReady=false, files in state=2\n"), std::string::npos) << trace();

    page->receive(QVariantMap { { "type", "ready" } });
    // The order goes by kind, not by arrival: the thinking text was posted after both files but is
    // sent ahead of them. Newlines in the contents reach the script as \n escapes, while accented
    // letters pass through unescaped.
    const std::vector<std::string> expected {
        std::string(kCall) + "setIntent(\"Weather Orb\");",
        std::string(kCall) + "appendThinking(\"Now the view.\");",
        std::string(kCall) + "appendFile(\"Sources/App.cpp\", \"int main() {}\\n\");",
        std::string(kCall) + "appendFile(\"Sources/View.cpp\", \"// \u00e9t\u00e9\\n\");",
    };
    EXPECT_EQ(calls(sent), expected);
    EXPECT_NE(trace().find("[STORM-DIAG] forging-scene.html \u2192 ready (JS imports loaded, Three.js initialized)\n"), std::string::npos);
    EXPECT_NE(trace().find("[STORM-DIAG] syncFiles entry \u2014 total=2 alreadySent=0 dispatching=2\n"), std::string::npos);

    // A second "ready" sends nothing already sent; a new file goes alone.
    page->receive(QVariantMap { { "type", "ready" } });
    // Still the intent, the thinking text and the two files.
    EXPECT_EQ(sent.count(), 4);
    ASSERT_EQ(callTool(app(), "forge_file_write", { { "path", "manifest.json" }, { "content", "{}" } }).rfind("Wrote", 0), 0u);
    ASSERT_TRUE(waitFor([&] { return sent.count() == 5; }));
    EXPECT_EQ(calls(sent).back(), std::string(kCall) + "appendFile(\"manifest.json\", \"{}\");");
}

TEST_F(ForgingSceneDesktopTest, TheResolvePointIsSentOncePerForgeAndIdleResetsThePage)
{
    auto page = openPage();
    page->receive(QVariantMap { { "type", "ready" } });
    QSignalSpy sent(page.get(), &ForgingScene::script);
    post(notify::forge::kStarted, { { "intent", "Dice" } });
    post(notify::forge::kCompleted, { { "targetAppID", "kiv.draft.dice" } });
    // A completion that names an app passes through a 350 ms installing phase before it resolves.
    advance(350ms);
    ASSERT_EQ(state().currentPhase(), Phase::resolving);
    ASSERT_TRUE(waitFor([&] { return sent.count() == 2; }));
    // With no dock rectangle set, the point is derived from the 1440 by 900 screen: half the
    // width, 720, and 60 above the bottom edge, 840.
    EXPECT_EQ(calls(sent), (std::vector<std::string> { std::string(kCall) + "setIntent(\"Dice\");", std::string(kCall) + "markResolving(720.0, 840.0);" }));
    page->receive(QVariantMap { { "type", "ready" } });
    EXPECT_EQ(sent.count(), 2) << "the resolve is sent once per forge";

    // The page's end of burst waits for the app, which surfaces; then idle.
    page->receive(QVariantMap { { "type", "burstComplete" } });
    EXPECT_EQ(state().currentPhase(), Phase::resolving);
    post(forgenotices::kSurfaced, { { "appId", "kiv.draft.dice" } });
    // The display ends 500 ms after the awaited app has surfaced.
    advance(500ms);
    ASSERT_EQ(state().currentPhase(), Phase::idle);
    ASSERT_TRUE(waitFor([&] { return calls(sent).back() == std::string(kCall) + "reset();"; }));

    // The next forge starts over, with the dock icon's centre as the point.
    post(notify::forge::kStarted, { { "intent", "Dice" } });
    // The centre is 10 + 48 / 2 = 34 and 700 + 49 / 2 = 724.5. It is set before the completion
    // because a "user-build" completion resolves at once, with no installing phase to wait out,
    // and the point is sent then.
    state().setTargetDockRect(forging::DockRect { .x = 10, .y = 700, .width = 48, .height = 49 });
    post(notify::forge::kCompleted, { { "caller", "user-build" } });
    ASSERT_TRUE(waitFor([&] { return calls(sent).back().find("markResolving") != std::string::npos; }));
    EXPECT_EQ(calls(sent).back(), std::string(kCall) + "markResolving(34.0, 724.5);");
    EXPECT_EQ(calls(sent).at(calls(sent).size() - 2), std::string(kCall) + "setIntent(\"Dice\");") << "the intent is sent again after a reset";
}

TEST_F(ForgingSceneDesktopTest, ThePagesDiagnosticsGoToTheTraceAndMalformedMessagesAreIgnored)
{
    auto page = openPage();
    QSignalSpy sent(page.get(), &ForgingScene::script);
    // The count arrives as a double and is traced as a whole number, 14.
    page->receive(QVariantMap { { "type", "fileAdded" }, { "path", "Sources/App.cpp" }, { "chars", 14.0 } });
    // Of the 50 characters the trace keeps 40, and the absent totalParticles is written as -1.
    page->receive(QVariantMap { { "type", "lineRasterized" }, { "text", std::string(50, 'x').c_str() }, { "samples", 3 } });
    // A type that is not a string, a message that is not a map, and a map without a type: each is
    // dropped without a script or an exception.
    page->receive(QVariantMap { { "type", 7 } });
    page->receive(QVariant(QStringLiteral("ready")));
    page->receive(QVariantMap { { "kind", "ready" } });
    EXPECT_EQ(sent.count(), 0);
    EXPECT_NE(trace().find("[STORM-DIAG] JS appendFile received path=Sources/App.cpp chars=14\n"), std::string::npos);
    EXPECT_NE(trace().find("[STORM-DIAG] JS addLine text='" + std::string(40, 'x') + "' samples=3 totalParticles=-1\n"), std::string::npos);
    EXPECT_EQ(base::readFile("/tmp/kiv-debug.log").value_or("").find("[STORM-DIAG]"), std::string::npos) << "nothing in the shared temporary folder";
}

TEST(ForgingSceneTest, ArgumentsReachThePageAsTheTextAndNumbersWithAFraction)
{
    const std::pair<std::string, std::string> strings[] = {
        { "plain", "\"plain\"" },
        { "a \"quote\", a \\ and a\nbreak", "\"a \\\"quote\\\", a \\\\ and a\\nbreak\"" },
        { "", "\"\"" },
        { std::string("\xff\xfe", 2), "\"\"" },
    };
    // Quotes, backslashes and line breaks are escaped. The last input is not valid UTF-8 and
    // becomes an empty literal, so the script stays well formed.
    for (const auto& [text, literal] : strings)
        EXPECT_EQ(ForgingScene::jsString(text), literal);
    // A whole number gains ".0", so 800 becomes "800.0"; one that has a fraction keeps its short
    // form, as 0.1 does.
    const std::pair<double, std::string> numbers[] = { { 800, "800.0" }, { 720, "720.0" }, { 724.5, "724.5" }, { 0.1, "0.1" }, { -3, "-3.0" } };
    for (const auto& [number, text] : numbers)
        EXPECT_EQ(ForgingScene::jsNumber(number), text);
}

} // namespace
} // namespace kiv::desktop::test
