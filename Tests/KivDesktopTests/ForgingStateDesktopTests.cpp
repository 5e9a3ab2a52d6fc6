// The forge's progress state in the running program, on its hand-driven
// clock: the module tools over the forge's MCP route post the start and the
// files, the rest arrives as the coding agent's custody posts it.

#include "ForgingProgramTest.h"

#include "KivDesktop/Forging/ForgingAssembly.h"
#include "KivDesktop/Forging/ForgingState.h"

#include <gtest/gtest.h>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;
using forging::Phase;

// Follows the forge's progress state from phase to phase as notices arrive and the hand-driven
// clock moves. A start opens the display in starting, a file moves it to writing, and a completion
// leads to resolving, by way of installing when it names an app; a timeout, the burst or the
// surfaced app brings it back to idle. Effects of tool calls are waited for, while post() runs the
// event loop itself, so its effects are checked at once. Time limits are probed one millisecond
// short and then exactly on the limit.
class ForgingStateDesktopTest : public ForgingProgramTest {
protected:
    static bool reaches(Phase phase)
    {
        return waitFor([phase] { return state().currentPhase() == phase; });
    }
    static std::string newDraft(const std::string& name)
    {
        // Creating a draft also posts the forge's start with the draft's name as intent, which is
        // why the cases wait for starting next. A plain-text answer or one without an id gives "",
        // which callers assert against.
        auto created = nlohmann::json::parse(callTool(app(), "forge_draft_create", { { "name", name } }), nullptr, false);
        return created.is_object() ? created.value("id", "") : "";
    }
};

