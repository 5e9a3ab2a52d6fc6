/*
 * Checks when an orb draws, how long a step each frame gets and how a drag turns it. The step and
 * drag arithmetic is tested directly; the rest runs a real orb in a window, with FrameProbe as its
 * renderer. The probe writes what it is handed into its state, and OrbHost reads that back through
 * figures(). OrbFrame must register the probe and install the stepped clock before a test makes
 * its host.
 */
#include "OrbHost.h"

#include "KivOrbRenderers/OrbRendererCatalogue.h"

#include <QPainter>

using namespace kiv::orbs;
using namespace kiv::orbs::test;

namespace {

// A renderer that only records what the frame hands it.
struct FrameProbe {
    static constexpr OrbTimeline kTimeline { 1.0 / 15, kStops };
    static constexpr OrbDrag kDrag = OrbDrag::tilted;
    // Longer than the 1/15 s frame interval (about 0.067 s), so a regular frame keeps its true
    // step and only a late one is cut.
    static constexpr double kCap = 0.1;

    struct DrawState {
        int advances { 0 };
        int appears { 0 };
        double prevTime { 0 };
        // frameStep() does not return less than zero, so -1 marks a state that has not been
        // advanced yet.
        double dt { -1 };
        QSizeF size;
    };

    explicit FrameProbe(const OrbInputs&) { }
    DrawState makeState() const { return {}; }
    void appear(DrawState& state) const { ++state.appears; }
    void advance(DrawState& state, const AudioSample&, QSizeF size, double time, const DragRotation&) const
    {
        // The step must be taken before prevTime is overwritten, or every gap would be zero. With
        // prevTime still 0, the first frame sees a huge gap and gets the cap.
        state.dt = frameStep(time, state.prevTime, kCap);
        state.prevTime = time;
        state.size = size;
        ++state.advances;
    }
    void paint(QPainter& painter, const DrawState& state) const
    {
        // A solid fill of the whole canvas makes any painting show up in a pixel count; an empty
        // size fills nothing.
        painter.fillRect(QRectF(QPointF(), state.size), Qt::red);
    }
    QVariantMap figures(const DrawState& state) const
    {
        return { { "dt", state.dt }, { "advances", state.advances }, { "appears", state.appears } };
    }
};

struct ProbeRegistration {
    ProbeRegistration() { addOrbRendererKind(orbRendererKind<FrameProbe>(QStringLiteral("FrameProbe"), {})); }
};

class OrbFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A static local is built once, at the first SetUp(), so all tests of the fixture share
        // one registration.
        static ProbeRegistration registration;
        clock.install();
    }
    // Its destructor clears the installed clock after each test, once the hosts in the test's body
    // are gone.
    SteppedClock clock;
};

} // namespace

TEST(OrbFrameStep, IsTheGapSinceTheLastFrameHeldWithinZeroAndTheCap)
{
    struct Case {
        double time, previous, expected;
    };
    for (auto [time, previous, expected] : { Case { 100, 0, 0.1 }, Case { 100.05, 100, 0.05 }, Case { 130, 100, 0.1 },
             Case { 99, 100, 0 } })
        EXPECT_NEAR(frameStep(time, previous, 0.1), expected, 1e-12) << time << " after " << previous;
}

TEST(OrbDragRotation, TiltedDragStopsAtTheLimitKeepsTheTurnAndTheNextDragGoesOnFromIt)
{
    DragRotation drag;
    // At 0.008 rad a point, 400 points up would add 3.2 rad, so rotX stops at 1.2; 50 points
    // across give 0.4.
    drag.change(OrbDrag::tilted, { 50, -400 }, { 10, 10 });
    EXPECT_DOUBLE_EQ(drag.rotX, 1.2);
    EXPECT_DOUBLE_EQ(drag.rotY, 0.4);
    EXPECT_TRUE(drag.touching);
    drag.end();
    EXPECT_DOUBLE_EQ(drag.rotX, 1.2);
    // The new drag starts from the limited 1.2, not from where the pointer would have led: 1.2 -
    // 50 * 0.008 = 0.8.
    drag.change(OrbDrag::tilted, { 25, 50 }, { 10, 10 });
    EXPECT_NEAR(drag.rotX, 0.8, 1e-12);
    EXPECT_NEAR(drag.rotY, 0.6, 1e-12);
    EXPECT_EQ(drag.touchHueShift, 0);

    DragRotation hue;
    hue.change(OrbDrag::tiltedWithHue, { 10, 0 }, { 150, 40 });
    hue.end();
    EXPECT_DOUBLE_EQ(hue.touchHueShift, 0.5);
}

TEST(OrbDragRotation, FreeDragTurnsAHundredthOfARadianPerPointWithoutLimit)
{
    DragRotation drag;
    drag.change(OrbDrag::free, { 0, 100 }, {});
    EXPECT_NEAR(drag.rotX, 1.15, 1e-12);
    // The offset counts from the start of the drag and replaces the earlier one. rotX starts at
    // 0.15, so 400 points give 0.15 + 4 = 4.15, not 5.15.
    drag.change(OrbDrag::free, { 0, 400 }, {});
    EXPECT_NEAR(drag.rotX, 4.15, 1e-12);
    drag.end();
    drag.change(OrbDrag::free, { 100, 0 }, {});
    EXPECT_NEAR(drag.rotX, 4.15, 1e-12);
    EXPECT_NEAR(drag.rotY, 1.0, 1e-12);
}

