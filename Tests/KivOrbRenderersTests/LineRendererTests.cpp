/*
 * Steps five orb renderers by hand and checks the state and figures their frames leave, without a
 * window or any painting. An OrbAnimationOf keeps its state from one advance() to the next, so the
 * checks in a test build on the frames before them and their order matters. Times are plain
 * numbers counted from kStart, which makes ordinary gaps, long pauses and a clock set back exact.
 */
#include "RendererTestSupport.h"

#include "KivOrbRenderers/KnotOrbRenderer.h"
#include "KivOrbRenderers/LightningOrbRenderer.h"
#include "KivOrbRenderers/LorenzOrbRenderer.h"
#include "KivOrbRenderers/MercuryOrbRenderer.h"
#include "KivOrbRenderers/MurmurationOrbRenderer.h"

using namespace kiv::orbs;
using namespace kiv::orbs::test;

TEST(LorenzRenderer, AppendsEightPointsAFrameUpToSevenHundredAndCapsItsStep)
{
    OrbAnimationOf<LorenzOrbRenderer> orb({});
    // The trail starts with one point, so a first frame that appends eight leaves nine.
    orb.advance(level(0), kCanvas, kStart, {});
    EXPECT_EQ(orb.state().trail.size(), 9u);
    // 150 frames append 1200 points, far past the limit. The trail holds at 700 while the last
    // frame still appends its eight, so older points must make way.
    auto last = run(orb, level(0), 150, kStart + 0.05);
    EXPECT_EQ(orb.state().trail.size(), 700u);
    EXPECT_EQ(orb.state().appended, 8);
    auto phase = orb.state().sigmaPhase;
    // The gap of two seconds is cut to the 0.08 s cap, so the phase moves by 0.08 * 0.15 = 0.012.
    orb.advance(level(0), kCanvas, last + 2, {});
    EXPECT_NEAR(orb.state().sigmaPhase - phase, 0.08 * 0.15, 1e-12);
    EXPECT_EQ(orb.state().trail.size(), 700u);
    orb.advance(level(0), kCanvas, last + 2, {});
    EXPECT_NEAR(orb.state().sigmaPhase - phase, 0.08 * 0.15 + 0.001 * 0.15, 1e-12) << "no gap still steps a thousandth";

    // A negative explosion setting must not pull the energy below zero, even at full level.
    OrbAnimationOf<LorenzOrbRenderer> damped(tuned({ { "explosion", -1.0 } }));
    run(damped, level(1), 10);
    EXPECT_EQ(damped.state().energy, 0);

    OrbAnimationOf<LorenzOrbRenderer> tiny({});
    // advance() has to return before it touches the state here: the trail keeps its single
    // starting point.
    tiny.advance(level(1), QSizeF(1, 1), kStart, {});
    EXPECT_EQ(tiny.state().trail.size(), 1u);
    EXPECT_EQ(tiny.state().prevTime, 0) << "a one-point canvas leaves the state alone";
    OrbAnimationOf<LorenzOrbRenderer> noRadius(tuned({ { "orbRadius", 0.0 } }));
    noRadius.advance(level(1), kCanvas, kStart, {});
    EXPECT_EQ(noRadius.state().smoothLevel, 0);
}

TEST(LightningRenderer, TricklesABoltEveryTwoSecondsInSilenceAndBurstsOnRises)
{
    OrbAnimationOf<LightningOrbRenderer> orb({});
    int spawned = 0;
    auto time = kStart;
    // The last frame lies 124 / 30 = 4.13 s after the first, which at 0.5 bolts a second makes
    // just over two. state().spawned counts one frame's bolts, so they are added up here.
    for (int frame = 0; frame < 125; ++frame, time += 1.0 / 30) {
        orb.advance(level(0), kCanvas, time, {});
        spawned += orb.state().spawned;
        EXPECT_EQ(orb.state().burst, 0);
    }
    EXPECT_EQ(spawned, 2) << "0.5 bolts a second over about 4.1 s";
    for (const auto& bolt : orb.state().bolts) {
        EXPECT_DOUBLE_EQ(bolt.intensity, 0.4);
        // The loop has already moved time one frame past the last one drawn, hence the extra
        // thirtieth.
        EXPECT_LE(time - bolt.spawnTime, LightningOrbRenderer::kLife + 1.0 / 30);
    }

    // From silence the energy rises by 0.7 of the gated level in one frame.
    struct Case {
        float level;
        int burst;
    };
    // The levels are worked back from the wanted rise: 0.03 + 0.06 / 0.7 is about 0.116, less the
    // 0.03 gate 0.086, times 0.7 a rise of 0.06.
    for (auto [value, burst] : { Case { 0.03f + 0.04f / 0.7f, 0 }, Case { 0.03f + 0.06f / 0.7f, 2 }, Case { 0.03f + 0.1f / 0.7f, 3 } }) {
        OrbAnimationOf<LightningOrbRenderer> quiet({});
        quiet.advance(level(0), kCanvas, kStart, {});
        quiet.advance(level(value), kCanvas, kStart + 1.0 / 30, {});
        EXPECT_EQ(quiet.state().burst, burst) << value;
    }

    OrbAnimationOf<LightningOrbRenderer> loud({});
    run(loud, level(1), 60);
    EXPECT_LE(loud.state().bolts.size(), LightningOrbRenderer::kBoltLimit);
    EXPECT_LE(loud.figures().value("mostSegments").toInt(), 31);
    // run() ended just before kStart + 4, so this gap of some 96 s is far above the step's cap.
    loud.advance(level(1), kCanvas, kStart + 100, {});
    EXPECT_DOUBLE_EQ(loud.state().step, 0.08);
    for (const auto& bolt : loud.state().bolts)
        EXPECT_EQ(bolt.spawnTime, kStart + 100) << "older bolts are gone after a pause";
}

