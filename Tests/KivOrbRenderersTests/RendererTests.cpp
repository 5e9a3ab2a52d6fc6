/*
 * Drives three orb renderers frame by frame and checks the numbers each frame leaves behind, then
 * renders every catalogued kind to an image. A test builds a fresh orb, feeds it audio levels and
 * clock times through advance or run, and reads state() afterwards. State carries over from frame
 * to frame, so the order of the calls and the times passed with them are part of what is tested.
 */
#include "RendererTestSupport.h"

#include "KivOrbRenderers/HelixOrbRenderer.h"
#include "KivOrbRenderers/OrbRendererCatalogue.h"
#include "KivOrbRenderers/PlasmaOrbRenderer.h"
#include "KivOrbRenderers/RoygbivOrbRenderer.h"

#include <QSet>

#include <cmath>

using namespace kiv::orbs;
using namespace kiv::orbs::test;


TEST(RoygbivRenderer, SilenceRipplesAtTheIdleLevelAndAFaintLevelStillsTheSphere)
{
    OrbAnimationOf<RoygbivOrbRenderer> orb(tuned({ { "explosion", 0.4 } }));
    // Zero input does not settle at zero: 120 frames bring the smoothed level to an idle 0.12 and
    // the energy to 0.3.
    run(orb, level(0), 120);
    EXPECT_NEAR(orb.state().smoothedLevel, 0.12, 1e-4);
    EXPECT_NEAR(orb.state().energy, 0.3, 1e-3);
    EXPECT_EQ(orb.state().dots.size(), RoygbivOrbRenderer::kDotCount);

    // A faint 0.02 settles lower than silence does, at exactly zero, so this input gets no idle
    // ripple.
    run(orb, level(0.02f), 40, kStart + 10);
    EXPECT_EQ(orb.state().smoothedLevel, 0.0f);
    // The bound allows for perspective, which enlarges a point one radius nearer the viewer by 4.5
    // / 3.5, about 1.286. The factor 1.0001 absorbs rounding.
    auto R = orb.state().orbRadius;
    for (const auto& dot : orb.state().dots)
        ASSERT_LE(std::hypot(dot.x - 100, dot.y - 100), R * 1.0001 * 4.5 / (4.5 - 1)) << "a still sphere";
}

TEST(RoygbivRenderer, TurnsByTheFirstStepThenByTheCappedGapAndItsHuesDrift)
{
    OrbAnimationOf<RoygbivOrbRenderer> orb(tuned({}));
    orb.advance(level(0), kCanvas, kStart, {});
    EXPECT_DOUBLE_EQ(orb.state().autoRotY, 0.00165);
    // The hue follows the clock, while the turn is summed from capped steps. Two seconds move the
    // hue by the full 2 × 0.02 = 0.04 but add only 0.005 to the turn. Going back to one second
    // leaves the turn alone and puts the hue 0.02 from its start, which the drag check below
    // relies on.
    auto hue = orb.state().hueOffset;
    orb.advance(level(0), kCanvas, kStart + 2, {});
    EXPECT_NEAR(orb.state().autoRotY - 0.00165, 0.005, 1e-12);
    EXPECT_NEAR(hueDistance(orb.state().hueOffset, hue), 0.04, 1e-5) << "0.02 turn a second";
    orb.advance(level(0), kCanvas, kStart + 1, {});
    EXPECT_NEAR(orb.state().autoRotY - 0.00165, 0.005, 1e-12) << "a clock set back does not turn it back";

    // The drag has ended before the frame is advanced, yet its 0.075 of hue stays and adds to the
    // 0.02 of one second.
    DragRotation drag;
    drag.change(OrbDrag::tiltedWithHue, { 40, 0 }, { 150, 20 });
    drag.end();
    orb.advance(level(0), kCanvas, kStart + 1, drag);
    EXPECT_NEAR(hueDistance(orb.state().hueOffset, hue), 0.02 + 0.075, 1e-5);
}

