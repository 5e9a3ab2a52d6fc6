// The dock's plain rules: edge names, the magnifier, clamps and geometry,
// the ordering rules and the reveal state on a hand-driven clock.

#include "KivBase/Scheduler.h"
#include "KivDock/DockGeometry.h"
#include "KivDock/DockMagnifier.h"
#include "KivDock/DockOrder.h"
#include "KivDock/DockPosition.h"
#include "KivDock/DockState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace kiv::dock;
using namespace std::chrono_literals;

namespace {

// NaN compares false with every number, itself included, so the clamp and magnifier checks that
// use it need the code under test to turn it into a real number first.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The lookup is case-sensitive: "Left" finds nothing, so a display name such as "Bottom" can't
// stand in for a raw value. Hidden answers false to both axis questions, so code must not read
// "not vertical" as "horizontal".
TEST(DockPositionTests, RawValuesMatchExactlyAndHiddenHasNoAxis)
{
    for (auto position : allDockPositions)
        EXPECT_EQ(dockPositionFromRaw(rawValue(position)), position) << rawValue(position);
    EXPECT_EQ(dockPositionFromRaw("Left"), std::nullopt);
    EXPECT_EQ(dockPositionFromRaw(""), std::nullopt);
    EXPECT_EQ(displayName(DockPosition::bottom), "Bottom");
    EXPECT_TRUE(isVertical(DockPosition::right));
    EXPECT_TRUE(isHorizontal(DockPosition::top));
    EXPECT_FALSE(isVertical(DockPosition::hidden));
    EXPECT_FALSE(isHorizontal(DockPosition::hidden));
}

TEST(DockMagnifierTests, CurveFallsFromThePeakToOneAtThreeIconSizes)
{
    struct Case {
        double iconSize, magnification, distance;
        // Only this offset reaches the magnifier; distance above just labels a failure. An empty
        // offset means no cursor at all, which is different from a cursor at distance 0.
        std::optional<double> cursorOffset;
        double expected;
    };
    // The figures fit 1 + (magnification - 1) * (1 - (d / (3 * iconSize))²). For size 20,
    // magnification 1.6 and distance 15, d / 60 is 0.25, so the scale is 1 + 0.6 * 0.9375 =
    // 1.5625. From three icon sizes outwards it stays at 1, as it does with no cursor, a zero icon
    // size or a NaN magnification.
    const Case cases[] = {
        { 20, 2, 0, 0.0, 2 },
        { 20, 2, 30, 30.0, 1.75 },
        { 20, 2, -30, -30.0, 1.75 },
        { 20, 2, 60, 60.0, 1 },
        { 20, 2, 500, 500.0, 1 },
        { 20, 1.6, 15, 15.0, 1.5625 },
        { 40, 2.5, 0, 0.0, 2.5 },
        { 40, 2.5, 60, 60.0, 2.125 },
        { 40, 2.5, 120, 120.0, 1 },
        { 20, 1, 0, 0.0, 1 },
        { 20, 2, 0, std::nullopt, 1 },
        { 0, 2, 0, 0.0, 1 },
        { 20, kNaN, 0, 0.0, 1 },
    };
    for (const auto& c : cases) {
        const double center = 100;
        std::optional<double> cursor;
        if (c.cursorOffset)
            cursor = center + *c.cursorOffset;
        EXPECT_DOUBLE_EQ(DockMagnifier::scale(center, cursor, c.iconSize, c.magnification), c.expected)
            << c.iconSize << " " << c.magnification << " " << c.distance;
    }
}

TEST(DockGeometryTests, ClampsAndHideOffsets)
{
    // Icon sizes are held to 15 to 40 and magnifications to 1 to 2.5. NaN lands on the lower bound
    // of each.
    EXPECT_EQ(clampIconSize(10), 15);
    EXPECT_EQ(clampIconSize(50), 40);
    EXPECT_EQ(clampIconSize(kNaN), 15);
    EXPECT_EQ(clampMagnification(0.5), 1.0);
    EXPECT_EQ(clampMagnification(3), 2.5);
    EXPECT_EQ(clampMagnification(kNaN), 1.0);

    struct Case {
        double iconSize;
        DockPosition position;
        DockOffset expected;
    };
    // Each offset is the slot's thickness across the edge plus 24, signed towards that edge: 75.6
    // + 24 = 99.6 for a 40-point left dock, 65 + 24 = 89 at the bottom. A hidden dock has no edge
    // to slide past and stays at zero.
    const Case cases[] = {
        { 40, DockPosition::left, { -99.6, 0 } },
        { 40, DockPosition::right, { 99.6, 0 } },
        { 40, DockPosition::bottom, { 0, 89 } },
        { 40, DockPosition::top, { 0, -89 } },
        { 15, DockPosition::left, { -72.6, 0 } },
        { 40, DockPosition::hidden, { 0, 0 } },
    };
    for (const auto& c : cases) {
        const auto offset = hideOffset(c.iconSize, c.position, true, false);
        // Sums such as 75.6 + 24 have no exact binary form, hence a tolerance instead of equality.
        EXPECT_NEAR(offset.x, c.expected.x, 1e-9) << rawValue(c.position);
        EXPECT_NEAR(offset.y, c.expected.y, 1e-9) << rawValue(c.position);
    }
    // The offset is non-zero only for the flag pair true, false; changing either flag leaves the
    // dock in place.
    EXPECT_EQ(hideOffset(40, DockPosition::left, true, true), DockOffset {});
    EXPECT_EQ(hideOffset(40, DockPosition::left, false, false), DockOffset {});
}

TEST(DockGeometryTests, SlotsTitlesAndStripLength)
{
    // The title size is 0.4 of the icon size with a floor: 32 gives 12.8, while 15 would give 6
    // and is raised to 9. The slot widths below fit 5.4 title sizes, as in 12.8 * 5.4 = 69.12, and
    // 75.6 at size 40 matches a title of 14 rather than 16.
    EXPECT_DOUBLE_EQ(titleFontSize(15), 9);
    EXPECT_DOUBLE_EQ(slotWidth(15, DockPosition::left), 48.6);
    EXPECT_DOUBLE_EQ(slotHeight(15, DockPosition::left), 32);
    EXPECT_DOUBLE_EQ(slotWidth(40, DockPosition::left), 75.6);
    EXPECT_DOUBLE_EQ(slotHeight(40, DockPosition::left), 62);
    EXPECT_DOUBLE_EQ(slotWidth(40, DockPosition::bottom), 75.6);
    EXPECT_DOUBLE_EQ(slotHeight(40, DockPosition::bottom), 65);
    EXPECT_DOUBLE_EQ(titleFontSize(32), 12.8);
    EXPECT_NEAR(slotWidth(32, DockPosition::left), 69.12, 1e-9);

    // Only the first space becomes a line break. A title with a space just at its start or end is
    // returned unchanged, since a break there would leave an empty line.
    EXPECT_EQ(stackedTitle("Vir Urodo Store"), "Vir\nUrodo Store");
    EXPECT_EQ(stackedTitle("Chat Room"), "Chat\nRoom");
    for (const auto* single : { "Notes", " Notes", "Notes ", "", " " })
        EXPECT_EQ(stackedTitle(single), single) << '"' << single << '"';

    // Tile 0 of a 20-point left dock sits at 6 + 10 + 2; the pitch is the
    // slot (20 + 13 + 4), its 12 points of hit zone and the 22-point gap.
    EXPECT_DOUBLE_EQ(estimatedIconCenter(0, 20, DockPosition::left), 18);
    EXPECT_DOUBLE_EQ(estimatedIconCenter(2, 20, DockPosition::left), 18 + 2 * 71);
    // Along the bottom the tiles advance by slot width, not height: 75.6 plus the same 34 of hit
    // zone and gap, then 6 + 20 + 7 to the icon's centre, 142.6 in all.
    EXPECT_DOUBLE_EQ(estimatedIconCenter(1, 40, DockPosition::bottom), 75.6 + 34 + 6 + 20 + 7);

    // A vertical dock takes the height less 109, a horizontal one the width less 120. The last
    // case would leave 200 - 109 = 91 and is raised to the minimum of 120.
    EXPECT_DOUBLE_EQ(stripMaxLength(DockPosition::left, 1440, 900), 791);
    EXPECT_DOUBLE_EQ(stripMaxLength(DockPosition::bottom, 1440, 900), 1320);
    EXPECT_DOUBLE_EQ(stripMaxLength(DockPosition::right, 300, 200), 120);
}

TEST(DockOrderTests, DropsAndArrowsReorderAsTheDockReportsThem)
{
    const AppIDs ids { "a", "b", "c", "d" };
    // The dragged id takes the index its target had, so it lands after the target when moving
    // forward and before it when moving back. The same id twice or an unknown id leaves the list
    // as it was.
    EXPECT_EQ(reorder(ids, "a", "c"), (AppIDs { "b", "c", "a", "d" }));
    EXPECT_EQ(reorder(ids, "d", "b"), (AppIDs { "a", "d", "b", "c" }));
    EXPECT_EQ(reorder(ids, "b", "b"), ids);
    EXPECT_EQ(reorder(ids, "x", "b"), ids);
    EXPECT_EQ(reorder(ids, "b", "x"), ids);

    // Unlike reorder, moveBy returns nullopt when nothing would move, so a caller can tell a
    // refused step from a new order. An overlong step is cut at the end of the list: c at index 2
    // moved by -5 goes to index 0.
    EXPECT_EQ(moveBy(ids, "d", 1), std::nullopt);
    EXPECT_EQ(moveBy(ids, "a", -1), std::nullopt);
    EXPECT_EQ(moveBy(ids, "x", 1), std::nullopt);
    EXPECT_EQ(moveBy(ids, "b", 1), (AppIDs { "a", "c", "b", "d" }));
    EXPECT_EQ(moveBy(ids, "c", -1), (AppIDs { "a", "c", "b", "d" }));
    EXPECT_EQ(moveBy(ids, "c", -5), (AppIDs { "c", "a", "b", "d" }));
    EXPECT_EQ(moveBy({}, "a", 1), std::nullopt);
}

// Member order matters: state uses clock and its callback writes changes, so both must be built
// before it and destroyed after it. The dock starts out revealed.
struct StateFixture : ::testing::Test {
    kiv::ManualScheduler clock;
    int changes { 0 };
    DockState state { clock, true, [this] { ++changes; } };
};

TEST_F(StateFixture, TwoHidesATenthApartHideOnceAfterTheSecond)
{
    state.setCursor(12);
    // Placing the cursor has already notified once; the reset leaves only what the hide itself
    // reports.
    changes = 0;
    state.scheduleHide(0.3);
    clock.advance(100ms);
    // The second request replaces the first and restarts the delay, moving the hide from 300 ms to
    // 400 ms. The clock then stands at 399 ms with the dock still shown, and one more millisecond
    // hides it.
    state.scheduleHide(0.3);
    clock.advance(299ms);
    EXPECT_TRUE(state.isRevealed());
    EXPECT_EQ(changes, 0);
    clock.advance(1ms);
    EXPECT_FALSE(state.isRevealed());
    EXPECT_EQ(state.cursorAlongAxis(), std::nullopt);
    // Hiding also clears the cursor, yet both changes arrive as a single notification.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(clock.pending(), 0u);
}

TEST_F(StateFixture, RevealCancelsTheHideAndStaysQuietWhenShown)
{
    state.scheduleHide(0.3);
    // On a dock already shown, reveal only drops the pending hide and tells nobody. The full
    // second below goes well past the 0.3 s delay to show that the hide is really gone.
    state.reveal();
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(state.hasPendingHide());
    clock.advance(1s);
    EXPECT_TRUE(state.isRevealed());

    state.setRevealed(false);
    changes = 0;
    state.reveal();
    EXPECT_TRUE(state.isRevealed());
    EXPECT_EQ(changes, 1);
}

TEST_F(StateFixture, SetCursorNotifiesOnlyOnChange)
{
    state.setCursor(std::nullopt);
    EXPECT_EQ(changes, 0);
    state.setCursor(4);
    state.setCursor(4);
    EXPECT_EQ(changes, 1);
    state.setCursor(5);
    state.setCursor(std::nullopt);
    // The three are 4, 5 and the clearing; the repeated 4 and the first clearing of an empty
    // cursor add none.
    EXPECT_EQ(changes, 3);
}

TEST_F(StateFixture, SyncRevealAndScrollRules)
{
    state.setCursor(30);
    state.scheduleHide(0.3);
    // Passing true hides at once without waiting for the 0.3 s, and takes the cursor and the
    // pending hide with it, so no late hide can strike after the next reveal.
    syncReveal(state, true);
    EXPECT_FALSE(state.isRevealed());
    EXPECT_EQ(state.cursorAlongAxis(), std::nullopt);
    EXPECT_FALSE(state.hasPendingHide());
    syncReveal(state, false);
    EXPECT_TRUE(state.isRevealed());

    DockScrollTracker scroll;
    state.setCursor(30);
    scroll.apply(state, -0.5);
    EXPECT_EQ(state.cursorAlongAxis(), 30);
    // The small offset above leaves the cursor alone; this larger one clears it and is remembered
    // as the last offset.
    scroll.apply(state, -1.1);
    EXPECT_EQ(state.cursorAlongAxis(), std::nullopt);
    EXPECT_DOUBLE_EQ(scroll.lastOffset(), -1.1);
}

// The clock outlives the state here, so a hide left in its queue would run against a destroyed
// object. Destroying the state has to withdraw it.
TEST(DockStateLifetimeTests, AStateGoneBeforeItsHideLeavesNothingToRun)
{
    kiv::ManualScheduler clock;
    auto state = std::make_unique<DockState>(clock, true);
    state->scheduleHide(0.3);
    state.reset();
    EXPECT_EQ(clock.advance(1s), 0);
}

} // namespace
