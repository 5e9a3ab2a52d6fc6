// The Music Studio and Vovuvirodi in the running desktop under Xvfb. The
// studio's suite runs in a process of its own, whose sound device is a
// private PulseAudio null sink and whose microphone is that sink's monitor.

#include "ShellProgram.h"

#include "DesktopPulse.h"
#include "GoldenPicture.h"
#include "XScreen.h"
#include "KivDesktop/Shell/DesktopAppHost.h"
#include "KivDesktop/Shell/ShellAssembly.h"
#include "KivMusicGen/Studio/StudioFiles.h"
#include "KivMusicStudio/MusicStudioViewModel.h"
#include "KivMusicStudio/QtStudioAudio.h"
#include "KivProcess/ChildProcess.h"
#include "KivVovuvirodi/Vovuvirodi.h"

#include <QCursor>
#include <QDir>
#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

namespace kiv::desktop::test {
namespace {

using namespace std::chrono_literals;

// Both fixtures check this server's `problem` in SetUp, and an empty string there lets their tests
// go on.
kiv::test::PrivatePulseServer& pulse()
{
    return desktopPulse();
}

std::vector<std::string> filesMatching(const std::string& folder, std::string_view prefix, std::string_view extension)
{
    // The error_code overload turns a missing or unreadable folder into an empty list instead of
    // an exception, so a caller can ask before anything was written. The paths come in directory
    // order, which is not sorted: a caller that cares which file is which must sort or compare
    // them itself.
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        auto name = entry.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(extension))
            found.push_back(entry.path().string());
    }
    return found;
}

// Gets an app on screen without the dock. It waits until the shell has an active app of its own,
// moves the hand-driven clock past the start-up guard, installs and activates the app, then polls
// until its view exists and has a width. The checks are EXPECTs because the function returns a
// value, so a timeout can hand back null and callers assert on the result.
QQuickItem* openApp(ShellProgram& program, const char* id, const char* viewName)
{
    auto parts = program.app->shell().parts();
    EXPECT_TRUE(waitFor([&] { return parts.appHost.activeAppID().has_value(); }));
    // Nothing but this advance moves the program's clock here, so without it the guard would still
    // be held when `activate` is called.
    program.clock.advance(DesktopAppHost::kBootGuardHold);
    EXPECT_TRUE(parts.registry.install(id));
    parts.appHost.activate(id);
    QQuickItem* view = nullptr;
    EXPECT_TRUE(waitFor([&] { return (view = program.item(viewName)) != nullptr && view->width() > 0; }));
    return view;
}

// The ASSERT leaves this helper alone, not the test that called it. A missing item is recorded as
// a fatal failure, yet the caller's next line still runs.
void click(ShellProgram& program, const char* name)
{
    auto* item = program.item(name);
    ASSERT_TRUE(item) << name;
    clickWhenPlaced(program.mainWindow(), item);
}

// A missing item reads as an empty string, so a wait on a label simply keeps polling until the
// item appears.
QString text(ShellProgram& program, const char* name)
{
    auto* item = program.item(name);
    return item ? item->property("text").toString() : QString();
}

// Crops the item out of a grab of the whole window, so whatever is drawn over the item is in the
// picture too. Scene coordinates are used as image pixels, which holds at a device pixel ratio of
// 1.
QImage grabItem(ShellProgram& program, QQuickItem* item)
{
    auto rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toRect();
    return program.mainWindow()->grabWindow().copy(rect);
}

// The result of the save is dropped: a picture that cannot be written does not fail a test.
void saveScreenshot(const QImage& image, const std::string& name)
{
    auto folder = QStringLiteral(KIV_SOURCE_ROOT "/build/test/screenshots");
    QDir().mkpath(folder);
    image.save(folder + "/" + QString::fromStdString(name));
}

// Returns ffprobe's `key=value` lines, such as `codec_name=aac`, one to a line. A run that does
// not start or exits with an error gives an empty string, which lets callers poll a file that is
// still being completed.
std::string probe(const std::string& file)
{
    auto run = process::run({ .program = "ffprobe",
                                .arguments = { "-v", "error", "-show_entries", "stream=codec_name,channels,sample_rate:format=duration", "-of",
                                    "default=noprint_wrappers=1", file },
                                .pathSearch = process::PathSearch::Yes },
        { .timeout = 20000ms });
    return run && run->status.success() ? run->standardOutput : std::string();
}

