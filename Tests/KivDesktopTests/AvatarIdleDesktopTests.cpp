// The idle main window of the running desktop: the canvas with vello's core
// orb, no reply streaming and no voice (a silent private sound server, the
// program's clock held still). Only the orb's breathing draws, at most ten frames
// a second; nothing draws while the window is minimised or motion is
// reduced, and under the onboarding the orb starts no page. Its page
// starts Qt WebEngine, so it runs beside the core orb's suite, in a process
// of its own.

#include "DesktopPulse.h"
#include "DesktopTestSupport.h"
#include "ShellProgram.h"
#include "XScreen.h"

#include "KivDesktop/Workbench/WorkbenchAssembly.h"
#include "KivTestSupport/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <sstream>

using namespace kiv;
using namespace kiv::desktop;
using namespace kiv::desktop::test;
using namespace kiv::desktop::test::shots;
using namespace std::chrono_literals;

namespace {

constexpr double kIdleFramesPerSecond = 10;
constexpr auto kSpan = 3s;

// Frames the window swapped while it lives; the render thread counts them.
class FrameCounter {
public:
    explicit FrameCounter(QQuickWindow* window)
    {
        QObject::connect(window, &QQuickWindow::frameSwapped, &m_receiver, [this] { ++m_frames; }, Qt::DirectConnection);
    }
    int frames() const { return m_frames; }

private:
    QObject m_receiver;
    std::atomic<int> m_frames { 0 };
};

struct Counted {
    int frames { 0 };
    double seconds { 0 };
};

// The frames `window` draws while the event loop runs for `span`.
Counted framesDrawnOver(QQuickWindow* window, std::chrono::milliseconds span)
{
    FrameCounter counter(window);
    QElapsedTimer clock;
    clock.start();
    waitFor([&] { return clock.elapsed() >= span.count(); }, span * 2);
    return { counter.frames(), static_cast<double>(clock.elapsed()) / 1000.0 };
}

// Waits until `window` has drawn `count` frames more.
bool waitForFrames(QQuickWindow* window, int count)
{
    FrameCounter counter(window);
    return waitFor([&] { return counter.frames() >= count; });
}

// Waits until a whole second passes without a frame: what was drawn for a
// change already made is on screen.
bool waitForQuiet(QQuickWindow* window)
{
    return waitFor([&] { return framesDrawnOver(window, 1s).frames == 0; });
}

// Mesa's software rasteriser draws this process's windows.
bool drawsInSoftware()
{
    std::ifstream maps("/proc/self/maps");
    std::ostringstream text;
    text << maps.rdbuf();
    return text.str().find("/dri/swrast_dri.so") != std::string::npos;
}

// The program on its canvas, with vello's core orb showing its page.
class IdleCanvas {
public:
    explicit IdleCanvas(std::function<void(DesktopOptions&)> adjust)
        : program([adjust = std::move(adjust)](DesktopOptions& options) {
            options.avatars.webOrbs = true;
            adjust(options);
        })
    {
        if (!program.passSplash())
            return;
        window = program.mainWindow();
        auto* orb = program.item("kiv.shell.canvasAvatar.orb");
        if (!window || !orb)
            return;
        waitFor([&] {
            core = orb->property("rendererItem").value<QQuickItem*>();
            page = core ? core->property("page").value<QQuickItem*>() : nullptr;
            return page && page->property("pageShown").toBool();
        });
        if (!page || !page->property("pageShown").toBool())
            page = nullptr;
    }

    // What the page answers for `expression`.
    QVariant evaluate(const QString& expression) const
    {
        auto before = page->property("evaluations").toInt();
        QMetaObject::invokeMethod(page, "evaluate", Q_ARG(QVariant, expression));
        if (!waitFor([&] { return page->property("evaluations").toInt() > before; }))
            return {};
        return page->property("evaluated");
    }

    ShellProgram program;
    QQuickWindow* window { nullptr };
    QQuickItem* core { nullptr };
    QQuickItem* page { nullptr };
};

// The suite shares its process with the core orb's, whose tone needs the
// private sound server started before any program opens the sound devices.
class AvatarIdleDesktopTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(desktopPulse().problem, ""); }
};

} // namespace

