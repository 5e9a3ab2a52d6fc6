/*
 * Drives the forge's display models with posted notices and a hand-moved clock, then reads back
 * their state. A notice goes through the notification centre and the main queue to a model, which
 * changes at once and may schedule later steps on the clock. Time moves only through advance, so
 * tests stop 1 ms before a deadline and then step onto it. The particle colours, the notice
 * readers and the banter deck are checked directly, without notices.
 */
#include "KivChatViews/BanterDeck.h"
#include "KivChatViews/ForgeActivity.h"
#include "KivChatViews/ForgePainting.h"
#include "KivChatViews/StagedForgePipelineModel.h"

#include "KivChat/ForgeNotices.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <numbers>
#include <set>

namespace kiv::chat {
namespace {

using namespace std::chrono_literals;

// The notices as the program delivers them: posted on a centre, handed to
// the model through the main queue the test drains.
struct NoticeBench {
    ManualScheduler clock;
    notify::NotificationCenter notifications;
    ManualMainQueue mainQueue;

    void post(std::string_view name, nlohmann::json userInfo = nlohmann::json::object())
    {
        notifications.post(std::string(name), std::move(userInfo));
        mainQueue.drain();
    }
};

struct PipelineTest : ::testing::Test {
    NoticeBench bench;
    // Runs after bench is built, since members are initialised in declaration order, and the model
    // is destroyed before the bench whose clock, centre and queue it was given.
    std::unique_ptr<StagedForgePipelineModel> model = [this] {
        auto made = std::make_unique<StagedForgePipelineModel>(bench.clock, bench.notifications, bench.mainQueue);
        made->wireNotifications();
        return made;
    }();

    std::set<ForgeStage> stagesUpTo(ForgeStage last)
    {
        // The cast in the loop relies on ForgeStage counting up from 0 in display order, so the
        // set holds last and all stages before it.
        std::set<ForgeStage> stages;
        for (int stage = 0; stage <= static_cast<int>(last); ++stage)
            stages.insert(static_cast<ForgeStage>(stage));
        return stages;
    }

    // The state of a model that has shown nothing; tests also use it to prove that a finished run
    // left nothing behind.
    void expectInitial()
    {
        EXPECT_FALSE(model->isActive());
        EXPECT_EQ(model->current(), ForgeStage::listen);
        EXPECT_TRUE(model->reached().empty());
        EXPECT_TRUE(model->fileChips().empty());
        EXPECT_EQ(model->planSpeedMultiplier(), 1.0);
        EXPECT_EQ(model->compileProgress(), 0.0);
        EXPECT_EQ(model->installRippleSeed(), 0);
        EXPECT_EQ(model->landFlight(), 0.0);
    }
};

TEST_F(PipelineTest, ACompletionWhileHiddenLandsThenFadesAndResets)
{
    bench.post(forge::kCompleted, { { "targetAppId", "ai.test.app" } });
    EXPECT_TRUE(model->isActive());
    EXPECT_EQ(model->current(), ForgeStage::land);
    // All stages count as reached although no start or stage notice came before the completion.
    EXPECT_EQ(model->reached(), stagesUpTo(ForgeStage::land));
    EXPECT_EQ(model->landFlight(), 1.0);

    // The landed picture holds for 1200 ms, then a 380 ms fade runs before the reset, so the state
    // is initial again 1580 ms after the notice.
    bench.clock.advance(1199ms);
    EXPECT_TRUE(model->isActive());
    bench.clock.advance(1ms);
    EXPECT_FALSE(model->isActive());
    EXPECT_EQ(model->current(), ForgeStage::land) << "the fade keeps the last picture";
    bench.clock.advance(379ms);
    EXPECT_EQ(model->landFlight(), 1.0);
    bench.clock.advance(1ms);
    expectInitial();
}

TEST_F(PipelineTest, StageNoticesWhileHiddenChangeNothing)
{
    bench.post(forge::kDispatched);
    bench.post(forge::kClaimed);
    bench.post(forge::kFileWrote, { { "path", "App.cpp" } });
    bench.post(forge::kCompiling);
    bench.post(forge::kInstalling);
    expectInitial();
    // The empty clock shows that the compile notice did not start its progress task behind a
    // hidden display.
    EXPECT_EQ(bench.clock.pending(), 0U);
}

TEST_F(PipelineTest, FileNoticesKeepTheLastThreePathsAndNameAPathlessFile)
{
    // Fatal mode aborts the test if the chip model's row signals and its contents disagree while
    // chips are added and dropped.
    QAbstractItemModelTester tester(model->fileChipModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy active(model.get(), &StagedForgePipelineModel::isActiveChanged);
    QSignalSpy current(model.get(), &StagedForgePipelineModel::currentChanged);
    QSignalSpy landing(model.get(), &StagedForgePipelineModel::landFlightChanged);
    bench.post(forge::kStarted);
    for (auto path : { "one.cpp", "two.cpp", "three.cpp", "four.cpp" })
        bench.post(forge::kFileWrote, { { "path", path } });
    ASSERT_EQ(model->fileChips().size(), 3U);
    EXPECT_EQ(model->fileChips()[0].path, "two.cpp");
    EXPECT_EQ(model->fileChips()[2].path, "four.cpp");
    EXPECT_EQ(model->current(), ForgeStage::code);
    EXPECT_EQ(model->reached(), stagesUpTo(ForgeStage::code));
    const auto& rows = model->fileChipModel()->rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].value("path").toString(), "two.cpp");
    EXPECT_EQ(rows[2].value("path").toString(), "four.cpp");
    EXPECT_EQ(active.count(), 1);
    // The start itself adds no change here, because Listen is already the current stage of a fresh
    // model.
    EXPECT_EQ(current.count(), 1) << "Listen to Code once; the later files stay on Code";
    EXPECT_EQ(landing.count(), 0);