// Antialiased edges, text and the backdrop's gradient round a few steps
// apart from one machine to another, and a few edge pixels further; a step
// cell, a word or a panel drawn otherwise differs in far more pixels.
constexpr int kEdgeAllowance = 8;
// Counted over the whole picture: in one of 800 by 600, 480,000 pixels, up to 480 may differ by
// more than kEdgeAllowance.
constexpr int kStrayPixelsPerThousand = 1;
// Text is part of the golden, so the picture can match only when it is drawn in this family. The
// fixture sets it and the golden test checks that it is really installed.
constexpr const char* kPinnedFont = "DejaVu Sans";

// The size is checked first, because a pixel count means nothing between pictures of different
// sizes. Multiplying by 1000 instead of dividing keeps the limit exact in whole numbers.
bool looksLikeGolden(const PictureDifference& difference)
{
    return difference.sameSize && difference.pixelsOver * 1000 <= difference.pixels * kStrayPixelsPerThousand;
}

// Swaps the application's font for the pinned one around each test. The font is global to the
// process, so it has to be put back for the tests that run after these.
class MusicStudioDesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so without a sound device the studio is
        // not started at all.
        ASSERT_EQ(pulse().problem, "");
        m_font = QGuiApplication::font();
        // This has to come before the test creates its ShellProgram, so that the views are built
        // with the pinned font.
        QGuiApplication::setFont(QFont(QString::fromLatin1(kPinnedFont)));
    }
    void TearDown() override { QGuiApplication::setFont(m_font); }

private:
    QFont m_font;
};