TEST(RoygbivRenderer, GlowAtRestIsFiveDiscsFromATenthToHalfTheRadius)
{
    OrbAnimationOf<RoygbivOrbRenderer> orb(tuned({ { "glow", 1.0 } }));
    // The radii hold at zero energy, so the level is first run down with 0.02; zero input would
    // idle at a higher energy. The discs come largest first, from 0.5 R at index 0 to 0.1 R at
    // index 4.
    run(orb, level(0.02f), 40);
    ASSERT_EQ(orb.state().energy, 0);
    auto R = orb.state().orbRadius;
    ASSERT_EQ(orb.state().glow.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(orb.state().glow[static_cast<std::size_t>(i)].radius, R * (0.5 - 0.1 * i), 1e-9);

    OrbAnimationOf<RoygbivOrbRenderer> none(tuned({ { "glow", 0.0 } }));
    run(none, level(0), 2);
    EXPECT_TRUE(none.state().glow.empty());
}

TEST(HelixRenderer, DrawsNothingBeforeItAppearsAndThenTurnsAtMostTheCappedStep)
{
    OrbAnimationOf<HelixOrbRenderer> orb({});
    orb.advance(level(0), kCanvas, kStart, {});
    EXPECT_FALSE(orb.state().particles);
    EXPECT_EQ(orb.state().prevTime, 0);

    orb.appear();
    ASSERT_EQ(orb.state().particles->size(), 200u);
    // The first frame after appear() takes the same 0.012 step as the gap of an hour below.
    orb.advance(level(0), kCanvas, kStart, {});
    EXPECT_NEAR(orb.state().rotation, 0.012, 1e-12);
    orb.advance(level(0), kCanvas, kStart + 3600, {});
    EXPECT_NEAR(orb.state().rotation, 0.024, 1e-12);
    // 0.05 s turns it by 0.006, a rate of 0.12 a second, so the 0.012 above is a step of 0.1 s.
    orb.advance(level(0), kCanvas, kStart + 3600 + 0.05, {});
    EXPECT_NEAR(orb.state().rotation, 0.03, 1e-7) << "a real gap under the cap";
}

TEST(HelixRenderer, LinksNeverJoinRecordsCloserThanTwoPointsOrFartherThanAThirdOfTheRadius)
{
    for (float loudness : { 0.0f, 0.8f }) {
        OrbAnimationOf<HelixOrbRenderer> orb({});
        orb.appear();
        run(orb, level(loudness), 30);
        const auto& state = orb.state();
        ASSERT_FALSE(state.links.empty());
        // 0.35 of a radius of 0.55 × 200 = 110 points gives a reach of 38.5 points.
        auto reach = 0.35 * 0.55 * 200;
        for (const auto& link : state.links) {
            auto length = std::hypot(link.to.x() - link.from.x(), link.to.y() - link.from.y());
            EXPECT_GT(length, 2);
            EXPECT_LT(length, reach);
        }
        // Confirms that the loop covered both a quiet and a loud orb, so the bounds were tried at
        // either energy.
        EXPECT_EQ(loudness > 0, state.energy > 0.3) << loudness;
    }
}

TEST(PlasmaRenderer, SilenceGivesTheRestingRingAndLoudBandsLightTheirWisps)
{
    OrbAnimationOf<PlasmaOrbRenderer> orb({});
    run(orb, level(0), 10);
    // This refers to the orb's live state, so the checks on it must stand before the next run
    // changes it.
    const auto& quiet = orb.state();
    EXPECT_DOUBLE_EQ(quiet.ringRadius, 0.36 * 200);
    EXPECT_TRUE(quiet.specks.empty());
    EXPECT_DOUBLE_EQ(quiet.rimWidth, 1);
    EXPECT_NEAR(quiet.rim.alphaF(), 0.15, 1e-3);
    ASSERT_EQ(quiet.wisps.size(), 21u);

    // A bass of exactly 0.1 lights nothing; a wisp needs more than that.
    AudioSample bassAtThreshold { 0, 0.1f, 0, 0, 0, {} };
    run(orb, bassAtThreshold, 60, kStart + 10);
    for (const auto& wisp : orb.state().wisps)
        EXPECT_EQ(wisp.level, 0);

    AudioSample loudBass { 0.6f, 0.6f, 0, 0, 0, {} };
    run(orb, loudBass, 60, kStart + 20);
    EXPECT_EQ(orb.state().wisps.front().level, 1);
    EXPECT_EQ(orb.state().wisps.back().level, 0) << "the last wisp follows presence";
    EXPECT_FALSE(orb.state().specks.empty());
}

TEST(PlasmaRenderer, StepsByAThirtiethFirstAndAtMostAFiftiethAfterAGap)
{
    OrbAnimationOf<PlasmaOrbRenderer> orb({});
    orb.advance(level(0), kCanvas, kStart, {});
    EXPECT_DOUBLE_EQ(orb.state().step, 0.033);
    // Thirty seconds count as 0.05, so a pause cannot make the wisps jump.
    orb.advance(level(0), kCanvas, kStart + 30, {});
    EXPECT_DOUBLE_EQ(orb.state().step, 0.05);
    orb.advance(level(0), QSizeF(0, 0), kStart + 31, {});
    EXPECT_EQ(orb.state().ringRadius, 0);
    EXPECT_EQ(orb.state().prevTime, kStart + 31) << "a canvas without area still advances";
}

// A thumbnail is one frame of a fresh orb, or for the orbs whose first frame
// is the same at any moment, the orb as it has run since the start of the
// clock's ten-second cycle. Lightning in silence is its core alone between
// bolts, so its two moments may both show no bolt.
TEST(OrbSnapshots, EachRendererDrawsAFrameAndThoseThatFollowTheClockMoveWithTime)
{
    const QSet<QString> timeless { "LightningOrbRenderer" };
    SteppedClock clock;
    clock.install();
    for (const auto& kind : orbRendererKinds()) {
        auto entry = orbRendererEntry(kind);
        kiv::theme::OrbSnapshotRequest request { kind.name, { 0.3, 0.6, 1, 1 }, { { "glow", 1.0 } }, { 200, 200 }, 1.0 };
        auto first = entry.snapshot(request);
        // The request stays the same; between the two pictures only the installed clock is moved.
        clock.seconds += 1;
        auto second = entry.snapshot(request);
        ASSERT_TRUE(first && second) << kind.name.toStdString();
        EXPECT_EQ(first->size(), QSize(200, 200));
        EXPECT_GT(paintedPixels(*first), 20) << kind.name.toStdString();
        // A timeless kind is excused from this comparison only; it must still paint more than 20
        // pixels.
        if (!timeless.contains(kind.name)) {
            EXPECT_GT(differingPixels(*first, *second), 10) << kind.name.toStdString();
        }
        first->save(screenshotPath(QStringLiteral("snapshot-") + kind.name));
    }
}