TEST_F(AvatarIdleDesktopTest, TheIdleCanvasDrawsOnlyTheBreathingOrbAtItsIdleRateAndNothingWhileMinimised)
{
    IdleCanvas canvas([](DesktopOptions& options) { options.avatars.reduceMotion = [] { return false; }; });
    ASSERT_NE(canvas.page, nullptr) << "vello's core orb shows its page on the canvas";
    auto* web = canvas.page->property("view").value<QQuickItem*>();
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(canvas.evaluate(QStringLiteral("window.kivHoldStill")).toBool(), false);
    // The page is drawn at the size the orb is shown.
    auto* orb = canvas.program.item("kiv.shell.canvasAvatar.orb");
    auto shown = orb->property("effectiveScale").toDouble();
    EXPECT_NEAR(web->width(), orb->width() * shown, 0.5);
    EXPECT_NEAR(web->height(), orb->height() * shown, 0.5);

    // The orb breathes, and nothing else draws at a higher rate.
    ASSERT_TRUE(waitForFrames(canvas.window, 5)) << "the orb breathes";
    auto idle = framesDrawnOver(canvas.window, kSpan);
    EXPECT_GE(idle.frames, 1);
    EXPECT_LE(idle.frames, std::ceil(kIdleFramesPerSecond * idle.seconds) + 1)
        << idle.frames << " frames in " << idle.seconds << " s of an idle window";
    saveShot(canvas.window, QStringLiteral("avatar-idle-canvas"));
    // A software rasteriser would load, test and store a depth-stencil
    // buffer on every pixel of each of those frames; no process the
    // desktop starts inherits that choice.
    if (drawsInSoftware()) {
        EXPECT_EQ(canvas.window->format().depthBufferSize(), 0);
        EXPECT_EQ(canvas.window->format().stencilBufferSize(), 0);
        EXPECT_TRUE(qEnvironmentVariableIsEmpty("QSG_NO_DEPTH_BUFFER"));
        EXPECT_TRUE(qEnvironmentVariableIsEmpty("QSG_NO_STENCIL_BUFFER"));
        // Nor the texture atlas's size, asked for until the first frame.
        EXPECT_TRUE(qEnvironmentVariableIsEmpty("QSG_ATLAS_WIDTH"));
        EXPECT_TRUE(qEnvironmentVariableIsEmpty("QSG_ATLAS_HEIGHT"));
    }

    // Minimised: the page's view is hidden and nothing draws.
    canvas.window->showMinimized();
    ASSERT_TRUE(waitFor([&] { return !web->isVisible(); })) << "the page's view is hidden with its window";
    ASSERT_TRUE(waitForQuiet(canvas.window));
    auto minimised = framesDrawnOver(canvas.window, kSpan);
    EXPECT_EQ(minimised.frames, 0) << "frames drawn in " << minimised.seconds << " s minimised";

    canvas.window->showNormal();
    EXPECT_TRUE(waitFor([&] { return web->isVisible(); }));
    EXPECT_TRUE(waitForFrames(canvas.window, 5)) << "the orb breathes again";
}

// The pointer moved across the orb on the X screen and then off the window:
// the embedded page may never hear that it left, and the orb rests all the
// same, decided by the time since the last input. 20 s later the window
// (the orb the only thing drawing) shows at most 3 frames a second.
TEST_F(AvatarIdleDesktopTest, ThePointerMovedAcrossTheOrbAndOffTheWindowLeavesTheOrbResting)
{
    constexpr double kRestingFramesPerSecond = 3;
    IdleCanvas canvas([](DesktopOptions& options) { options.avatars.reduceMotion = [] { return false; }; });
    ASSERT_NE(canvas.page, nullptr) << "vello's core orb shows its page on the canvas";
    auto* orb = canvas.program.item("kiv.shell.canvasAvatar.orb");
    ASSERT_TRUE(waitUntilPlaced(canvas.window, orb));
    const auto area = onXScreen(*canvas.window, *orb);
    for (int step = 0; step <= 10; ++step) {
        const int x = area.left() + area.width() * step / 10;
        ASSERT_NO_FATAL_FAILURE(runXdotool({ "mousemove", "--sync", std::to_string(x), std::to_string(area.center().y()) }));
        QTest::qWait(100);
    }
    // Off the window, where the screen has room; else its far corner.
    const auto frame = canvas.window->frameGeometry();
    const auto screen = canvas.window->screen()->geometry();
    const QPoint away = frame.right() + 10 < screen.right() ? QPoint(screen.right() - 2, screen.top() + 2)
        : frame.bottom() + 10 < screen.bottom()              ? QPoint(screen.left() + 2, screen.bottom() - 2)
                                                             : QPoint(screen.right(), screen.bottom());
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "mousemove", "--sync", std::to_string(away.x()), std::to_string(away.y()) }));
    QElapsedTimer left;
    left.start();
    waitFor([&] { return left.elapsed() >= 20'000; }, 30s);
    const auto resting = framesDrawnOver(canvas.window, kSpan);
    EXPECT_GE(resting.frames, 1) << "the orb still breathes";
    EXPECT_LE(resting.frames, std::ceil(kRestingFramesPerSecond * resting.seconds) + 1)
        << resting.frames << " frames in " << resting.seconds << " s, 20 s after the pointer left";
}

// The message row holding the keyboard, as after the onboarding and every
// turn: its caret blinks a while after the last key, then stands lit, and
// the window with motion reduced draws nothing. A key wakes the blink.
TEST_F(AvatarIdleDesktopTest, TheFocusedMessageRowsCaretRestsLitAndTheWindowDrawsNothing)
{
    kiv::test::ScopedEnv reduced("KIV_REDUCE_MOTION", "1");
    IdleCanvas canvas([](DesktopOptions&) { });
    ASSERT_NE(canvas.window, nullptr);
    // The message row stands in the workbench's own window.
    QQuickWindow* row = nullptr;
    QQuickItem* field = nullptr;
    ASSERT_TRUE(waitFor([&] {
        row = canvas.program.app->workbench().panelWindow();
        field = row && row->isVisible() ? findItem(row, "messageField") : nullptr;
        return field != nullptr;
    }));
    ASSERT_TRUE(waitUntilPlaced(row, field));
    const auto at = onXScreen(*row, *field).center();
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "mousemove", "--sync", std::to_string(at.x()), std::to_string(at.y()), "click", "1" }));
    ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); }));
    auto* blink = field->findChild<QObject*>("messageFieldCaretBlink");
    auto* caret = findItem(row, "messageFieldCaret");
    ASSERT_TRUE(blink && caret);
    EXPECT_TRUE(blink->property("running").toBool()) << "the caret blinks right after the click";
    ASSERT_TRUE(waitFor([&] { return !blink->property("running").toBool(); })) << "the caret never rests";
    EXPECT_TRUE(caret->isVisible()) << "the resting caret stands lit";
    ASSERT_TRUE(waitForQuiet(row));
    auto still = framesDrawnOver(row, kSpan);
    EXPECT_EQ(still.frames, 0) << "frames drawn in " << still.seconds << " s with the message row focused at rest";
    ASSERT_NO_FATAL_FAILURE(runXdotool({ "type", "a" }));
    EXPECT_TRUE(waitFor([&] { return blink->property("running").toBool(); })) << "a key wakes the blink";
}