TEST_F(MusicStudioDesktopTest, PlaysItsRenderedLoopRecordsATakeAndIsDrawnAsItsGolden)
{
    kiv::test::TempDir documents;
    // Held in an optional so that the test can quit the program halfway through and then look at
    // what it left behind. `documents` is declared first and so outlives the program.
    std::optional<ShellProgram> shell;
    shell.emplace([&](DesktopOptions& options) { options.documentsDirectory = documents.path(); });
    auto& program = *shell;
    ASSERT_TRUE(program.passSplash());
    auto* view = openApp(program, "kiv.music-studio", "kiv.music-studio.view");
    ASSERT_TRUE(view);
    auto* studio = qobject_cast<musicstudio::MusicStudioViewModel*>(view->property("model").value<QObject*>());
    ASSERT_TRUE(studio);
    auto folder = documents.path() + "/KIV/MusicStudio";
    // QFontInfo names the font that was really found. Qt silently substitutes another for a
    // missing family, which would otherwise show up as a puzzling golden mismatch.
    ASSERT_EQ(QFontInfo(QFont(QString::fromLatin1(kPinnedFont))).family(), QString::fromLatin1(kPinnedFont)) << "install fonts-dejavu-core";
    // The pointer rests outside the studio, as it does in the golden.
    QCursor::setPos(0, 0);

    // At rest, as drawn in the window; KIV_UPDATE_STUDIO_GOLDEN=1 writes the
    // golden anew once two grabs in a row agree.
    QImage drawn;
    if (std::getenv("KIV_UPDATE_STUDIO_GOLDEN")) {
        QImage last;
        // The first round compares with a null image and cannot pass, so at least two real grabs
        // are made and a half-drawn view is not written as the golden.
        ASSERT_TRUE(waitFor([&] {
            drawn = grabItem(program, view).convertToFormat(QImage::Format_RGB32);
            bool settled = drawn == last;
            last = drawn;
            return settled;
        }));
        drawn.save(QStringLiteral(KIV_AGENTS_GOLDEN_DIR "/music-studio.png"));
    }
    // Read back from disk even right after an update, so the written file goes through the same
    // comparison. Both sides are converted to RGB32 so that a difference in pixel format does not
    // count.
    auto golden = QImage(QStringLiteral(KIV_AGENTS_GOLDEN_DIR "/music-studio.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(golden.isNull());
    PictureDifference difference;
    // Polled because the view may still be settling; the first matching grab ends the wait.
    // `drawn` and `difference` keep the last grab's values, which the failure picture and message
    // below use.
    const bool matches = waitFor([&] {
        drawn = grabItem(program, view).convertToFormat(QImage::Format_RGB32);
        difference = pictureDifference(drawn, golden, kEdgeAllowance);
        return looksLikeGolden(difference);
    });
    if (!matches)
        saveScreenshot(drawn, "music-studio-mismatch.png");
    ASSERT_TRUE(matches) << "the studio no longer matches golden/music-studio.png (" << difference.describe()
                         << "); what it drew is screenshots/music-studio-mismatch.png";
    saveScreenshot(drawn, "music-studio.png");

    click(program, "kiv.studio.play");
    ASSERT_TRUE(waitFor([&] { return text(program, "kiv.studio.status") == "Playing rendered loop"; })) << text(program, "kiv.studio.status").toStdString();
    EXPECT_EQ(text(program, "kiv.studio.play.title"), "Stop");
    // In milliseconds. At the 124 BPM shown by the tempo control, a quarter of a beat lasts 60000
    // / 124 / 4 = 120.97, which rounds to 121.
    EXPECT_EQ(studio->stepInterval(), 121);
    // A step of 2 or more shows that the step clock is running, which the status text alone would
    // not.
    ASSERT_TRUE(waitFor([&] { return studio->currentStep() >= 2; }));
    auto loops = filesMatching(folder, "kiv-house-loop-", ".wav");
    ASSERT_EQ(loops.size(), 1u);
    // The exact size, 682,890 bytes, so a change in the loop's length, its sample format or its
    // header shows up here.
    EXPECT_EQ(std::filesystem::file_size(loops.front()), 44 + 12 + 85354u * 8 + 2);

    // The loop keeps playing into the sink while its monitor is recorded.
    click(program, "kiv.studio.record");
    ASSERT_TRUE(waitFor([&] { return text(program, "kiv.studio.status") == "Recording take"; })) << text(program, "kiv.studio.status").toStdString();
    EXPECT_EQ(text(program, "kiv.studio.record.title"), "End Take");
    auto takes = filesMatching(folder, "take-", ".m4a");
    // The .m4a is already in the folder while the take is being recorded. Its path is kept to tell
    // this take from the second one later.
    ASSERT_EQ(takes.size(), 1u);
    auto take = takes.front();
    // Two bars of the loop go into the take, counted by the step clock.
    int ticks = 0;
    auto counting = QObject::connect(studio, &musicstudio::MusicStudioViewModel::currentStepChanged, [&ticks] { ++ticks; });
    // At 121 ms a step, 32 ticks are about 3.9 seconds of sound.
    ASSERT_TRUE(waitFor([&] { return ticks >= 32; }));
    // The lambda refers to the local `ticks`, and the same counter is used again for the second
    // take, so this connection must go before the next one is made.
    QObject::disconnect(counting);
    click(program, "kiv.studio.record");
    // Read straight after the click with no wait: the status has to have changed by the time
    // `click` returns.
    EXPECT_EQ(text(program, "kiv.studio.status"), "Take saved");
    EXPECT_EQ(text(program, "kiv.studio.record.title"), "Record");
    std::string streams;
    // The status can say the take is saved before ffprobe can read a length from the file. An
    // empty answer and `duration=N/A` both count as not finished yet.
    ASSERT_TRUE(waitFor([&] { return (streams = probe(take)).find("duration=") != std::string::npos && streams.find("duration=N/A") == std::string::npos; }))
        << streams;
    EXPECT_NE(streams.find("codec_name=aac"), std::string::npos) << streams;
    EXPECT_NE(streams.find("channels=1"), std::string::npos) << streams;
    EXPECT_NE(streams.find("sample_rate=44100"), std::string::npos) << streams;
    // The leading dot sets these work files apart from the finished takes, whose names start with
    // `take-`. None may be left once the take is complete.
    EXPECT_EQ(filesMatching(folder, ".take-", ".pcm").size(), 0u);

    click(program, "kiv.studio.play");
    EXPECT_EQ(text(program, "kiv.studio.status"), "Stopped");
    EXPECT_EQ(text(program, "kiv.studio.play.title"), "Play");
    // Stopping rewinds to the first step; it does not pause where the loop was.
    EXPECT_EQ(studio->currentStep(), 0);

    // A take still recording when the program quits is completed, not cut.
    click(program, "kiv.studio.play");
    click(program, "kiv.studio.record");
    ASSERT_TRUE(waitFor([&] { return text(program, "kiv.studio.status") == "Recording take"; })) << text(program, "kiv.studio.status").toStdString();
    ticks = 0;
    counting = QObject::connect(studio, &musicstudio::MusicStudioViewModel::currentStepChanged, [&ticks] { ++ticks; });
    ASSERT_TRUE(waitFor([&] { return ticks >= 32; }));
    QObject::disconnect(counting);
    // Destroys the program in the middle of the take. `program`, `view` and `studio` dangle from
    // here on, so the checks below use only the files and local values.
    shell.reset();
    takes = filesMatching(folder, "take-", ".m4a");
    ASSERT_EQ(takes.size(), 2u);
    // Directory order is not fixed, so the second take is found as the one that is not `take`. It
    // is probed once, without a wait, because the file must be complete when the program is gone.
    streams = probe(takes.front() == take ? takes.back() : takes.front());
    EXPECT_NE(streams.find("codec_name=aac"), std::string::npos) << streams;
    EXPECT_EQ(filesMatching(folder, ".take-", ".pcm").size(), 0u);
}

// A press of the X pointer on the middle of `item`, moved by `by` in a few
// steps and let go there.
void dragOnX(QQuickWindow* window, QQuickItem* item, QPoint by)
{
    // Until the item is placed, its position on the X screen could be out of date and the press
    // would land beside it.
    ASSERT_TRUE(waitUntilPlaced(window, item));
    const auto from = onXScreen(*window, *item).center();
    const auto to = from + by;
    const auto middle = from + by / 2;
    // One xdotool run does press, moves and release, so nothing comes between them. The stop
    // halfway, at 200 for a drag of 400, gives the handle a motion while pressed before the final
    // one. `--sync` waits for each move to take effect.
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "mousemove", "--sync", std::to_string(from.x()), std::to_string(from.y()), "mousedown", "1", "mousemove", "--sync",
        std::to_string(middle.x()), std::to_string(middle.y()), "mousemove", "--sync", std::to_string(to.x()), std::to_string(to.y()), "mouseup", "1" }));
}

