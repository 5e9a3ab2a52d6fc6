/*
 * Checks where the workbench panel sits relative to the main window and how tall its drawer may
 * grow, first on the bare geometry functions and then through the controller. The fixture attaches
 * a fake main window, installs a fake panel and hands the controller a clock that moves when a
 * test advances it. Window changes and user moves are fed in through the fakes, and the results
 * are read back from the panel's frame, opacity and parent and from the controller's signals.
 * Fades, snaps and the check after a drag need the clock advanced before their outcome can be
 * read.
 */
#include "FakeWindows.h"

#include "KivBase/Scheduler.h"
#include "KivWorkbench/WorkbenchPanelController.h"
#include "KivWorkbench/WorkbenchPanelGeometry.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace kiv::workbench::test {
namespace {

using namespace std::chrono_literals;

TEST(WorkbenchGeometryTest, TheDrawerCapFollowsContentScreenAndPanelButNeverFallsBelowAHundred)
{
    const QRectF main(100, 100, 1100, 720);
    struct Case {
        const char* name;
        double content;
        std::optional<QRectF> screen;
        double panelHeight;
        double cap;
        double required;
    };
    // Without a screen the cap is the content height less 159, and the required panel height is
    // that cap plus 160: 700 gives 541 and 701. For 120 the result of -39 is raised to 100, which
    // requires 260. With the low screen, 808 - 600 - 180 = 28 is raised to 100 too. A screen
    // lowers the cap but not the required height: content 900 still requires 741 + 160 = 901
    // beside a cap of 628.
    const std::vector<Case> cases {
        { "content 700", 700, std::nullopt, 1200, 541, 701 },
        { "tiny window", 120, std::nullopt, 1200, 100, 260 },
        // The docked bottom at 808: 808 - 0 - 180 = 628 is above the content cap.
        { "roomy screen", 900, QRectF(0, 0, 1920, 1080), 1200, 628, 901 },
        { "screen top near the window", 700, QRectF(0, 600, 1920, 480), 1200, 100, 701 },
        // A short panel grows to what the cap needs before the cap is read.
        { "short panel", 700, std::nullopt, 300, 541, 701 },
    };
    for (const auto& c : cases) {
        auto room = drawerRoom(c.content, main, c.screen, c.panelHeight);
        EXPECT_DOUBLE_EQ(room.maxDrawerHeight, c.cap) << c.name;
        EXPECT_DOUBLE_EQ(room.requiredPanelHeight, c.required) << c.name;
    }
    // Centred, its bottom 12 above the main window's bottom.
    EXPECT_EQ(dockedOrigin(main, { 736, 1200 }), QPointF(100 + 550 - 368, 100 + 720 - 12 - 1200));
}

// Each test starts with the window attached and the panel installed but not yet shown. The
// controller is declared last, so it is destroyed while the clock and both windows still exist.
class PanelControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller.attach(main);
        controller.install(panel);
    }

    // Worked out afresh from the present frames, so it follows the main window. The panel's own
    // position plays no part, which makes it usable as the home position during a drag.
    QPointF docked() const { return dockedOrigin(main.frame(), panel.frame().size()); }

    ManualScheduler clock;
    FakeMainWindow main;
    FakePanelWindow panel;
    WorkbenchPanelController controller { clock };
};

TEST_F(PanelControllerTest, ShowingDocksTheHungPanelAndFadesItInWhileItsOwnMovesKeepItDocked)
{
    QSignalSpy docking(&controller, &WorkbenchPanelController::isDockedChanged);
    EXPECT_DOUBLE_EQ(controller.maxDrawerHeight(), 541);
    controller.show();
    EXPECT_TRUE(controller.isVisible());
    EXPECT_TRUE(panel.onScreen);
    EXPECT_EQ(panel.parent, &main);
    EXPECT_EQ(panel.frame().topLeft(), docked());
    EXPECT_EQ(panel.frame().bottom(), main.frame().bottom() - 12);
    EXPECT_DOUBLE_EQ(panel.opacity, 0);
    // At 90 ms the fade is under way, and at 190 ms in total it has ended.
    clock.advance(90ms);
    EXPECT_GT(panel.opacity, 0);
    EXPECT_LT(panel.opacity, 1);
    clock.advance(100ms);
    EXPECT_DOUBLE_EQ(panel.opacity, 1);

    // Moves and resizes of the main window carry the panel along without undocking it.
    main.moveTo({ 300, 200 });
    EXPECT_EQ(panel.frame().topLeft(), docked());
    main.resizeTo({ 1300, 900 }, 880);
    EXPECT_EQ(panel.frame().topLeft(), docked());
    EXPECT_TRUE(controller.isDocked());
    EXPECT_EQ(docking.count(), 0);
    // The panel has been moved several times by now, but by the controller itself. Had those moves
    // been taken for a user's drag, a check would be waiting here.
    EXPECT_EQ(clock.pending(), 0u) << "no end-of-drag check was armed";
}