TEST_F(OrbFrame, AnActiveOrbDrawsEveryFifteenthOfASecondAndAfterAPauseStepsAtMostTheCap)
{
    OrbHost host(QStringLiteral("FrameProbe"));
    ASSERT_TRUE(host.orb);
    ASSERT_TRUE(host.drawsFrames(2));
    EXPECT_TRUE(host.orb->running());
    EXPECT_NEAR(host.orb->interval(), 1.0 / 15, 1e-9);
    EXPECT_EQ(host.number("appears"), 1);
    EXPECT_DOUBLE_EQ(host.frames().front().value("dt").toDouble(), 0.1) << "the first frame steps by the cap";

    // The clock stands still unless the test moves it, so only the first frame after a change
    // shows the gap. The tolerance is 1e-6 because doubles near 788918400 lie about 1.2e-7 apart.
    clock.seconds += 0.04;
    EXPECT_NEAR(host.nextFrame().value("dt").toDouble(), 0.04, 1e-6);
    clock.seconds += 30;
    EXPECT_DOUBLE_EQ(host.nextFrame().value("dt").toDouble(), 0.1);
    clock.seconds -= 5;
    EXPECT_DOUBLE_EQ(host.nextFrame().value("dt").toDouble(), 0.0) << "a clock set back never steps backwards";
    EXPECT_DOUBLE_EQ(host.orb->frameTime(), clock.seconds);
}

TEST_F(OrbFrame, ReducedMotionOrAnInactiveOrbDrawsExactlyOneFrame)
{
    for (bool reduced : { true, false }) {
        // The clock outlives each pass, so the second must set this back to false; then isActive
        // alone stops the orb.
        clock.reduceMotion = reduced;
        OrbHost host(QStringLiteral("FrameProbe"), reduced ? QString() : QStringLiteral("isActive: false"));
        ASSERT_TRUE(host.orb);
        ASSERT_TRUE(host.drawsFrames());
        EXPECT_FALSE(host.orb->running()) << "reduced " << reduced;
        EXPECT_EQ(host.orb->interval(), 0);
        EXPECT_EQ(host.orb->reduceMotion(), reduced);
        // Gives a surplus frame the chance to arrive before the count is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(host.orb->frameCount(), 1);
        EXPECT_EQ(host.number("advances"), 1);
    }
}

TEST_F(OrbFrame, OnlyItsOwnWindowBeingHiddenStopsTheOrbAndShowingItResumesDrawing)
{
    OrbHost host(QStringLiteral("FrameProbe"));
    OrbHost other(QStringLiteral("FrameProbe"));
    ASSERT_TRUE(host.orb && other.orb);
    ASSERT_TRUE(host.drawsFrames());

    other.window().hide();
    ASSERT_TRUE(waitFor([&] { return !other.orb->running(); }));
    EXPECT_TRUE(host.orb->running());
    EXPECT_TRUE(host.orb->windowVisible());
    EXPECT_FALSE(other.orb->windowVisible());
    // Read only after the orb has stopped; the two frames the other host draws next are the time
    // in which a wrong one could appear.
    auto frozen = other.orb->frameCount();
    ASSERT_TRUE(host.drawsFrames(2));
    EXPECT_EQ(other.orb->frameCount(), frozen);

    clock.seconds += 10;
    // Taken before the window is shown, so it is the index of the first frame after the pause.
    // That frame steps 0.1, not 10.
    auto drawn = other.frames().size();
    other.window().show();
    ASSERT_TRUE(waitFor([&] { return other.frames().size() > drawn; }));
    EXPECT_DOUBLE_EQ(other.frames()[drawn].value("dt").toDouble(), 0.1);
    EXPECT_TRUE(other.orb->running());
}

TEST_F(OrbFrame, TurningOnReducedMotionStopsADrawingOrb)
{
    OrbHost host(QStringLiteral("FrameProbe"));
    ASSERT_TRUE(host.orb);
    ASSERT_TRUE(host.drawsFrames());
    clock.reduceMotion = true;
    // No wait follows, so this call itself has to stop the orb.
    OrbEnvironment::motionSettingChanged();
    EXPECT_FALSE(host.orb->running());
    EXPECT_TRUE(host.orb->reduceMotion());
}

TEST_F(OrbFrame, ACanvasWithoutAreaAdvancesItsStateAndPaintsNothing)
{
    OrbHost host(QStringLiteral("FrameProbe"), QStringLiteral("anchors.fill: undefined; width: 0; height: 0"));
    ASSERT_TRUE(host.orb);
    ASSERT_TRUE(host.drawsFrames(2));
    EXPECT_GE(host.number("advances"), 2);
    // The window is black and paintedPixels() skips black, so any count would come from the orb.
    EXPECT_EQ(paintedPixels(host.grab()), 0);
}

TEST_F(OrbFrame, AMouseDragTiltsTheOrbToItsLimitAndTheTiltStaysAfterRelease)
{
    OrbHost host(QStringLiteral("FrameProbe"));
    ASSERT_TRUE(host.orb);
    ASSERT_TRUE(host.drawsFrames());
    // Starting at y = 180 leaves room for 170 points of upward travel inside the 200-point window.
    QPoint start(100, 180);
    QTest::mousePress(&host.window(), Qt::LeftButton, {}, start);
    for (int step = 1; step <= 17; ++step)
        QTest::mouseMove(&host.window(), start - QPoint(step * 2, step * 10));
    EXPECT_TRUE(host.orb->isTouching());
    EXPECT_DOUBLE_EQ(host.orb->dragRotX(), 1.2) << "170 points up would tilt 1.36 rad";
    EXPECT_LT(host.orb->dragRotY(), 0);
    QTest::mouseRelease(&host.window(), Qt::LeftButton, {}, start - QPoint(34, 170));
    EXPECT_FALSE(host.orb->isTouching());
    EXPECT_DOUBLE_EQ(host.orb->dragRotX(), 1.2);
}