// Scene coordinates give items with different parents a common ground, so their rectangles can be
// compared directly.
QRectF studioRect(QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// In the window the desktop opens with, narrower and lower than the
// studio's layout, its scroll bars lie in lanes of their own beside the
// layout and over none of it; dragged with the X pointer they bring the
// sample generator's tempo and the track list's kit button, cut off at
// first, whole into view on the X screen.
TEST_F(MusicStudioDesktopTest, ItsScrollBarsCoverNothingAndBringEveryControlIntoViewOnTheXScreen)
{
    kiv::test::TempDir documents;
    ShellProgram program([&](DesktopOptions& options) { options.documentsDirectory = documents.path(); });
    ASSERT_TRUE(program.passSplash());
    auto* view = openApp(program, "kiv.music-studio", "kiv.music-studio.view");
    ASSERT_TRUE(view);
    auto* window = program.mainWindow();
    auto* scroller = program.item("kiv.studio.scroller");
    auto* across = program.item("kiv.studio.scroller.horizontal");
    auto* down = program.item("kiv.studio.scroller.vertical");
    ASSERT_TRUE(scroller && across && down);
    // A precondition, not the thing tested: with room for the whole layout there would be nothing
    // to scroll.
    ASSERT_LT(view->width(), 1120) << "the window is wide enough for the whole layout";
    ASSERT_TRUE(waitFor([&] { return across->isVisible() && down->isVisible() && waitForFrame(window); }));
    // Measured once, since scrolling moves the content and not the scroller. It would go stale if
    // the window were resized.
    const auto area = studioRect(scroller);
    for (auto* bar : { across, down }) {
        EXPECT_FALSE(studioRect(bar).intersects(area)) << bar->objectName().toStdString() << " lies over the layout";
        // The lanes must also lie within the studio's own view, or the bars could pass the check
        // above by being outside the window.
        EXPECT_TRUE(studioRect(view).contains(studioRect(bar))) << bar->objectName().toStdString();
    }
    auto* tempo = program.item("kiv.studio.tempo");
    auto* kit = program.item("kiv.studio.kit");
    ASSERT_TRUE(tempo && kit);
    // Reads the item's rectangle anew on each call, so the same test works before and after a
    // drag.
    auto wholeInView = [&](QQuickItem* item) { return area.contains(studioRect(item)); };
    // Both controls have to start out cut off, or finding them in view later would prove nothing
    // about the bars.
    EXPECT_FALSE(wholeInView(tempo));
    EXPECT_FALSE(wholeInView(kit));

    // To the far right and the bottom: the tempo, the sample generator's last control.
    auto* acrossHandle = across->property("contentItem").value<QQuickItem*>();
    auto* downHandle = down->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(acrossHandle && downHandle);
    // The wrapper stops the test when an ASSERT inside the helper fails; without it the test would
    // go on and report a control out of view instead of the failed drag.
    ASSERT_NO_FATAL_FAILURE(dragOnX(window, acrossHandle, { 400, 0 }));
    ASSERT_NO_FATAL_FAILURE(dragOnX(window, downHandle, { 0, 400 }));
    ASSERT_TRUE(waitFor([&] { return wholeInView(tempo) && waitForFrame(window); })) << "the tempo stays out of view";
    // Taken after the scroll has been drawn, because the control's place on the X screen moves
    // with the content.
    const auto tempoOnX = onXScreen(*window, *tempo);
    keepXScreen(xScreenShowing(window, tempoOnX, "124 BPM"), "x-screen-music-studio-scrolled-right");

    // Back to the left: the track list's kit button at its foot.
    ASSERT_NO_FATAL_FAILURE(dragOnX(window, acrossHandle, { -400, 0 }));
    // Only the horizontal bar was dragged back. The vertical one stays at the bottom, where the
    // kit button is.
    ASSERT_TRUE(waitFor([&] { return wholeInView(kit) && waitForFrame(window); })) << "the kit button stays out of view";
    keepXScreen(xScreenShowing(window, onXScreen(*window, *kit), "Deep Bass Kit"), "x-screen-music-studio-scrolled-down");
}

// Drives the view model directly, without the desktop program or its views.
TEST(MusicStudioModelTest, EveryOperationReportsItsStatusAndBadInputChangesNothing)
{
    application();
    kiv::test::TempDir documents;
    // A fixed time, shared by both models, makes the two bounces below compete for the same file
    // name.
    auto now = time::Clock::now();
    musicstudio::MusicStudioViewModel studio({ .audio = std::make_unique<musicstudio::QtStudioAudio>(),
        .outputDirectory = [&] { return musicgen::studioOutputDirectory(documents.path()); },
        .now = [&] { return now; } });
    EXPECT_EQ(studio.status(), "Ready");
    auto kick = QString::fromStdString(studio.trackList().front().id.text());
    EXPECT_EQ(studio.selectedTrackID(), kick);

    auto pattern = studio.trackList();
    // The two values just outside the valid steps, 0 to 15. Neither these nor the unknown track id
    // below may change the pattern or the status.
    for (int step : { 16, -1 })
        studio.toggleStep(kick, step);
    studio.toggleStep(QStringLiteral("00000000-0000-4000-8000-000000000000"), 3);
    EXPECT_EQ(studio.trackList(), pattern);
    EXPECT_EQ(studio.status(), "Ready");
    // The last valid step, the other side of the limit tried above. It also shows that toggling
    // does work, so the unchanged pattern before it means something.
    studio.toggleStep(kick, 15);
    EXPECT_TRUE(studio.trackList().front().steps[15]);

    // The mutation is random, so one good round could be luck. Steps 0, 4, 8 and 12 of the kick
    // must be on after each of the eight.
    for (int round = 0; round < 8; ++round) {
        studio.randomizeSelectedTrack();
        const auto& steps = studio.trackList().front().steps;
        EXPECT_TRUE(steps[0] && steps[4] && steps[8] && steps[12]);
    }
    EXPECT_EQ(studio.status(), "Pattern mutated");
    pattern = studio.trackList();
    studio.setSelectedTrackID(QStringLiteral("no such track"));
    // Changes the status to "Stopped" first, so that "Pattern mutated" below must come from the
    // call that follows. With an unknown track selected, that call still reports its status but
    // leaves the pattern alone, and `selectedTrack` falls back to the first track.
    studio.stopPlayback();
    studio.randomizeSelectedTrack();
    EXPECT_EQ(studio.trackList(), pattern);
    EXPECT_EQ(studio.status(), "Pattern mutated");
    EXPECT_EQ(studio.selectedTrack().value("name").toString(), "Kick");

    studio.generateDeepHousePreset();
    EXPECT_EQ(studio.status(), "Deep house kit loaded");
    // The kit brings tracks with new ids, so an id kept from before no longer finds one. The
    // selection has to move to the new first track.
    EXPECT_NE(studio.trackList().front().id, pattern.front().id);
    EXPECT_EQ(studio.selectedTrackID().toStdString(), studio.trackList().front().id.text());
    EXPECT_EQ(studio.swing(), 0.11);

    // Nothing is playing or recording here: both stop calls report their status all the same.
    studio.stopPlayback();
    EXPECT_EQ(studio.status(), "Stopped");
    studio.stopRecording();
    EXPECT_EQ(studio.status(), "Take saved");

    studio.bounce();
    studio.bounce();
    auto loops = filesMatching(documents.path() + "/KIV/MusicStudio", "kiv-house-loop-", ".wav");
    ASSERT_EQ(loops.size(), 2u);
    // '-' sorts before '.', so `name-2.wav` comes ahead of `name.wav` and the front entry is the
    // second bounce. The status and `renderedPath` must both name that later file.
    std::sort(loops.begin(), loops.end());
    EXPECT_EQ(studio.status().toStdString(), "Bounced: " + std::filesystem::path(loops.front()).filename().string());
    EXPECT_TRUE(loops.front().ends_with("-2.wav"));
    EXPECT_EQ(studio.renderedPath(), loops.front());

    // A folder that cannot be written fails the render, and nothing plays.
    musicstudio::MusicStudioViewModel stuck({ .audio = std::make_unique<musicstudio::QtStudioAudio>(),
        .outputDirectory = [&] { return documents.file("no/such/folder"); },
        .now = [&] { return now; } });
    // The loop is rendered to a file before it plays, so an output folder that does not exist
    // stops playback before it starts.
    stuck.startPlayback();
    EXPECT_TRUE(stuck.status().startsWith("Render failed: open(")) << stuck.status().toStdString();
    EXPECT_FALSE(stuck.playing());
    stuck.bounce();
    EXPECT_TRUE(stuck.status().startsWith("Bounce failed: ")) << stuck.status().toStdString();
}

// The inodes of the TCP sockets this process holds that listen.
std::set<std::string> listeningSockets()
{
    // The kernel's tables list sockets of other processes too, so the listening inodes are
    // gathered first and then narrowed to the ones this process has open.
    std::set<std::string> listening;
    for (const char* table : { "/proc/net/tcp", "/proc/net/tcp6" }) {
        std::ifstream file(table);
        std::string line;
        // Skips the column headings. If a table does not exist, this read and the loop below both
        // fail and it adds nothing.
        std::getline(file, line);
        while (std::getline(file, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            // 0A is the kernel's hexadecimal code for the LISTEN state.
            if (state == "0A")
                listening.insert(inode);
        }
    }
    std::set<std::string> own;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        auto target = std::filesystem::read_symlink(entry.path(), error).string();
        // The link reads like `socket:[12345]`, 14 characters: dropping the 8 before the number
        // and the bracket after it leaves 5, `12345`, to look up.
        if (target.starts_with("socket:[") && listening.contains(target.substr(8, target.size() - 9)))
            own.insert(target);
    }
    return own;
}

// Particles in every cell of an 8 by 8 grid over the picture: the page
// covers all of it, a stale part of an earlier size included.
bool particlesEverywhere(const QImage& image)
{
    constexpr int kCells = 8;
    // Whole-number division: a width of 1003 gives cells of 125, and the last 3 columns are not
    // looked at. An image under 8 pixels either way, a null one included, has empty cells and
    // gives false.
    int w = image.width() / kCells, h = image.height() / kCells;
    for (int cx = 0; cx < kCells; ++cx)
        for (int cy = 0; cy < kCells; ++cy) {
            bool lit = false;
            // Every second pixel in each direction is enough to find a particle, and the search of
            // a cell ends at the first one brighter than 60 of 255.
            for (int y = cy * h; y < (cy + 1) * h && !lit; y += 2)
                for (int x = cx * w; x < (cx + 1) * w && !lit; x += 2)
                    lit = qGray(image.pixel(x, y)) > 60;
            if (!lit)
                return false;
        }
    return true;
}

// Every app this build makes is in the Modules panel: a click on its row
// opens it with its own view, and one added there is still in the dock at
// the next launch. It runs in the studio's process, whose sound device the
// studio's view plays on.
class BuiltAppsDesktopTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(pulse().problem, ""); }
};