TEST_F(AvatarIdleDesktopTest, WithReducedMotionTheCoreOrbHoldsItsFirstFrameAndTheWindowDrawsNothing)
{
    kiv::test::ScopedEnv reduced("KIV_REDUCE_MOTION", "1");
    IdleCanvas canvas([](DesktopOptions&) { });
    ASSERT_NE(canvas.page, nullptr) << "the page draws its first frame";
    EXPECT_EQ(canvas.evaluate(QStringLiteral("window.kivHoldStill")).toBool(), true);
    ASSERT_TRUE(waitForQuiet(canvas.window));
    auto still = framesDrawnOver(canvas.window, kSpan);
    EXPECT_EQ(still.frames, 0) << "frames drawn in " << still.seconds << " s with motion reduced";
    saveShot(canvas.window, QStringLiteral("avatar-idle-canvas-reduced-motion"));
}

TEST_F(AvatarIdleDesktopTest, UnderTheOnboardingTheCanvasOrbStartsNoPageUntilTheOnboardingIsDone)
{
    ShellProgram program(ShellProgram::Onboarding::pending, [](DesktopOptions& options) {
        options.avatars.webOrbs = true;
        options.avatars.reduceMotion = [] { return false; };
    });
    ASSERT_TRUE(waitFor([&] {
        program.clock.advance(100ms);
        return program.item("kiv.onboarding") != nullptr && program.item("kiv.shell.canvasAvatar.orb") != nullptr;
    })) << "the onboarding shows over the canvas";
    auto* window = program.mainWindow();
    auto* orb = program.item("kiv.shell.canvasAvatar.orb");
    auto* core = orb->property("rendererItem").value<QQuickItem*>();
    ASSERT_NE(core, nullptr);
    // The window runs its frames for a while; the covered orb is not drawn
    // and its page, which would redraw the window ten times a second, is
    // never started.
    window->update();
    framesDrawnOver(window, kSpan);
    EXPECT_FALSE(orb->isVisible());
    EXPECT_EQ(core->property("page").value<QQuickItem*>(), nullptr) << "a page started under the onboarding";
    saveShot(window, QStringLiteral("avatar-idle-onboarding"));

    program.shell().completeOnboarding();
    ASSERT_TRUE(program.passSplash());
    EXPECT_TRUE(waitFor([&] {
        auto* shownOrb = program.item("kiv.shell.canvasAvatar.orb");
        auto* shownCore = shownOrb ? shownOrb->property("rendererItem").value<QQuickItem*>() : nullptr;
        auto* page = shownCore ? shownCore->property("page").value<QQuickItem*>() : nullptr;
        return page && page->property("pageShown").toBool();
    })) << "once the onboarding is done the orb shows its page";
    EXPECT_TRUE(waitForFrames(window, 5)) << "the orb breathes";
}
