/*
 * Drives a canvas's card layout with a clock moved by hand and a real layout folder. A registered
 * card takes its frame from the saved file or, failing that, from its default resolved against the
 * canvas size. Changes to cards schedule a save, which reaches the disk through CardPersistence
 * once 500 ms pass without another change. The staggered reveal runs on the same clock, so a test
 * has to advance it to see either effect.
 */
#include "KivAppKitQt/CardLayoutState.h"
#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kiv::appkit {
namespace {

using namespace std::chrono_literals;

// A canvas's state on a fresh data folder, timed by hand.
struct Canvas {
    // The folder comes first because persistence is built from its path. Each test declares the
    // Canvas before the state it opens, so the state is destroyed before the clock and persistence
    // it was given.
    kiv::test::TempDir data;
    ManualScheduler clock;
    CardPersistence persistence { data.path() };

    // Makes a new state on each call, so a test can save a layout first and then open a state that
    // finds it.
    std::unique_ptr<CardLayoutState> open(const QString& appID = QStringLiteral("notes"))
    {
        return std::make_unique<CardLayoutState>(appID, persistence, clock);
    }
    std::string file(const std::string& name = "notes") const { return data.path() + "/layout/" + name + ".json"; }
    bool written(const std::string& name = "notes") const { return std::filesystem::exists(file(name)); }
};

TEST(CardLayoutStateTest, AFreshCanvasPlacesCardsAgainstTheFallbackSizeAndRevealsThemBackToFrontOnAGrowingStagger)
{
    Canvas canvas;
    auto state = canvas.open();
    EXPECT_FALSE(state->loadedFromDisk());
    const QString ids[] = { "a", "b", "c", "d" };
    // With a padding of 20, x is 1280 - 240 - 20 = 1020 and y is 20.
    for (const auto& id : ids)
        state->registerCard(id, CardDefault::topRight(240, 200));
    // The canvas size is still unknown: 1280 × 800 stands in.
    EXPECT_EQ(state->position("a"), QPointF(1020, 20));
    EXPECT_EQ(state->zOrder(), QStringList({ "a", "b", "c", "d" }));

    state->updateCanvasSize({ 800, 600 });
    state->startStaggeredReveal();
    auto revealed = [&] {
        QStringList shown;
        for (const auto& id : ids) {
            if (state->isRevealed(id))
                shown.append(id);
        }
        return shown;
    };
    // The gaps grow by 80 ms each time: b appears at 80 ms, c at 80 + 160 = 240 and d at 240 + 240
    // = 480. Each pair of steps stops 1 ms short of a reveal and then reaches it.
    const std::pair<std::chrono::milliseconds, QStringList> steps[] = {
        { 0ms, { "a" } },
        { 79ms, { "a" } },
        { 1ms, { "a", "b" } },
        { 159ms, { "a", "b" } },
        { 1ms, { "a", "b", "c" } },
        { 239ms, { "a", "b", "c" } },
        { 1ms, { "a", "b", "c", "d" } },
    };
    for (const auto& [step, expected] : steps) {
        canvas.clock.advance(step);
        EXPECT_EQ(revealed(), expected) << "after " << step.count() << " ms more";
    }
    // Started once; a card that comes later shows at once.
    state->startStaggeredReveal();
    // Resolved against the real canvas of 800 × 600 by now: x is (800 - 100) / 2 = 350. Without a
    // height the card counts as 0 high, so y is 600 / 2 = 300.
    state->registerCard("late", CardDefault::center(100));
    EXPECT_TRUE(state->isRevealed("late"));
    EXPECT_EQ(state->position("late"), QPointF(350, 300));
    EXPECT_EQ(state->size("late"), QSizeF(100, 0));
}

TEST(CardLayoutStateTest, ABurstOfChangesWithinTheDebounceWritesOnceWithTheLastState)
{
    Canvas canvas;
    auto state = canvas.open();
    state->registerCard("a", CardDefault::topLeft(240, 200));
    canvas.clock.advance(200ms);
    state->setPosition({ 100, 100 }, "a");
    canvas.clock.advance(200ms);
    state->setCollapsed(true, "a");
    canvas.clock.advance(200ms);
    state->setPosition({ 300, 50 }, "a");
    // The changes fall at 0, 200, 400 and 600 ms. A timer that did not restart would have fired at
    // 500; here nothing is written at 1099 and the save comes at 1100.
    canvas.clock.advance(499ms);
    EXPECT_FALSE(canvas.written());
    canvas.clock.advance(1ms);
    auto saved = canvas.persistence.load("notes");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->cards.at("a"), (CardSnapshot { 300, 50, 240, 200, true, true, 0 }));
    EXPECT_EQ(canvas.clock.pending(), 0u);