// Searched from the window's root, so the popups' items are found too.
QQuickItem* anyItem(ShellProgram& program, const QString& name)
{
    auto* window = program.mainWindow();
    if (!window)
        return nullptr;
    auto* content = window->contentItem();
    return findItem(content->parentItem() ? content->parentItem() : content, name);
}

void clickShown(ShellProgram& program, const QString& name)
{
    QQuickItem* target = nullptr;
    // The item is looked up again on each poll, since a popup's items may not exist until it
    // opens. Being visible with a height keeps the click off an item that is not laid out yet.
    ASSERT_TRUE(waitFor([&] { return (target = anyItem(program, name)) && target->isVisible() && target->height() > 0; })) << name.toStdString();
    clickWhenPlaced(program.mainWindow(), target);
}

// The application menu's "Modules…", then the app's name typed into the search.
void findInModules(ShellProgram& program, const QString& name)
{
    clickShown(program, "kiv.titlebar.wordmark");
    clickShown(program, "kiv.appMenu.modules");
    QQuickItem* search = nullptr;
    ASSERT_TRUE(waitFor([&] { return (search = anyItem(program, "kiv.modules.search")) && search->isVisible(); }));
    clickShown(program, "kiv.modules.search");
    // Key events go to whichever item has the focus, so it is forced here in addition to the
    // click.
    search->forceActiveFocus();
    // Typed as Latin-1 key presses, so a name with other characters could not be searched for this
    // way.
    for (const auto character : name)
        QTest::keyClick(program.mainWindow(), character.toLatin1());
}