TEST(KnotRenderer, SamplesSevenHundredPointsAndALevelSeriesOverridesTheProvider)
{
    OrbAnimationOf<KnotOrbRenderer> orb({});
    // Each bound starts at the opposite end of the allowed range, so neither start value can fail
    // the checks after the loop.
    double lowest = 6, highest = 2;
    for (int frame = 0; frame < 400; ++frame) {
        orb.advance(level(1), kCanvas, kStart + frame * 0.08, {});
        lowest = std::min({ lowest, orb.state().p, orb.state().q });
        highest = std::max({ highest, orb.state().p, orb.state().q });
    }
    EXPECT_EQ(orb.figures().value("samples").toInt(), 700);
    EXPECT_GE(lowest, 2);
    EXPECT_LE(highest, 6);
    // The bound is about 39.4 points, and it is checked for the last frame alone.
    EXPECT_LE(orb.state().longestJoin, std::sqrt(0.2) * 0.44 * 200 + 1e-9);

    OrbInputs series;
    series.audioLevels = { 0.1f };
    OrbAnimationOf<KnotOrbRenderer> fed(series);
    // 0.1 less a gate of 0.03 is 0.07, and forty frames bring the smoothed level within 1e-4 of
    // it.
    run(fed, level(1), 40);
    EXPECT_NEAR(fed.state().smoothLevel, 0.07, 1e-4) << "the series' one value, not the louder provider";
}

TEST(MercuryRenderer, TheVoiceChangesTheLightNeverTheShapeAndADragStopsTheTurn)
{
    OrbAnimationOf<MercuryOrbRenderer> quiet({});
    OrbAnimationOf<MercuryOrbRenderer> loud({});
    // Both orbs get the same times, so they have turned equally and any difference between their
    // dots comes from the level.
    run(quiet, level(0), 10);
    run(loud, level(1), 10);
    ASSERT_EQ(quiet.state().dots.size(), 1500u);
    for (std::size_t i = 0; i < quiet.state().dots.size(); ++i)
        ASSERT_EQ(quiet.state().dots[i].centre, loud.state().dots[i].centre) << i;
    EXPECT_GT(loud.figures().value("meanBrightness").toDouble(), quiet.figures().value("meanBrightness").toDouble());
    // The turn is counted in frames, not seconds, and the first frame counts in full.
    EXPECT_NEAR(quiet.state().autoRotY, 10 * MercuryOrbRenderer::kTurnPerFrame, 1e-12);

    MercuryOrbRenderer renderer({});
    auto dark = renderer.shade(0, -1, 0);
    EXPECT_NEAR(dark.valueF(), 0.1, 1e-3);
    EXPECT_NEAR(dark.alphaF(), 0.35, 1e-3);
    EXPECT_EQ(dark.hsvSaturationF(), 0) << "a dark grey";
    auto rim = renderer.shade(0.42, -1, 0);
    EXPECT_NEAR(rim.hsvSaturationF(), 0.35 * 0.7, 2e-3) << "the full rim tint";

    DragRotation held;
    // end() is not called, so the drag is still held when the next frame is drawn.
    held.change(OrbDrag::tilted, { 10, 0 }, {});
    auto turned = quiet.state().autoRotY;
    quiet.advance(level(0), kCanvas, kStart + 5, held);
    EXPECT_EQ(quiet.state().autoRotY, turned);
}

TEST(MurmurationRenderer, TheFlockStartsTheSameEveryTimeAndStaysWithinItsLimits)
{
    auto first = MurmurationOrbRenderer::makeBoids();
    auto again = MurmurationOrbRenderer::makeBoids();
    ASSERT_EQ(first.size(), 220u);
    for (std::size_t i = 0; i < first.size(); ++i) {
        ASSERT_EQ(first[i].p.x, again[i].p.x);
        ASSERT_EQ(first[i].v.z, again[i].v.z);
    }

    OrbAnimationOf<MurmurationOrbRenderer> orb({});
    // Until appear() is called, advance() must leave the state as it was made.
    orb.advance(level(1), kCanvas, kStart, {});
    EXPECT_EQ(orb.state().prevTime, 0) << "nothing before the view is shown";
    EXPECT_EQ(orb.state().smoothLevel, 0);
    orb.appear();
    auto last = run(orb, level(1), 60);
    EXPECT_LE(orb.figures().value("fastest").toDouble(), MurmurationOrbRenderer::kSpeedLimit + 1e-12);
    orb.advance(level(1), kCanvas, last - 5, {});
    EXPECT_TRUE(orb.figures().value("finite").toBool()) << "a clock set back leaves every coordinate finite";
    EXPECT_EQ(orb.state().step, 0);

    // Alone, a boid past the boundary is pushed back: 0.025 at 0.95, 0.125 at 1.9.
    for (auto [radius, push] : { std::pair(1.9, 0.125), std::pair(0.95 + 1e-9, 0.025) }) {
        // With no neighbours and no speed, only the boundary acts on the boid. It sits on the
        // positive x axis, so the push back is negative.
        std::vector<MurmurationOrbRenderer::Boid> alone { { { radius, 0, 0 }, { 0, 0, 0 }, {} } };
        EXPECT_NEAR(MurmurationOrbRenderer::steer(alone, 0, 0, kStart).x, -push, 1e-6) << radius;
    }
}