TEST_F(PanelControllerTest, AReleaseWithinEightyPointsSnapsBackAndOneFurtherFloatsWhereItWasLeft)
{
    controller.show();
    clock.advance(200ms);
    const QPointF home = docked();

    // Exactly 80 from home is still within reach of the dock. The panel counts as undocked from
    // the first move, and the distance is judged once the moves have stopped for 180 ms.
    panel.userMovesTo(home + QPointF(80, 0));
    EXPECT_FALSE(controller.isDocked());
    clock.advance(170ms);
    EXPECT_FALSE(controller.isDocked()) << "the check waits 0.18 s after the last move";
    clock.advance(10ms);
    EXPECT_TRUE(controller.isDocked());
    clock.advance(200ms);
    EXPECT_EQ(panel.frame().topLeft(), home);
    EXPECT_TRUE(controller.isDocked()) << "the snap's own moves do not undock";
    EXPECT_FALSE(controller.lastFloatingOrigin());

    // Half a point beyond the limit the check leaves the panel where it is and records that place
    // as the floating origin.
    panel.userMovesTo(home + QPointF(80.5, 0));
    clock.advance(200ms);
    EXPECT_FALSE(controller.isDocked());
    ASSERT_TRUE(controller.lastFloatingOrigin());
    EXPECT_EQ(*controller.lastFloatingOrigin(), home + QPointF(80.5, 0));

    // A floating panel stays put while the main window moves, and comes back there.
    main.moveTo({ 50, 50 });
    EXPECT_EQ(panel.frame().topLeft(), home + QPointF(80.5, 0));
    controller.hide();
    EXPECT_FALSE(panel.onScreen);
    EXPECT_EQ(panel.parent, nullptr);
    // The frame is overwritten directly, so the old position can come back on show only from the
    // origin the controller remembered.
    panel.frameRect.moveTopLeft({ 0, 0 });
    controller.show();
    EXPECT_EQ(panel.frame().topLeft(), home + QPointF(80.5, 0));
}

TEST_F(PanelControllerTest, TheGripDragsThePanelItselfWithoutAWindowManagerAndChecksOnlyAfterTheRelease)
{
    controller.show();
    clock.advance(200ms);
    const QPointF home = docked();
    controller.beginDrag({ 500, 600 });
    // The panel moves by the pointer's offset from where the drag began: 530 - 500 = 30 and 560 -
    // 600 = -40. That is 50 from home, near enough to snap back after the release.
    controller.dragTo({ 530, 560 });
    EXPECT_EQ(panel.frame().topLeft(), home + QPointF(30, -40));
    EXPECT_FALSE(controller.isDocked());
    clock.advance(1s);
    EXPECT_FALSE(controller.isDocked()) << "a panel still held is not released";
    controller.endDrag();
    // Long enough for both the 180 ms check and the snap's animation that follows it.
    clock.advance(400ms);
    EXPECT_TRUE(controller.isDocked());
    EXPECT_EQ(panel.frame().topLeft(), home);

    // Where a window manager moves windows, the controller leaves it to it.
    panel.hasWindowManager = true;
    controller.beginDrag({ 500, 600 });
    controller.dragTo({ 900, 900 });
    EXPECT_EQ(panel.frame().topLeft(), home);
}

TEST_F(PanelControllerTest, TheCapIsAnnouncedOnlyPastAPointAndAttachingTwiceOrAnotherWindowRewiresOnce)
{
    QSignalSpy caps(&controller, &WorkbenchPanelController::maxDrawerHeightChanged);
    // A content height of 700.5 would give a cap of 541.5. The change is below a point, so there
    // is no signal and the old 541 stays in force.
    main.resizeTo({ 1100, 720.5 }, 700.5);
    EXPECT_EQ(caps.count(), 0);
    EXPECT_DOUBLE_EQ(controller.maxDrawerHeight(), 541);
    main.resizeTo({ 1100, 760 }, 740);
    EXPECT_EQ(caps.count(), 1);
    EXPECT_DOUBLE_EQ(controller.maxDrawerHeight(), 581);
    // The panel grows for a tall window and never shrinks back.
    main.resizeTo({ 1100, 1300 }, 1290);
    EXPECT_DOUBLE_EQ(panel.frame().height(), 1291);
    main.resizeTo({ 1100, 700 }, 680);
    EXPECT_DOUBLE_EQ(panel.frame().height(), 1291);

    controller.show();
    // Attaching the window already attached must keep the shown panel hung on it. Attaching
    // another one stops listening to the first and both reparents and docks the panel at once.
    controller.attach(main);
    EXPECT_EQ(panel.parent, &main);
    FakeMainWindow other;
    other.frameRect = { 400, 300, 900, 640 };
    controller.attach(other);
    EXPECT_FALSE(main.isListenedTo());
    EXPECT_TRUE(other.isListenedTo());
    EXPECT_EQ(panel.parent, &other);
    EXPECT_EQ(panel.frame().topLeft(), dockedOrigin(other.frame(), panel.frame().size()));
    controller.attach(main);
    EXPECT_FALSE(other.isListenedTo());
}

TEST_F(PanelControllerTest, MinimisingHidesThePanelAndRestoringShowsItOnlyIfItWasShown)
{
    controller.show();
    main.tell(WorkbenchMainWindow::Change::minimized);
    EXPECT_FALSE(panel.onScreen);
    // Minimising takes the panel off the screen but keeps the visible flag, and that flag decides
    // whether restoring brings the panel back. After hide the flag is down, so the second restore
    // leaves the panel away.
    EXPECT_TRUE(controller.isVisible());
    main.tell(WorkbenchMainWindow::Change::restored);
    EXPECT_TRUE(panel.onScreen);
    controller.hide();
    main.tell(WorkbenchMainWindow::Change::minimized);
    main.tell(WorkbenchMainWindow::Change::restored);
    EXPECT_FALSE(panel.onScreen);
}

TEST(PanelControllerAloneTest, WithoutAPanelShowDoesNothingAndHideStillClearsTheFlag)
{
    ManualScheduler clock;
    WorkbenchPanelController controller(clock);
    controller.show();
    EXPECT_FALSE(controller.isVisible());
    controller.hide();
    EXPECT_FALSE(controller.isVisible());
    // The cap a controller reports before a window has been attached.
    EXPECT_DOUBLE_EQ(controller.maxDrawerHeight(), 600);
}

} // namespace
} // namespace kiv::workbench::test