TEST_F(BuiltAppsDesktopTest, TheModulesPanelListsOpensAndDocksEveryBuiltApp)
{
    kiv::test::TempDir documents;
    std::optional<ShellProgram> shell;
    shell.emplace([&](DesktopOptions& options) { options.documentsDirectory = documents.path(); });
    auto& program = *shell;
    ASSERT_TRUE(program.passSplash());
    auto& appHost = program.app->shell().parts().appHost;
    ASSERT_TRUE(waitFor([&] { return appHost.activeAppID().has_value(); }));
    // A second more than the guard's hold, so the clock ends clearly past its limit. The wait
    // below then sees the guard really drop before anything is opened.
    program.clock.advance(DesktopAppHost::kBootGuardHold + 1s);
    ASSERT_TRUE(waitFor([&] { return !appHost.bootGuardActive(); }));

    struct Built {
        const char* id;
        const char* name;
        const char* view;
    };
    const Built built[] = {
        { "ai.qavo.apps.webdesigner", "Web Designer", "kiv.webdesigner.view" },
        { "kiv.music-studio", "Music Studio", "kiv.music-studio.view" },
        { "ai.qavo.apps.vovuvirodi", "Vovuvirodi", "ai.qavo.apps.vovuvirodi.view" },
    };
    for (const auto& app : built) {
        SCOPED_TRACE(app.id);
        findInModules(program, app.name);
        ASSERT_TRUE(waitFor([&] { return anyItem(program, QString("kiv.modules.row.") + app.id) != nullptr; }));
        saveScreenshot(program.mainWindow()->grabWindow(), std::string("modules-") + app.id + ".png");
        clickShown(program, QString("kiv.modules.open.") + app.id);
        QQuickItem* view = nullptr;
        ASSERT_TRUE(waitFor([&] { return (view = program.item(app.view)) && view->isVisible() && view->width() > 0; }));
        // A visible view alone could belong to an app that is not the active one, so the host's
        // own answer is checked too.
        EXPECT_EQ(appHost.activeAppID(), std::optional<std::string>(app.id));
        EXPECT_FALSE(anyItem(program, "kiv.modules.search") && anyItem(program, "kiv.modules.search")->isVisible()) << "the panel closes";
        saveScreenshot(program.mainWindow()->grabWindow(), std::string("opened-") + app.id + ".png");
    }

    // Added from the panel, Vovuvirodi joins the dock and is there again at
    // the next launch.
    auto& registry = program.app->shell().parts().registry;
    // The loop above has already opened this app from the panel, so this also shows that opening
    // an app does not install it.
    ASSERT_FALSE(registry.isInstalled("ai.qavo.apps.vovuvirodi"));
    findInModules(program, "Vovuvirodi");
    clickShown(program, "kiv.modules.action.ai.qavo.apps.vovuvirodi");
    ASSERT_TRUE(waitFor([&] { return registry.isInstalled("ai.qavo.apps.vovuvirodi"); }));
    program.relaunch();
    ASSERT_TRUE(program.passSplash());
    // Fetched from the relaunched program. `appHost` and `registry` belong to the earlier run and
    // must not be used after the relaunch.
    auto& again = program.app->shell().parts().registry;
    ASSERT_TRUE(waitFor([&] { return again.app("ai.qavo.apps.vovuvirodi") != nullptr; }));
    EXPECT_TRUE(again.isInstalled("ai.qavo.apps.vovuvirodi"));
    EXPECT_TRUE(holds(again.dockOrder(), "ai.qavo.apps.vovuvirodi"));
    // The dock lists the installed apps in the registry's order; its strip
    // makes tiles only for the rows in view.
    std::vector<std::string> docked;
    for (const auto& app : again.all())
        docked.push_back(app->id());
    EXPECT_TRUE(holds(docked, "ai.qavo.apps.vovuvirodi"));
    saveScreenshot(program.mainWindow()->grabWindow(), "dock-with-vovuvirodi.png");
}