    std::string forty(40, 'x');
    // Three more files push out all earlier chips. A missing path and a path that is a number both
    // show as "file", while a 40-character path is kept whole.
    bench.post(forge::kFileWrote, { { "content", "no path" } });
    bench.post(forge::kFileWrote, { { "path", 42 } });
    bench.post(forge::kFileWrote, { { "path", forty } });
    EXPECT_EQ(model->fileChips()[0].path, "file");
    EXPECT_EQ(model->fileChips()[1].path, "file");
    EXPECT_EQ(model->fileChips()[2].path, forty);
}

TEST_F(PipelineTest, CompileProgressEasesToItsCeilingAndEndsAfterEightSeconds)
{
    bench.post(forge::kStarted);
    bench.post(forge::kCompiling);
    EXPECT_EQ(model->current(), ForgeStage::compile);
    EXPECT_EQ(model->compileProgress(), 0.0);
    bench.clock.advance(1000ms);
    // One second of the eight is a fraction of 0.125, put through an ease-out curve with exponent
    // 2.4, which gives about 0.27.
    EXPECT_NEAR(model->compileProgress(), 1 - std::pow(1 - 0.125, 2.4), 1e-9);

    // A second compile notice starts again from 0.
    bench.post(forge::kCompiling);
    EXPECT_EQ(model->compileProgress(), 0.0);
    // At 5.8 s the fraction is 0.725 and the bare curve would give about 0.955, but the progress
    // is held at the ceiling, since only an install notice may complete it.
    bench.clock.advance(5800ms);
    EXPECT_EQ(model->compileProgress(), StagedForgePipelineModel::kCompileCeiling);
    // 5800 + 2200 makes the full 8000 ms, counted from the second compile notice and not from the
    // first.
    bench.clock.advance(2200ms);
    EXPECT_EQ(model->compileProgress(), StagedForgePipelineModel::kCompileCeiling);
    EXPECT_EQ(bench.clock.pending(), 0U) << "the progress task ends 8 s after it started";
}

TEST_F(PipelineTest, AnInstallNoticeCompletesTheProgressAndStartsABurst)
{
    bench.post(forge::kStarted);
    bench.post(forge::kCompiling);
    bench.clock.advance(3000ms);
    bench.post(forge::kInstalling);
    EXPECT_EQ(model->current(), ForgeStage::install);
    EXPECT_EQ(model->compileProgress(), 1.0);
    EXPECT_EQ(model->installRippleSeed(), 1);
    // Ten seconds outlast the compile task's eight, so a task left running would have pulled the
    // progress back from 1.
    bench.clock.advance(10000ms);
    EXPECT_EQ(model->compileProgress(), 1.0);
}

TEST_F(PipelineTest, DispatchAndClaimMoveThePlanStage)
{
    bench.post(forge::kStarted);
    bench.post(forge::kDispatched);
    EXPECT_EQ(model->current(), ForgeStage::plan);
    bench.post(forge::kClaimed);
    EXPECT_EQ(model->current(), ForgeStage::plan);
    // A claim adds no stage of its own and shows only as a faster plan animation; the multiplier
    // rests at 1.0 in the initial state.
    EXPECT_EQ(model->planSpeedMultiplier(), 2.4);
}

TEST_F(PipelineTest, AStartWhileLandingKeepsTheRunAndAStartWhileFadingBeginsAfresh)
{
    bench.post(forge::kStarted);
    bench.post(forge::kFileWrote, { { "path", "a.cpp" } });
    bench.post(forge::kCompleted);
    // 600 ms lies inside the 1200 ms hold, so the run is still active. The new start moves the
    // current stage back to Listen but keeps the reached stages and the chip.
    bench.clock.advance(600ms);
    bench.post(forge::kStarted);
    EXPECT_TRUE(model->isActive());
    EXPECT_EQ(model->current(), ForgeStage::listen);
    EXPECT_EQ(model->reached(), stagesUpTo(ForgeStage::land));
    EXPECT_EQ(model->fileChips().size(), 1U);
    bench.clock.advance(5000ms);
    EXPECT_TRUE(model->isActive()) << "the start cancelled the hide";

    bench.post(forge::kCompleted);
    // 1300 ms is 100 ms into the fade: the display is inactive, but the reset has not run yet. A
    // start now has to clear the old run itself.
    bench.clock.advance(1300ms);
    ASSERT_FALSE(model->isActive());
    bench.post(forge::kStarted);
    EXPECT_TRUE(model->isActive());
    EXPECT_EQ(model->reached(), stagesUpTo(ForgeStage::listen));
    EXPECT_TRUE(model->fileChips().empty());
    // The old reset was due 280 ms after this start; had it survived, it would have ended the new
    // run.
    bench.clock.advance(5000ms);
    EXPECT_TRUE(model->isActive());
}

TEST_F(PipelineTest, AFailedBuildEndsTheDisplayWithoutLanding)
{
    bench.post(forge::kStarted);
    bench.post(forge::kCompiling);
    // A failure uses the same 1200 ms hold and 380 ms fade as a completion but leaves the stage
    // where the build stopped.
    bench.post(forge::kFailed, { { "jobId", "j1" }, { "error", "boom" } });
    EXPECT_EQ(model->current(), ForgeStage::compile);
    bench.clock.advance(1200ms);
    EXPECT_FALSE(model->isActive());
    bench.clock.advance(380ms);
    expectInitial();

    // Unlike a completion, a failure that arrives while the display is hidden does not bring it
    // up.
    bench.post(forge::kFailed);
    expectInitial();
}

TEST_F(PipelineTest, EachNoticeReachesTheModelOnceHoweverOftenItIsWired)
{
    // The fixture has wired the model once already, so stacked subscriptions would raise the
    // ripple seed to 3.
    model->wireNotifications();
    model->wireNotifications();
    bench.post(forge::kStarted);
    bench.post(forge::kInstalling);
    EXPECT_EQ(model->installRippleSeed(), 1);
}

TEST_F(PipelineTest, NoticesAfterTheModelIsGoneReachNothing)
{
    // Posted straight on the centre, without the bench's drain, so the delivery is still queued
    // when the model is destroyed.
    bench.notifications.post(std::string(forge::kStarted));
    model.reset();
    bench.mainQueue.drain();
    // The drain above covers a delivery already in flight; this post covers a subscription that
    // might outlive the model. Reaching the end without a crash is the whole check.
    bench.post(forge::kCompleted);
    SUCCEED();
}

TEST(ForgeNoticesTest, ReadersAcceptBothSpellingsOfTheTargetAndOnlyATrueOverlay)
{
    using nlohmann::json;
    // With both spellings present, targetAppID wins. A value that is not a string, or user info
    // that is not an object, gives no target instead of throwing.
    EXPECT_EQ(forge::targetAppID({ { "targetAppID", "a" }, { "targetAppId", "b" } }), "a");
    EXPECT_EQ(forge::targetAppID({ { "targetAppId", "b" } }), "b");
    EXPECT_EQ(forge::targetAppID({ { "targetAppID", 7 } }), std::nullopt);
    EXPECT_EQ(forge::targetAppID(json::array()), std::nullopt);
    EXPECT_TRUE(forge::wantsOverlay({ { "overlay", true } }));
    // Only the JSON boolean true counts; the string "true" and the number 1 are not converted.
    for (const auto& info : { json::object(), json { { "overlay", false } }, json { { "overlay", "true" } }, json { { "overlay", 1 } } })
        EXPECT_FALSE(forge::wantsOverlay(info)) << info.dump();
}

TEST(ParticleFieldTest, TheColourRollPicksOneOfFourColoursAtItsBoundaries)
{
    QColor accent = QColor::fromRgbF(0.1F, 0.2F, 0.3F);
    struct Case {
        double roll;
        QColor colour;
    };
    // A boundary value belongs to the band it opens: 0.42 already takes the second colour, and
    // 0.92 up to and including 1.0 takes the accent.
    for (auto [roll, colour] : { Case { 0.0, QColor::fromRgbF(0.42F, 0.86F, 0.98F) }, Case { 0.42, QColor::fromRgbF(0.66F, 0.56F, 0.96F) },
             Case { 0.80, QColor::fromRgbF(0.93F, 0.96F, 1.00F) }, Case { 0.92, accent }, Case { 1.0, accent } })
        EXPECT_EQ(particleColor(roll, accent), colour) << roll;

    // The fixed seed gives the same 200 particles on each run, so a failure can be repeated.
    std::mt19937 engine(5);
    for (int i = 0; i < 200; ++i) {
        auto particle = Particle::random(engine);
        ASSERT_GE(particle.seedX, 0.05);
        ASSERT_LE(particle.seedX, 0.95);
        ASSERT_GE(particle.baseAlpha, 0.45);
        ASSERT_LE(particle.baseAlpha, 0.92);
        ASSERT_LE(particle.phase, 2 * std::numbers::pi);
    }
}

TEST(ForgeActivityTest, AStartShowsAndAnEndOrFailureHidesAMomentLater)
{
    struct Case {
        std::string_view end;
        int starts;
    };
    // The case with two starts shows that starts are not counted: a single end still hides the
    // display.
    for (auto [end, starts] : { Case { forge::kCompleted, 1 }, Case { forge::kCompleted, 2 }, Case { forge::kFailed, 1 } }) {
        NoticeBench bench;
        ForgeActivity activity(bench.clock, bench.notifications, bench.mainQueue);
        activity.wireForgeBridge();
        activity.wireForgeBridge();
        for (int i = 0; i < starts; ++i)
            bench.post(forge::kStarted);
        EXPECT_TRUE(activity.forgeActive());
        bench.post(end);
        // The hide comes 600 ms after the end notice, so it must not have happened at 599.
        bench.clock.advance(599ms);
        EXPECT_TRUE(activity.forgeActive()) << end;
        bench.clock.advance(1ms);
        EXPECT_FALSE(activity.forgeActive()) << end;
    }
}

TEST(BanterDeckTest, EveryLineShowsOncePerDeckAndNoLineFollowsItself)
{
    ManualScheduler clock;
    for (std::uint32_t seed : { 1U, 7U, 2026U }) {
        BanterDeck banter(clock, seed);
        banter.start();
        std::vector<int> shown;
        // Three decks of 63 lines make 189 changes. The line shown before the first change is not
        // recorded, so the recorded lines split evenly into decks.
        for (int change = 0; change < 63 * 3; ++change) {
            auto before = banter.index();
            clock.advance(BanterDeck::kRotation - 1ms);
            ASSERT_EQ(banter.index(), before);
            clock.advance(1ms);
            // This also covers the seam between decks, where the last line of one could otherwise
            // be the first of the next.
            ASSERT_NE(banter.index(), before) << "seed " << seed << ", change " << change;
            shown.push_back(banter.index());
        }
        for (int deck = 0; deck < 3; ++deck) {
            // Deck 1, for example, covers positions 63 to 125; a set of 63 means that no line came
            // twice within it.
            std::set<int> lines(shown.begin() + deck * 63, shown.begin() + (deck + 1) * 63);
            EXPECT_EQ(lines.size(), 63U) << "seed " << seed << ", deck " << deck;
        }
        banter.stop();
        EXPECT_EQ(clock.pending(), 0U);
    }
}

TEST(BanterDeckTest, ARestartWaitsAFullRotationAndKeepsTheDeck)
{
    ManualScheduler clock;
    BanterDeck banter(clock, 3);
    banter.start();
    clock.advance(5000ms);
    auto remaining = banter.deck().size();
    auto index = banter.index();
    // The stop comes 3 s into a rotation. If the elapsed time were kept, the next change would
    // come 2 s after the restart, not 5.
    clock.advance(3000ms);
    banter.stop();
    banter.start();
    clock.advance(4999ms);
    EXPECT_EQ(banter.index(), index);
    clock.advance(1ms);
    // Just one line was drawn, so the restart neither refilled nor reshuffled what was left.
    EXPECT_EQ(banter.deck().size(), remaining - 1);
    EXPECT_EQ(BanterDeck::kLines.size(), 63U);
    EXPECT_EQ(BanterDeck::kLines[20], "Dream it… build it… share it…");
}

} // namespace
} // namespace kiv::chat