    // The frontmost card brought to front again, or a new canvas size, writes nothing.
    state->registerCard("b", CardDefault::topLeft(240));
    canvas.clock.advance(500ms);
    // With the file removed, its existence later proves a new write.
    std::filesystem::remove(canvas.file());
    state->bringToFront("b");
    state->updateCanvasSize({ 640, 480 });
    canvas.clock.advance(1000ms);
    EXPECT_FALSE(canvas.written());
    // Hiding and showing the frontmost card does write.
    state->hide("b");
    state->show("b");
    EXPECT_TRUE(state->isVisible("b"));
    canvas.clock.advance(500ms);
    EXPECT_TRUE(canvas.written());
    // A state dropped with a save pending loses its last half second.
    state->setPosition({ 1, 1 }, "b");
    // Destroying the state must also disarm its pending save. The stored x therefore stays at 20,
    // the padding that topLeft gave it, and does not become 1.
    state.reset();
    canvas.clock.advance(1000ms);
    EXPECT_EQ(canvas.persistence.load("notes")->cards.at("b").x, 20);
}

TEST(CardLayoutStateTest, ASavedLayoutLoadsInStackingOrderShowsAtOnceAndResetKeepsOnlyRegisteredCards)
{
    Canvas canvas;
    // The last number of each card is its z index: 2, 0 and 1 give the order back, fileOnly,
    // front. The hidden card keeps its place in that order and is left out only of the visible
    // ids.
    ASSERT_TRUE(canvas.persistence.save({ "notes",
        { { "front", { 10, 10, 300, 150, true, true, 2 } }, { "back", { 30, 40, 200, 100, false, false, 0 } },
            { "fileOnly", { 5, 5, 50, 50, false, true, 1 } } } }));
    auto state = canvas.open();
    EXPECT_TRUE(state->loadedFromDisk());
    EXPECT_EQ(state->zOrder(), QStringList({ "back", "fileOnly", "front" }));
    EXPECT_FALSE(state->isVisible("back"));
    EXPECT_EQ(state->visibleCardIDs(), QStringList({ "fileOnly", "front" }));
    // After a load from disk nothing waits for a reveal, so even an id the state has never seen
    // counts as revealed.
    EXPECT_TRUE(state->isRevealed("anything"));

    // A saved card keeps its frame; a second registration only swaps the default.
    state->registerCard("front", CardDefault::topLeft(100, 100));
    state->registerCard("front", CardDefault::topRight(240, 200));
    EXPECT_EQ(state->position("front"), QPointF(10, 10));
    EXPECT_EQ(state->size("front"), QSizeF(300, 150));
    // Not in the file, so it is placed from its default, and that schedules the one pending save.
    state->registerCard("new", CardDefault::topLeft(100));
    state->startStaggeredReveal();
    EXPECT_EQ(canvas.clock.pending(), 1u) << "only the save, no reveal";

    // The right edge would put x at 270 - 240 - 20 = 10, which is raised to the padding of 20.
    state->updateCanvasSize({ 270, 600 });
    // Uses the default from the latest registration, topRight for "front". "back" and "fileOnly"
    // were never registered in this state, so they are dropped and two cards remain in the file.
    state->resetLayout();
    EXPECT_EQ(state->position("front"), QPointF(20, 20)) << "topRight on a canvas narrower than the card plus 40";
    EXPECT_FALSE(state->isCollapsed("front"));
    EXPECT_TRUE(state->isVisible("front"));
    EXPECT_EQ(state->zIndex("fileOnly"), 0);
    canvas.clock.advance(500ms);
    auto saved = canvas.persistence.load("notes");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->cards.size(), 2u);
    EXPECT_TRUE(saved->cards.contains("front"));
    EXPECT_TRUE(saved->cards.contains("new"));
    EXPECT_FALSE(saved->cards.contains("fileOnly"));
}

TEST(CardLayoutStateTest, ADroppedCardIsClampedInsideTheCanvasAboveTheBottomReserve)
{
    Canvas canvas;
    auto state = canvas.open();
    state->registerCard("card", CardDefault::at(100, 100, 240, 200));
    // Not clamped while the canvas size is unknown.
    EXPECT_EQ(state->dropPosition("card", { 5000, 5000 }), QPointF(5100, 5100));
    state->updateCanvasSize({ 800, 600 });
    // x stops at 800 - 240 = 560. y stops at 256, which is 600 - 200 less a reserve of 144 at the
    // bottom.
    EXPECT_EQ(state->dropPosition("card", { 5000, 5000 }), QPointF(560, 256));
    EXPECT_EQ(state->dropPosition("card", { -500, -500 }), QPointF(0, 0));
    // Larger than the canvas leaves room for: the limits become 800 - 900 = -100 and 600 - 500 -
    // 144 = -44. The lower bound of 0 wins over both.
    state->setSize({ 900, 500 }, "card");
    EXPECT_EQ(state->dropPosition("card", { 300, 300 }), QPointF(0, 0));
    // Unknown cards count as 240 × 200 at the origin.
    EXPECT_EQ(state->dropPosition("ghost", { 5000, 5000 }), QPointF(560, 256));
}

} // namespace
} // namespace kiv::appkit