TEST(VovuvirodiDesktopTest, ThePageFillsTheAppAreaOnBlackAfterAResizeAndOpensNoListeningSocket)
{
    EXPECT_TRUE(vovuvirodi::defaultPageFolders().size() >= 2);
    kiv::test::TempDir pageFolder;
    // The page is served from a copy in a temporary folder, so the URL check below proves that the
    // folder given in the options is the one used.
    std::filesystem::copy_file(KIV_SOURCE_ROOT "/Sources/KivDesktop/Vovuvirodi/canvas-source.html", pageFolder.file("canvas-source.html"));
    ShellProgram program([&](DesktopOptions& options) { options.vovuvirodiPageFolder = pageFolder.path(); });
    ASSERT_TRUE(program.passSplash());
    // Taken with the program already up and the app not yet open, so the program's own listening
    // sockets are in both sets and only a change made since then shows.
    auto before = listeningSockets();
    auto* view = openApp(program, "ai.qavo.apps.vovuvirodi", "ai.qavo.apps.vovuvirodi.view");
    ASSERT_TRUE(view);
    auto* web = program.item("kiv.vovuvirodi.web.view");
    ASSERT_TRUE(web);
    ASSERT_TRUE(waitFor([&] { return web->property("loadProgress").toInt() == 100 && !web->property("loading").toBool(); }));
    // The expected path is made canonical because the temporary folder may be reached through a
    // symbolic link.
    EXPECT_EQ(web->property("url").toUrl().toLocalFile().toStdString(), std::filesystem::canonical(pageFolder.file("canvas-source.html")).string());

    // An empty size means no resize: the first round judges the page at the window's opening size,
    // the second after growing it by 240 by 120.
    for (QSize grow : { QSize(0, 0), QSize(240, 120) }) {
        if (!grow.isEmpty())
            program.mainWindow()->resize(program.mainWindow()->size() + grow);
        QImage shown;
        bool filled = waitFor([&] {
            // Until the page has the view's size and the view has a real width, a grab would judge
            // a layout that is still changing.
            if (web->size() != view->size() || view->width() < 100)
                return false;
            shown = grabItem(program, view);
            return particlesEverywhere(shown);
        });
        saveScreenshot(shown, grow.isEmpty() ? "vovuvirodi.png" : "vovuvirodi-resized.png");
        ASSERT_TRUE(filled) << "the page does not fill the app area";
        // With equal sizes already established, a shared top left corner means that page and view
        // cover exactly the same area.
        EXPECT_EQ(web->mapToScene(QPointF(0, 0)), view->mapToScene(QPointF(0, 0)));
    }
    EXPECT_EQ(listeningSockets(), before);
}