TEST_F(ForgingStateDesktopTest, AStartWithoutIntentShowsBuildingAndEndsAfterOneHundredFiftySilentSeconds)
{
    // An install posts its start with the manifest's path and no intent.
    callTool(app(), "forge_install", { { "manifest_path", s_program->home.path() + "/nowhere/manifest.json" } });
    // The manifest path leads nowhere, yet the start is posted all the same. No file or completion
    // follows, so silence is what ends this display.
    ASSERT_TRUE(reaches(Phase::starting));
    EXPECT_EQ(state().intent(), "Building\u2026");
    EXPECT_EQ(app().forge().ports().forging.phase(), "starting") << "the shell drives the same state";
    advance(149'999ms);
    EXPECT_EQ(state().currentPhase(), Phase::starting);
    advance(1ms);
    EXPECT_EQ(state().currentPhase(), Phase::idle);
    // Idle comes first and the intent outlives it by the 350 ms fade.
    advance(350ms);
    EXPECT_EQ(state().intent(), std::nullopt) << "the content goes once the fade has played";
}

TEST_F(ForgingStateDesktopTest, WrittenFilesShowUnderTheDraftsIntentAndTheDisplayEndsFourMinutesAfterTheLast)
{
    ASSERT_FALSE(newDraft("Weather Orb").empty());
    ASSERT_TRUE(reaches(Phase::starting));
    EXPECT_EQ(state().intent(), "Weather Orb");
    // The same start again, as the shell also reports it, keeps the forge.
    ASSERT_EQ(callTool(app(), "forge_file_write", { { "path", "Sources/App.cpp" }, { "content", "int main() {}\n" } }).rfind("Wrote", 0), 0);
    ASSERT_TRUE(reaches(Phase::writing));
    post(notify::forge::kStarted, { { "intent", "Weather Orb" } });
    ASSERT_EQ(state().files().size(), 1u);
    EXPECT_EQ(state().files().back().path, "Sources/App.cpp");
    EXPECT_EQ(state().files().back().content, "int main() {}\n");
    EXPECT_EQ(state().currentPhase(), Phase::writing);

    // An empty thinking text is dropped, so the two notices leave one entry.
    post(notify::forge::kThinking, { { "text", "" } });
    post(notify::forge::kThinking, { { "text", "Now the view." } });
    ASSERT_EQ(state().thinking().size(), 1u);
    // Writing tolerates a longer silence than starting does: 240,000 ms against 150,000. The clock
    // has not moved since the file was written, so the full span is counted from here.
    advance(239'999ms);
    EXPECT_EQ(state().currentPhase(), Phase::writing);
    advance(1ms);
    EXPECT_EQ(state().currentPhase(), Phase::idle);
}

TEST_F(ForgingStateDesktopTest, ABackdropCompletionInstallsResolvesAndEndsHalfASecondAfterTheAppSurfaces)
{
    ASSERT_FALSE(newDraft("Dice").empty());
    ASSERT_TRUE(reaches(Phase::starting));
    // Naming an app does two things: it adds the installing phase, and it makes the end wait until
    // that app surfaces.
    post(notify::forge::kCompleted, { { "targetAppID", "kiv.draft.dice" }, { "taskID", "t1" } });
    EXPECT_EQ(state().currentPhase(), Phase::installing);
    EXPECT_EQ(state().targetAppID(), "kiv.draft.dice");
    advance(349ms);
    EXPECT_EQ(state().currentPhase(), Phase::installing);
    advance(1ms);
    EXPECT_EQ(state().currentPhase(), Phase::resolving);

    // The scene's end of burst waits for the app while one is awaited.
    state().finishBurst();
    EXPECT_EQ(state().currentPhase(), Phase::resolving);
    // Another app's id starts no countdown; a full second, twice the closing delay, changes
    // nothing.
    post(forgenotices::kSurfaced, { { "appId", "kiv.draft.other" } });
    advance(1s);
    EXPECT_EQ(state().currentPhase(), Phase::resolving);
    post(forgenotices::kSurfaced, { { "appId", "kiv.draft.dice" } });
    advance(499ms);
    EXPECT_EQ(state().currentPhase(), Phase::resolving);
    advance(1ms);
    EXPECT_EQ(state().currentPhase(), Phase::idle);
}

TEST_F(ForgingStateDesktopTest, ResolvingWithoutTheScenesAnswerEndsAfterTenSecondsAndACompletionWithNeitherKeyIsIgnored)
{
    ASSERT_FALSE(newDraft("Metronome").empty());
    ASSERT_TRUE(reaches(Phase::starting));
    // An empty app id counts as no key at all, so the forge stays in starting.
    post(notify::forge::kCompleted, { { "targetAppID", "" } });
    EXPECT_EQ(state().currentPhase(), Phase::starting);
    // The "user-build" caller names no app to install, so installing is skipped.
    post(notify::forge::kCompleted, { { "caller", "user-build" }, { "taskID", "t2" } });
    EXPECT_EQ(state().currentPhase(), Phase::resolving);
    // A file arriving now sends it back to writing.
    post(notify::forge::kFileWrote, { { "path", "Sources/Late.cpp" }, { "content", "//" } });
    EXPECT_EQ(state().currentPhase(), Phase::writing);
    // The file took the forge out of resolving, so it is put back by hand. With neither a burst
    // nor a surfaced app, the ten-second limit ends it.
    state().markResolving();
    advance(9'999ms);
    EXPECT_EQ(state().currentPhase(), Phase::resolving);
    advance(1ms);
    EXPECT_EQ(state().currentPhase(), Phase::idle);
}

TEST_F(ForgingStateDesktopTest, ACanvasWriteReopensTheDisplayOnlyWithinTenMinutesOfTheLastStart)
{
    ASSERT_FALSE(newDraft("Sketch").empty());
    ASSERT_TRUE(reaches(Phase::starting));
    state().abort();
    advance(599s);
    // The abort closed the display but kept the time of the last start, and a canvas write is
    // measured against that: 599 s is inside the 600 s window.
    post(notify::forge::kFileWrote, { { "path", "canvas.html" }, { "content", "<p>" }, { "source", "canvas" } });
    EXPECT_EQ(state().currentPhase(), Phase::writing) << "599 s after the start";
    EXPECT_EQ(state().intent(), "Building\u2026") << "the reset has cleared the intent";
    // Neither this reset nor the canvas write above counts as a new start. If either did, the
    // write 2 s later would reopen the display; measured from the original start it comes at 601 s
    // and is ignored.
    state().reset();
    advance(2s);
    post(notify::forge::kFileWrote, { { "path", "canvas.html" }, { "content", "<p>" }, { "source", "canvas" } });
    EXPECT_EQ(state().currentPhase(), Phase::idle) << "601 s after the start";
    // Any other source opens the display under the default intent.
    advance(1s);
    // A notice without a source is not bound by the window, and it may leave out the content as
    // well.
    post(notify::forge::kFileWrote, { { "path", "notes.md" } });
    EXPECT_EQ(state().currentPhase(), Phase::writing);
    EXPECT_EQ(state().intent(), "Building\u2026");
    EXPECT_EQ(state().files().back().path, "notes.md");
}

TEST_F(ForgingStateDesktopTest, ALongForgeKeepsTheNewestTwoHundredFilesEachCutToSixtyFourKibibytes)
{
    ASSERT_FALSE(newDraft("Big").empty());
    ASSERT_TRUE(reaches(Phase::starting));
    // Posted without running the event loop in between, unlike post(), so the whole burst is
    // handled while the wait below runs.
    for (int i = 0; i < 300; ++i)
        notify::NotificationCenter::defaultCenter().post(notify::forge::kFileWrote, { { "path", fmt::format("f{}.cpp", i) }, { "content", "x" } });
    notify::NotificationCenter::defaultCenter().post(notify::forge::kFileWrote, { { "path", "huge.cpp" }, { "content", std::string(100'000, 'y') } });
    ASSERT_TRUE(waitFor([] { return !state().files().empty() && state().files().back().path == "huge.cpp"; }));
    ASSERT_EQ(state().files().size(), 200u);
    // 300 small files and the huge one make 301. Keeping 200 drops the oldest 101, f0 to f100, so
    // f101.cpp is now the first.
    EXPECT_EQ(state().files().front().path, "f101.cpp");
    // The 100,000 bytes are cut to the limit; the file itself is kept.
    EXPECT_EQ(state().files().back().content.size(), forging::ForgingState::kMaxChunkBytes);
}

TEST_F(ForgingStateDesktopTest, AnOverlayStartIsKeptByALaterBackdropStartAndItsCompletionEndsAtTheBurst)
{
    post(notify::forge::kStarted, { { "intent", "Canvas tidy" }, { "overlay", true } });
    // The later start asks for a backdrop, but a forge that began as an overlay stays one.
    post(notify::forge::kStarted, { { "intent", "Canvas tidy, again" }, { "overlay", false } });
    EXPECT_TRUE(state().overlayMode());
    state().dismiss();
    EXPECT_TRUE(state().dismissed());
    post(notify::forge::kCompleted, { { "targetAppID", "kiv.draft.tidy" } });
    advance(350ms);
    ASSERT_EQ(state().currentPhase(), Phase::resolving);
    // The completion named an app that never surfaces here, yet the burst ends the display at
    // once. In backdrop mode the same call would leave it resolving.
    state().finishBurst();
    EXPECT_EQ(state().currentPhase(), Phase::idle);
    advance(350ms);
    // Overlay mode and the dismissal are cleared with the content, once the 350 ms fade is over.
    EXPECT_FALSE(state().overlayMode());
    EXPECT_FALSE(state().dismissed());
    state().dismiss();
    EXPECT_FALSE(state().dismissed()) << "dismissing an idle display does nothing";
}

} // namespace
} // namespace kiv::desktop::test