TEST(VovuvirodiDesktopTest, WithoutThePageTheNoteShowsOnBlack)
{
    kiv::test::TempDir emptyFolder;
    ShellProgram program([&](DesktopOptions& options) { options.vovuvirodiPageFolder = emptyFolder.path(); });
    ASSERT_TRUE(program.passSplash());
    auto* view = openApp(program, "ai.qavo.apps.vovuvirodi", "ai.qavo.apps.vovuvirodi.view");
    ASSERT_TRUE(view);
    auto* web = program.item("kiv.vovuvirodi.web.view");
    ASSERT_TRUE(web);
    // The note also serves as the page's title, so its arrival can be seen without reading pixels.
    // The wait below then checks that it is really drawn.
    ASSERT_TRUE(waitFor([&] { return web->property("title").toString() == QString::fromUtf8(vovuvirodi::kMissingPageText); }))
        << web->property("title").toString().toStdString();
    QImage shown;
    ASSERT_TRUE(waitFor([&] {
        // Two dark points near the bottom and no particles across the grid stand for the black
        // background; one pixel brighter than 200 in the box from 40,40 to 299,69 stands for the
        // text. The view has to be at least 300 by 70 for those reads to be inside the image.
        shown = grabItem(program, view);
        // White text at the top left, black everywhere else.
        return qGray(shown.pixel(shown.width() - 5, shown.height() - 5)) < 10 && qGray(shown.pixel(shown.width() / 2, shown.height() - 20)) < 10
            && !particlesEverywhere(shown) && [&] {
                   for (int y = 40; y < 70; ++y)
                       for (int x = 40; x < 300; ++x)
                           if (qGray(shown.pixel(x, y)) > 200)
                               return true;
                   return false;
               }();
    }));
    saveScreenshot(shown, "vovuvirodi-missing.png");
}

} // namespace
} // namespace kiv::desktop::test
